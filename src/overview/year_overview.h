// The year overview: nine months as small calendars in three rows of three,
// scrolled a month at a time, from which a month is chosen.
#pragma once

#include <cstdint>

#include "calendar/cal_date.h"

namespace tulvo {

constexpr int mini_width = 23;

struct MiniMonth {
    int16_t row;
    int16_t col;
    char lines[8][mini_width + 1];
};

struct OverviewGrid {
    MiniMonth blocks[9];
};

// Returns on Enter or PgDn with `date` in the highlighted month; Esc ends the
// program through the console.
void year_overview(CalDate& date);
void build_mini_month(const CalDate& date, int16_t row, int16_t col, MiniMonth& block);
void draw_overview(const OverviewGrid& grid);

}  // namespace tulvo
