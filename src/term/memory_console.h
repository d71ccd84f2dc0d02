// The console in memory, for tests: a scripted key queue, a settable clock, a
// recorded alarm, and an exit that throws instead of ending the process.
#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "term/console.h"

namespace tulvo {

// Thrown by a poll after the key script is used up: screen loops never return
// by themselves, so this is how a test ends one (and how a test that expected
// the loop to return fails loudly).
struct KeysExhausted : std::runtime_error {
    KeysExhausted() : std::runtime_error("key script used up") {}
};

struct AlarmCall {
    bool cancel;  // true: cancel; false: set
    uint8_t hours_bcd, minutes_bcd, seconds_bcd;
    bool operator==(const AlarmCall&) const = default;
};

class MemoryConsole : public Console {
public:
    MemoryConsole();

    // Script: keys are delivered in order.  A {0, 0} entry is a poll that
    // finds no key waiting.
    void push_key(KeyKind kind, uint8_t code);
    void push_char(char ch) { push_key(KeyKind::character, static_cast<uint8_t>(ch)); }
    void push_ext(uint8_t scan) { push_key(KeyKind::extended, scan); }
    void push_idle() { push_key(KeyKind::none, 0); }
    void push_text(const char* text);
    size_t keys_left() const { return keys_.size(); }

    VideoMode video_mode() override { return mode; }
    KeyEvent read_key() override;
    KeyEvent wait_key() override;
    std::tm local_time() override { return now; }
    void cancel_alarm() override;
    bool set_alarm(uint8_t hours_bcd, uint8_t minutes_bcd, uint8_t seconds_bcd) override;
    void bell() override { ++bells; }
    [[noreturn]] void exit_program(int status, const char* message) override;

    // Read-back for tests.
    std::string row_text(int row) const;  // 80 characters, code page 437 bytes
    std::string text(int row, int col, int length) const;
    std::string screen_text() const;  // 25 lines joined by '\n'
    std::string attr_map() const;     // 25 lines, a letter for each distinct attribute
    uint8_t attr_at(int row, int col) const { return cell(row, col).attr; }

    VideoMode mode = VideoMode::colour;
    std::tm now{};
    std::vector<AlarmCall> alarm_calls;  // recorded whether or not they succeed
    bool alarm_fails = false;            // set_alarm answers false, as on a full disk
    int polls = 0;
    int bells = 0;  // rings of the bell

private:
    std::deque<KeyEvent> keys_;
};

}  // namespace tulvo
