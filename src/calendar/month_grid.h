// The month grid: 42 day cells, six weeks by seven days, Sunday first.  Each
// cell is four lines of 11 code page 437 characters: line 0 the day number
// and a rule, lines 1-3 a left rule and ten note characters.  The same
// characters are drawn, typed into, saved, printed and labelled.
#pragma once

#include <cstdint>

#include "calendar/cal_date.h"

namespace tulvo {

constexpr int cell_width = 11;
constexpr int grid_cells = 42;

struct DayCell {
    int16_t row;
    int16_t col;
    char lines[4][cell_width + 1];
};

struct MonthGrid {
    DayCell cells[grid_cells];
};

// The four lines of an empty cell, with two spaces in the number field.
extern const char day_cell_template[4][cell_width + 1];

// The screen position of cell i: row week*4 + 1, column weekday*11.
inline int16_t cell_row(int i) { return static_cast<int16_t>((i / 7) * 4 + 1); }
inline int16_t cell_col(int i) { return static_cast<int16_t>((i % 7) * cell_width); }

// Fills all 42 cells for the date's month afresh (sets February for its year).
void build_month_grid(const CalDate& date, MonthGrid& grid);

// The day number at the start of line 0, or -1 when the cell holds no day.
int cell_day_number(const DayCell& cell);

}  // namespace tulvo
