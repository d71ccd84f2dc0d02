#include "term/memory_console.h"

namespace tulvo {

MemoryConsole::MemoryConsole() {
    // 15 June 1990, 09:10, a Friday: a plain default for tests that do not care.
    now.tm_year = 90;
    now.tm_mon = 5;
    now.tm_mday = 15;
    now.tm_wday = 5;
    now.tm_hour = 9;
    now.tm_min = 10;
}

void MemoryConsole::push_key(KeyKind kind, uint8_t code) { keys_.push_back(KeyEvent{kind, code}); }

void MemoryConsole::push_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) push_char(*p);
}

KeyEvent MemoryConsole::read_key() {
    ++polls;
    changed_ = false;
    if (keys_.empty()) throw KeysExhausted();
    KeyEvent key = keys_.front();
    keys_.pop_front();
    return key;
}

KeyEvent MemoryConsole::wait_key() {
    changed_ = false;
    for (;;) {
        if (keys_.empty()) throw KeysExhausted();
        KeyEvent key = keys_.front();
        keys_.pop_front();
        if (key.kind != KeyKind::none) return key;
    }
}

void MemoryConsole::cancel_alarm() { alarm_calls.push_back(AlarmCall{true, 0, 0, 0}); }

bool MemoryConsole::set_alarm(uint8_t hours_bcd, uint8_t minutes_bcd, uint8_t seconds_bcd) {
    alarm_calls.push_back(AlarmCall{false, hours_bcd, minutes_bcd, seconds_bcd});
    return !alarm_fails;
}

void MemoryConsole::exit_program(int status, const char* message) {
    throw ProgramExit{status, message != nullptr ? message : ""};
}

std::string MemoryConsole::text(int row, int col, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i) {
        int offset = row * screen_cols + col + i;
        out.push_back(static_cast<char>(cell(offset / screen_cols, offset % screen_cols).ch));
    }
    return out;
}

std::string MemoryConsole::row_text(int row) const { return text(row, 0, screen_cols); }

std::string MemoryConsole::screen_text() const {
    std::string out;
    for (int r = 0; r < screen_rows; ++r) {
        if (r > 0) out.push_back('\n');
        out += row_text(r);
    }
    return out;
}

// One line a row, one character a cell: the attribute's two hex digits would
// not fit, so each distinct attribute of the screen gets a letter in order of
// first appearance ('a' for the first).
std::string MemoryConsole::attr_map() const {
    std::string out;
    std::string seen;
    for (int r = 0; r < screen_rows; ++r) {
        if (r > 0) out.push_back('\n');
        for (int c = 0; c < screen_cols; ++c) {
            char a = static_cast<char>(cell(r, c).attr);
            size_t idx = seen.find(a);
            if (idx == std::string::npos) {
                idx = seen.size();
                seen.push_back(a);
            }
            out.push_back(static_cast<char>('a' + (idx % 26)));
        }
    }
    return out;
}

}  // namespace tulvo
