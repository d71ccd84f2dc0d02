// Shared test fixture: a MemoryConsole as the active console, every global
// the screens share back at its start-of-run value, and a fresh data
// directory named by TULVO.  Beside it the helpers several test files need:
// dates, key events, a file size limit and a console that paints itself over.
#pragma once

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/cal_date.h"
#include "screen/keyboard.h"
#include "store/data_dir.h"
#include "term/memory_console.h"

namespace tulvo::testing {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Selects the colour set for the console's mode (3 unless a test changes it).
    void use_colours();

    // Adds keys to the console's script, in order.
    void push(const std::vector<KeyEvent>& keys);
    void push(const KeyEvent& key, int count);

    std::string data_path(const std::string& name) const { return data_dir + "/" + name; }
    std::string read_data(const std::string& name) const;  // "" when absent
    bool data_exists(const std::string& name) const;
    void write_data(const std::string& name, const std::string& bytes) const;
    // The names in the data directory, sorted: what a save or print left there.
    std::vector<std::string> data_files() const;

    // The data directory named otherwise, as TULVO would name it; the
    // shipped files' directory as TULVO_SHARE_DIR would name it (null: as
    // an installed program finds them); the state directory.
    void use_data_dir(const std::string& path) { dir = DataDir(path, dir.state_dir(), dir.shipped_dirs()); }
    void use_shipped_dir(const char* share_dir) {
        dir = DataDir(dir.path(), dir.state_dir(), shipped_dirs_from(share_dir));
    }
    void use_state_dir(const std::string& state_dir) { dir = DataDir(dir.path(), state_dir, dir.shipped_dirs()); }

    MemoryConsole con;
    std::string data_dir;
    DataDir dir;  // on data_dir
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A 77-character grid line written as the file holds it, from a string where
// '|' stands for byte 0xB3 and '-' for 0xC4 (and likewise for other tests).
std::string cp437(const std::string& text);

// A date with the fields given as the clock gives them (month 0-11, years
// since 1900, weekday 0 = Sunday), every other field zero.
CalDate cal_date(int mday, int mon, int year_since_1900, int wday);
// The date of the full year, month 0-11 and day, with its weekday from the
// standard library's calendar rather than the program's own arithmetic.
CalDate day_of(int year, int mon0, int mday);

// Key events for key scripts.
namespace keys {
constexpr KeyEvent ext(uint8_t code) { return KeyEvent{KeyKind::extended, code}; }
constexpr KeyEvent chr(uint8_t code) { return KeyEvent{KeyKind::character, code}; }
inline constexpr KeyEvent idle{KeyKind::none, 0};
inline constexpr KeyEvent up = ext(scan::up), down = ext(scan::down);
inline constexpr KeyEvent left = ext(scan::left), right = ext(scan::right);
inline constexpr KeyEvent shift_tab = ext(scan::shift_tab);
inline constexpr KeyEvent pgup = ext(scan::pgup), pgdn = ext(scan::pgdn);
inline constexpr KeyEvent ctrl_left = ext(scan::ctrl_left), ctrl_right = ext(scan::ctrl_right);
inline constexpr KeyEvent f1 = ext(scan::f1), f2 = ext(scan::f2), f3 = ext(scan::f3), f4 = ext(scan::f4),
                          f5 = ext(scan::f5), f9 = ext(scan::f9), home = ext(scan::home);
inline constexpr KeyEvent tab = chr(ch::tab), backspace = chr(ch::backspace), enter = chr(ch::enter),
                          esc = chr(ch::esc);
}  // namespace keys

// While it lives, files may grow to `bytes` and no further: a write past that
// fails (EFBIG) as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be read or set.
    bool active() const { return active_; }

private:
    rlimit old_{};
    bool have_old_ = false;
    bool active_ = false;
    void (*old_handler_)(int) = nullptr;
};

// Paints the whole screen over just before the poll numbered `scribble_at`
// returns its key, so that afterwards only the cells written later show.
class ScribbleConsole : public MemoryConsole {
public:
    int scribble_at = -1;
    KeyEvent read_key() override {
        if (polls + 1 == scribble_at) fill('?', 0x99);
        return MemoryConsole::read_key();
    }
};

// Another writer on the same data directory: `elsewhere` runs once, just
// before the first F3 is handed to the program, as if a second calendar
// (or a script) saved the file while this one was still being edited.
class SavedElsewhereConsole : public MemoryConsole {
public:
    std::function<void()> elsewhere;
    KeyEvent read_key() override {
        KeyEvent key = MemoryConsole::read_key();
        if (key.kind == KeyKind::extended && key.code == scan::f3 && elsewhere) {
            auto run = std::move(elsewhere);
            elsewhere = nullptr;
            run();
        }
        return key;
    }
};

}  // namespace tulvo::testing
