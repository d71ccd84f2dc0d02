/*
 * Paints the month from a finished grid: draw_month clears the screen, asks cell_marked about each
 * cell, passes the answer to draw_cell, then adds the border and top row.
 */
#include "month/month_screen.h"

#include <cstdio>

#include "screen/colours.h"
#include "screen/text_screen.h"
#include "term/console.h"

namespace tulvo {

namespace {

constexpr int16_t border_col = 77;
constexpr const char* key_bar = "F1 HELP  F3 SAVE  F4 PRINT  F5 COLOR";

}  // namespace

bool cell_marked(const CalDate& date, const DayCell& cell, const DayMarks& marks) {
    const int day = cell_day_number(cell);
    // Short-circuits on a number past the month's end, such as 31 in a 30-day month, before
    // `marks` is consulted.
    return day <= days_in_month(date.tm_year + 1900, date.tm_mon) && marks.has(day);
}

void draw_cell(const char (&lines)[4][cell_width + 1], uint8_t attr, int16_t row, int16_t col, bool marked) {
    set_attribute(attr);
    for (int16_t m = 0; m < 4; ++m) put_text(static_cast<int16_t>(row + m), col, lines[m]);
    if (marked) {
        const char mark[2] = {appointment_mark, '\0'};
        put_text(row, static_cast<int16_t>(col + mark_column), mark);
    }
}

void draw_month(const CalDate& date, const MonthGrid& grid, const DayMarks& marks) {
    clear_screen();
    for (const DayCell& cell : grid.cells)
        draw_cell(cell.lines, colours.attr_normal, cell.row, cell.col, cell_marked(date, cell, marks));

    // The right border closes the grid; "┤" joins the top rule of each week
    // row after the first.  It goes out in the attribute the cells left.
    put_text(1, border_col, "\xBF");
    for (int16_t row = 2; row < screen_rows; ++row) put_text(row, border_col, (row - 1) % 4 == 0 ? "\xB4" : "\xB3");

    set_attribute(colours.attr_normal);
    char title[32];
    // A nine-letter name and four-digit year fill columns 0-13, clear of the key bar at 16.
    std::snprintf(title, sizeof title, "%s %4d", month_names[date.tm_mon], date.tm_year + 1900);
    put_text(0, 0, title);
    put_text(0, 16, key_bar);
}

}  // namespace tulvo
