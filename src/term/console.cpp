/*
 * Holds the screen as a grid of cells and a cursor, and raises changed_ only when a write alters
 * something, so drawing the same contents again leaves the flag as it was; set_console installs
 * the one object that console() hands out.
 */
#include "term/console.h"

#include <cstdlib>

namespace tulvo {

namespace {
Console* active_console = nullptr;
}

Console::Console() = default;
Console::~Console() {
    // Another console may have been installed since, and its pointer has to outlast the end of
    // this one.
    if (active_console == this) active_console = nullptr;
}

void Console::store(int row, int col, uint8_t ch, uint8_t attr) {
    if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return;
    Cell& c = cells_[row][col];
    if (c.ch != ch || c.attr != attr) {
        c.ch = ch;
        c.attr = attr;
        changed_ = true;
    }
}

Cell Console::cell(int row, int col) const {
    if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return Cell{};
    return cells_[row][col];
}

void Console::fill(uint8_t ch, uint8_t attr) {
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c) store(r, c, ch, attr);
}

void Console::set_cursor(int row, int col) {
    if (row != cursor_row_ || col != cursor_col_) changed_ = true;
    cursor_row_ = row;
    cursor_col_ = col;
}

Console& console() {
    // Nothing runs before main() installs a console; reaching here without
    // one is a programming error, not a user's.
    if (active_console == nullptr) std::abort();
    return *active_console;
}

void set_console(Console* active) { active_console = active; }

}  // namespace tulvo
