/*
 * Picks row 0 or row 1 as the first shown by comparing the screen's characters with those kept
 * from the previous call; attributes are not kept, so a change of colour alone counts as none.
 */
#include "term/screen_window.h"

#include <cstring>

namespace tulvo {

namespace {

constexpr int last_row = screen_rows - 1;

bool row_is_blank(const Cell (&row)[screen_cols]) {
    for (const Cell& cell : row)
        if (cell.ch != ' ' && cell.ch != 0) return false;
    return true;
}

bool row_holds(const Cell (&row)[screen_cols], const uint8_t (&text)[screen_cols]) {
    for (int col = 0; col < screen_cols; ++col)
        if (row[col].ch != text[col]) return false;
    return true;
}

}  // namespace

int ScreenWindow::top(const Cell (&cells)[screen_rows][screen_cols], int cursor_row) {
    if (seen_valid_ && !row_holds(cells[last_row], seen_[last_row])) {
        bool above_changed = false;
        bool above_blank = true;
        // Rows 0 to 22 are compared: row 23 may change together with the last row without making
        // it a new screen.
        for (int row = 0; row < last_row - 1; ++row) {
            above_changed = above_changed || !row_holds(cells[row], seen_[row]);
            above_blank = above_blank && row_is_blank(cells[row]);
        }
        // Typed there or asked there, or what the cursor was on there taken
        // away (a question answered): the cursor tells, not a message.  Nor
        // is a new screen one.
        const bool by_cursor = cursor_row == last_row || cursor_was_last_;
        const bool written_over = !above_changed || above_blank;
        if (by_cursor || !written_over) {
            message_ = false;
        } else {
            // Copied only when no message stands, so a second message over the first is still
            // compared with the row from before both.
            if (!message_) std::memcpy(under_message_, seen_[last_row], sizeof under_message_);
            message_ = !row_is_blank(cells[last_row]) && !row_holds(cells[last_row], under_message_);
        }
    }
    for (int row = 0; row < screen_rows; ++row)
        for (int col = 0; col < screen_cols; ++col) seen_[row][col] = cells[row][col].ch;
    seen_valid_ = true;
    // Set only after the test above, which needs the cursor's place at the previous call.
    cursor_was_last_ = cursor_row == last_row;
    return cursor_row == last_row || message_ ? 1 : 0;
}

}  // namespace tulvo
