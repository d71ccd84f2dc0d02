// Which rows of the 25-row screen a terminal of 24 rows shows: rows 0-23,
// or rows 1-24 while the last row holds what the user is to see there.
#pragma once

#include <cstdint>

#include "term/console.h"

namespace tulvo {

// The window follows two things of the last row.  The cursor: where it
// stands on that row the user is typing there or answering what the
// screen asks there (every message and question is written on the last
// row, or ends there, and leaves the cursor on it).  And a
// message without the cursor: the last row's text changed since the
// screen was last shown while the rows above the last two stayed as they
// were (or blank), so something was written over the screen rather than a
// new screen drawn.  The message is gone once the last row holds what it
// held before, or a new screen is drawn.  A change of the last row just
// after the cursor stood there is the end of what it stood on (a question
// answered, a message taken away), not a message.
class ScreenWindow {
public:
    // The first row to show of `cells` with the cursor on `cursor_row`;
    // called each time the screen is shown, on whatever terminal, so that
    // it knows what changed since the last time.
    int top(const Cell (&cells)[screen_rows][screen_cols], int cursor_row);

private:
    uint8_t seen_[screen_rows][screen_cols] = {};  // the characters when last shown
    bool seen_valid_ = false;
    bool cursor_was_last_ = false;  // the cursor stood on the last row then
    bool message_ = false;
    uint8_t under_message_[screen_cols] = {};  // the last row before the message
};

}  // namespace tulvo
