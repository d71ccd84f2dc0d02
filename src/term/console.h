// The console: everything that touches the real machine (screen cells, cursor,
// keyboard, clock, alarm, the end of the process) behind one interface, so that
// every screen runs the same against a real terminal or an in-memory one.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tulvo {

constexpr int screen_rows = 25;
constexpr int screen_cols = 80;

// The video modes a console reports: the two kinds of display, numbered as
// the PC's video modes were.
enum class VideoMode : uint16_t { colour = 3, monochrome = 7 };

// What a keyboard poll found: no key, an ordinary character (a code page 437
// byte), or an extended key (the code is the PC scan code).
enum class KeyKind : int16_t { none = 0, character = 1, extended = 255 };

struct KeyEvent {
    KeyKind kind = KeyKind::none;
    uint8_t code = 0;
};

// One screen cell: a code page 437 character and a PC attribute byte
// (background in the high four bits, foreground in the low four).
struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

// How a console ends the program: thrown by exit_program (and by a
// terminal that cannot be used), caught where the program started.
struct ProgramExit {
    int status;
    std::string message;  // as the in-memory console records it
};

class Console {
public:
    Console();
    virtual ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The cell buffer is the truth of what the screen shows; a console shows it
    // when the program is about to wait for a key.  Positions outside the
    // screen are ignored.
    void store(int row, int col, uint8_t ch, uint8_t attr);
    Cell cell(int row, int col) const;
    void fill(uint8_t ch, uint8_t attr);

    void set_cursor(int row, int col);
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }

    virtual VideoMode video_mode() = 0;

    // A poll: kind 0 when no key is waiting.  It may sleep until a key
    // arrives, but never when the screen changed since the last poll.
    virtual KeyEvent read_key() = 0;
    // Waits for one whole key (an extended key included) and returns it.
    virtual KeyEvent wait_key() = 0;

    // Local broken-down time of the system clock.
    virtual std::tm local_time() = 0;

    // The one alarm of the day: cancel, then set in packed BCD, as a
    // real-time clock takes it.  A cancel followed by a set replaces the
    // alarm in one step, so a set that fails (false) leaves the earlier
    // alarm as it was.
    virtual void cancel_alarm() = 0;
    virtual bool set_alarm(uint8_t hours_bcd, uint8_t minutes_bcd, uint8_t seconds_bcd) = 0;

    // The terminal's bell: what was typed cannot be taken (a character that
    // code page 437 does not hold).
    virtual void bell() = 0;

    // The screen as the buffer holds it now, shown without waiting for a
    // key: before the program waits for something else (another program's
    // save).
    virtual void present() {}

    // Ends the program: the terminal is given back first, then `message` (if
    // any) goes to standard output, then ProgramExit is thrown, for the
    // program's entry to end with its status.  Never returns.
    [[noreturn]] virtual void exit_program(int status, const char* message) = 0;

protected:
    // Set by every change of a cell or the cursor; a console clears it when it
    // has shown the buffer.
    bool changed_ = true;
    Cell cells_[screen_rows][screen_cols];
    int cursor_row_ = 0;
    int cursor_col_ = 0;
};

// The console that every screen talks to.
Console& console();
void set_console(Console* active);

}  // namespace tulvo
