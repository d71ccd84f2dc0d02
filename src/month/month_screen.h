// The month screen: title, key bar and the ruled grid of 42 day cells.
#pragma once

#include <cstdint>

#include "calendar/month_grid.h"

namespace tulvo {

// Writes the four lines of a cell in `attr`, which stays current.
void draw_cell(const char (&lines)[4][cell_width + 1], uint8_t attr, int16_t row, int16_t col);
void draw_month(const CalDate& date, const MonthGrid& grid);

}  // namespace tulvo
