// The console on a real terminal, through ncursesw: the cell buffer shown
// when the program is about to wait for a key, keys translated to PC codes,
// colours or the monochrome look, the alarm file, and the terminal given
// back on every way out (exit, the end of the session, a fatal signal).
#pragma once

#include <memory>
#include <string>

#include "store/data_dir.h"
#include "term/console.h"
#include "term/screen_window.h"
#include "term/screen_writer.h"
#include "term/term_keys.h"
#include "term/term_style.h"

namespace tulvo {

class TerminalConsole : public Console {
public:
    // Takes over the terminal on standard input and output; without a
    // usable terminal, a message on standard error and ProgramExit.  The
    // alarm, the terminal's stand-in for a real-time clock, is kept in the
    // state directory of `dir`, for the calendar's data directory.
    explicit TerminalConsole(const DataDir& dir);
    ~TerminalConsole() override;

    VideoMode video_mode() override;
    // Never spins: with nothing waiting it returns kind 0 once after the
    // screen changed (showing it first), and otherwise sleeps in the kernel
    // until a key, a resize or a signal arrives.
    KeyEvent read_key() override;
    KeyEvent wait_key() override;
    std::tm local_time() override;
    void cancel_alarm() override;
    bool set_alarm(uint8_t hours_bcd, uint8_t minutes_bcd, uint8_t seconds_bcd) override;
    void bell() override;
    void present() override;
    [[noreturn]] void exit_program(int status, const char* message) override;

private:
    bool next_key(KeyEvent& key);       // one key without waiting; false when none
    bool read_input(KeyResult& input);  // one input of ncurses, signals held
    void sleep_for_input();
    void handle_events();  // a signal that ends the program, a resize
    void resize();
    void wait_until_large_enough();
    void show();     // the cells that changed since last shown
    void repaint();  // the whole screen, as after Ctrl-L
    void show_size_message();
    void place_window();
    int shown_rows() const;  // the rows of the screen the terminal shows
    void draw_cell(int row, int col, Cell cell);
    void place_cursor();
    int shown_cursor_row() const;  // the cursor within the screen
    int shown_cursor_col() const;
    short pair_for(const CellStyle& style);
    void prepare_paints();
    void paint_wanted();
    void send(const std::string& bytes);
    void hand_back();  // the terminal as ncurses believes it, before ncurses writes
    void prepare_stop_bytes();
    void restore();
    void suspend();  // Ctrl-Z

    Cell shown_[screen_rows][screen_cols];  // what ncurses was given to draw, by terminal row
    ScreenWindow window_;
    int top_ = 0;  // the first row of the screen shown
    bool shown_valid_ = false;
    bool active_ = false;
    bool too_small_ = false;
    int rows_ = 0;  // the terminal's real size, which ncurses is not told
    int cols_ = 0;  // beyond what the screen needs
    bool linux_console_ = false;
    VideoMode mode_ = VideoMode::colour;
    ColourDepth depth_ = ColourDepth::mono;
    int colour_pairs_ = 0;
    RuntimeKeys keys_;
    const DataDir& dir_;
    CellStyle styles_[256];
    wchar_t glyphs_[256] = {};
    bool glyph_alt_[256] = {};  // drawn from the alternate character set
    bool pair_tried_[257] = {};
    bool pair_usable_[257] = {};
    // The own writer, and what it sends the screen as; absent when ncurses
    // draws (TULVO_OUTPUT=curses).
    std::unique_ptr<ScreenWriter> writer_;
    std::string output_;
    Paint glyph_paint_[256];  // each byte's character; the pen comes from the attribute
    Pen pens_[256];
    Paint wanted_[screen_rows][screen_cols];
};

}  // namespace tulvo
