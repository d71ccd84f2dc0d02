// The terminal console's own output: the difference between the screen the
// program wants and what the terminal shows, as the shortest byte string the
// terminal's terminfo entry allows.  ncurses would do the same work, but it
// ends every update by going back to normal attributes, sends foreground and
// background apart, addresses the cursor in full to go down a row and
// writes every blank on terminals without bce; over a slow link every key
// pays for that.  Each update ends in the pen of the cell under the cursor,
// where a typed character goes next.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/console.h"

namespace tulvo {

// How a cell is drawn: colours (curses numbers, -1 for the terminal's own),
// the emphasis and whether its character comes from the alternate
// character set.
struct Pen {
    int16_t fg = -1;
    int16_t bg = -1;
    uint8_t flags = 0;
    static constexpr uint8_t bold = 1;
    static constexpr uint8_t reverse = 2;
    static constexpr uint8_t underline = 4;
    static constexpr uint8_t alternate = 8;
    bool operator==(const Pen&) const = default;
};

// One cell as the terminal is to show it: the bytes of its character in the
// locale's encoding (or the alternate character set's letter) and its pen.
struct Paint {
    char text[4] = {' ', 0, 0, 0};
    uint8_t length = 1;
    Pen pen;
    bool operator==(const Paint& other) const {
        return length == other.length && pen == other.pen &&
               std::string_view(text, length) == std::string_view(other.text, other.length);
    }
    bool blank() const { return length == 1 && text[0] == ' '; }
};

// What the writer needs of a terminal: its terminfo strings and flags, and
// how the tty treats a line feed.
struct TerminalTraits {
    std::string cup, cuf, cuf1, cub, cub1, cud, cud1, cuu, cuu1, hpa, vpa, cr, clear, ech, el;
    std::string sc, rc;  // save and restore the cursor
    std::string sgr0, bold, rev, smul, smacs, rmacs, setaf, setab, op;
    bool bce = false;
    bool scrolls_at_corner = false;  // am without xenl: the last cell scrolls the screen
    // The pen of ncurses' own blank, which it clears the screen in: with
    // colours, grey on black, sent as such (pair 0 is not the terminal's
    // own colours to it); without, normal attributes.  An erase without
    // bce, and a clear in normal attributes, show the terminal's own
    // colours instead, which are grey on black only on some terminals.
    Pen curses_blank;
    bool colours = false;          // setaf, setab and op are used
    bool newline_returns = false;  // the tty turns a line feed into CR LF
    int cols = screen_cols;        // the terminal's real width
    int rows = screen_rows;

    // The entry of the terminal that ncurses set up (cur_term); `colours`
    // and the size as the caller knows them.
    static TerminalTraits from_terminfo(bool colours, int rows, int cols, bool newline_returns);
};

// A parametrised string as tiparm formats it, copied out of its static
// buffer.  Empty when the capability is missing.
struct Formatted {
    char bytes[64];
    size_t length = 0;
    std::string_view view() const { return {bytes, length}; }
};

class ScreenWriter {
public:
    explicit ScreenWriter(const TerminalTraits& traits);

    // Appends to `out` what turns the terminal's screen into `want` with the
    // cursor at (`cursor_row`, `cursor_col`), and takes that as shown.
    void update(const Paint (&want)[screen_rows][screen_cols], int cursor_row, int cursor_col, std::string& out);
    // The same from a cleared screen, whatever the terminal showed.
    void repaint(const Paint (&want)[screen_rows][screen_cols], int cursor_row, int cursor_col, std::string& out);

    // Appends what leaves the terminal as ncurses believes it to be after its
    // own last update: normal attributes, its colours, the cursor at
    // (`row`, `col`).  Nothing on the screen is known afterwards.
    void hand_back(int row, int col, std::string& out);
    // The same bytes, for a signal handler to send, with nothing forgotten.
    void hand_back_bytes(int row, int col, std::string& out) const;
    // The terminal was cleared (blank, default colours, normal attributes,
    // the cursor home), as ncurses leaves it after its first update.
    void cleared();
    // Someone else wrote: nothing is known.
    void forget();

    // The terminal's real size changed.
    void resize(int rows, int cols) {
        t_.rows = rows;
        t_.cols = cols;
        rows_ = std::min(rows, screen_rows);
    }

    // What the writer takes the terminal to show.
    const Paint& shown(int row, int col) const { return shown_[row][col]; }

private:
    struct Sink;
    struct State {
        int row = -1;  // -1: not known
        int col = -1;
        Pen pen;
        bool pen_known = false;
        int erased_row = -1;  // cells erase_from..erased_to-1 of it were erased by this update
        int erased_from = 0;
        int erased_to = 0;
        // The cell where the update leaves the cursor, whose position is
        // saved (sc) as a run passes it, to be restored (rc) at the end in
        // place of a longer move; -1 where the order does not.
        int save_row = -1;
        int save_col = -1;
        bool saved = false;
        Pen saved_pen;
    };
    struct Run {
        int16_t row, first, last;  // cells first..last-1 of row
    };

    void update(const Paint (&want)[screen_rows][screen_cols], int cursor_row, int cursor_col, bool must_clear,
                std::string& out);
    enum class Order : uint8_t { rows, pens, pens_typing_last };
    void emit(const Paint (&want)[screen_rows][screen_cols], Order order, bool mark_cursor, int cursor_row,
              int cursor_col, State& state, Sink& out, size_t* unmarked = nullptr) const;
    size_t cheapest_order(const Paint (&want)[screen_rows][screen_cols], const State& start, int cursor_row,
                          int cursor_col, size_t before, Order& order, bool& mark_cursor) const;
    Pen typing_pen(const Paint (&want)[screen_rows][screen_cols], int row, int col) const;
    void run_out(const Paint (&want)[screen_rows][screen_cols], const Run& run, State& state, Sink& out) const;
    void go_to(const Paint (&want)[screen_rows][screen_cols], int row, int col, State& state, Sink& out) const;
    size_t horizontal(const Paint (&want)[screen_rows][screen_cols], const State& state, int row, int from, int to,
                      Sink* out) const;
    void set_pen(const Pen& pen, State& state, Sink& out) const;
    size_t pen_change(const Pen& from, bool known, const Pen& to, Sink* out) const;
    size_t ech_cost(int count) const;
    void put_ech(int count, Sink& out) const;
    bool erases_as(const Pen& pen) const;
    int find_runs(const Paint (&want)[screen_rows][screen_cols]);
    State clear_in(const Pen& blank, Sink& out) const;
    // The terminal has no cells beyond the rows of the screen it shows.
    bool fits() const { return t_.rows <= screen_rows && t_.cols == screen_cols; }
    Pen commonest_blank_pen(const Paint (&want)[screen_rows][screen_cols]) const;
    // What the terminal shows where the update starts: shown_, or a cleared
    // screen of one blank.
    const Paint& base(int row, int col) const { return blank_ != nullptr ? *blank_ : shown_[row][col]; }

    struct moves {
        enum { cuf, cub, cud, cuu, hpa, vpa, ech, count };
    };
    Formatted cached(int which, int n) const;

    TerminalTraits t_;
    std::string cache_[moves::count][screen_cols + 1];
    bool combined_sgr_ = false;  // SGR parameters can be sent as one sequence
    bool sgr0_ends_alternate_ = false;
    std::string fg_param_[16];  // setaf's SGR parameters for colours 0-15
    std::string bg_param_[16];
    std::string fg_seq_[16];  // setaf's own sequence
    std::string bg_seq_[16];
    Paint shown_[screen_rows][screen_cols];
    State state_;
    Run runs_[screen_rows * screen_cols];
    int run_count_ = 0;
    const Paint* blank_ = nullptr;
    // The rows of the screen that the terminal shows: on one of fewer rows
    // than the screen, those at the top of what it is given.
    int rows_ = screen_rows;
};

}  // namespace tulvo
