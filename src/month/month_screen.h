// The month screen: title, key bar and the ruled grid of 42 day cells.  A day
// whose sheet holds an appointment carries a mark on its number rule; the
// mark is drawn only, never put into the grid, so it is never saved.
#pragma once

#include <cstdint>

#include "calendar/month_grid.h"
#include "store/appointment_days.h"

namespace tulvo {

// "•", right after the day number: code page 437 has it, and a terminal
// without the glyph shows "*".
constexpr char appointment_mark = '\x07';
constexpr int16_t mark_column = 2;  // within the cell: the first character of the rule

// Whether the cell holds a day of the date's month that `marks` marks.
bool cell_marked(const CalDate& date, const DayCell& cell, const DayMarks& marks);

// Writes the four lines of a cell in `attr`, which stays current; with
// `marked`, the mark stands on its number rule, in the same attribute.
void draw_cell(const char (&lines)[4][cell_width + 1], uint8_t attr, int16_t row, int16_t col, bool marked = false);
// The whole screen, in attr_normal, each day that `marks` names marked.
void draw_month(const CalDate& date, const MonthGrid& grid, const DayMarks& marks = {});

}  // namespace tulvo
