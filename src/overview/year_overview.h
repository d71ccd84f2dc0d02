// The year overview: nine months as small calendars in three rows of three,
// scrolled a month at a time, from which a month is chosen.
#pragma once

#include <cstdint>

#include "calendar/cal_date.h"

namespace tulvo {

constexpr int mini_width = 23;
constexpr int mini_lines = 8;
constexpr int overview_blocks = 9;

// One block: line 0 the title, line 1 the weekday letters, lines 2-7 the six
// weeks, Sunday first, drawn at rows row .. row + 7 from column col.
struct MiniMonth {
    int16_t row;
    int16_t col;
    char lines[mini_lines][mini_width + 1];
};

// Blocks 0-8 in reading order; their positions never change, only their
// lines move from block to block when the overview scrolls.
struct OverviewGrid {
    MiniMonth blocks[overview_blocks];
};

// An empty week line: a rule at each end and room for seven day fields.
extern const char mini_month_template[mini_width + 1];

// Returns true on Enter or PgDn with `date` in the highlighted month; false
// on Esc, with the screen blanked: the user leaves the program.
bool year_overview(CalDate& date);
// Fills `block` for the month of `date` (only the day, month, year and
// weekday are read) and stores its screen position.
void build_mini_month(const CalDate& date, int16_t row, int16_t col, MiniMonth& block);
// All nine blocks in attr_normal, block 0 first.
void draw_overview(const OverviewGrid& grid);

}  // namespace tulvo
