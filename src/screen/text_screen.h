// Text screen: strings written at (row, column) in the current attribute, the
// two whole-screen clears and the cursor.  Positions are (row 0-24, column
// 0-79); text runs on linearly, so a write past column 79 goes on at column 0
// of the next row, and what would pass (24, 79) is dropped.
#pragma once

#include <cstdint>

namespace tulvo {

// The attribute put_text stores after every character (low byte).
extern uint16_t text_attribute;

// Writes `text` (code page 437, NUL-terminated) from (row, col); -1 keeps the
// cursor's row or column.  The cursor ends on (row, col).
void put_text(int16_t row, int16_t col, const char* text);
void set_attribute(uint16_t attr);
// Spaces in attr_normal everywhere; attr_normal becomes current; cursor (24, 0).
void clear_screen();
// Spaces in attribute 7 everywhere; attribute and cursor untouched.
void blank_screen();
void set_cursor(int16_t row, int16_t col);

}  // namespace tulvo
