/*
 * Turns strings into single cells stored on the console, all in one shared attribute that stays
 * set until the next set_attribute or clear_screen.
 */
#include "screen/text_screen.h"

#include "screen/colours.h"
#include "term/console.h"

namespace tulvo {

uint16_t text_attribute = 7;

void put_text(int16_t row, int16_t col, const char* text) {
    Console& con = console();
    int r = row != -1 ? row : con.cursor_row();
    int c = col != -1 ? col : con.cursor_col();
    con.set_cursor(r, c);
    const uint8_t attr = static_cast<uint8_t>(text_attribute & 0xFF);
    // One linear position makes text wrap by itself: row 2, column 78 is 238, and two cells later
    // 240 is row 3, column 0.
    int offset = r * screen_cols + c;
    for (const char* p = text; *p != '\0'; ++p, ++offset) {
        if (offset < 0 || offset >= screen_rows * screen_cols) break;
        con.store(offset / screen_cols, offset % screen_cols, static_cast<uint8_t>(*p), attr);
    }
}

void set_attribute(uint16_t attr) { text_attribute = attr; }

void clear_screen() {
    static const char spaces[] = "                                                                                ";
    set_attribute(colours.attr_normal);
    for (int16_t row = 0; row < screen_rows; ++row) put_text(row, 0, spaces);
}

void blank_screen() { console().fill(' ', 0x07); }

// Here -1 does not keep the old position as in put_text: the mask turns it into 255.
void set_cursor(int16_t row, int16_t col) { console().set_cursor(row & 0xFF, col & 0xFF); }

}  // namespace tulvo
