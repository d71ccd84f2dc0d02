// The year overview: nine months as small calendars in three rows of three,
// scrolled a month at a time, from which a month is chosen.
#pragma once

#include <cstdint>

#include "calendar/cal_date.h"
#include "store/appointment_days.h"
#include "store/data_dir.h"

namespace tulvo {

constexpr int mini_width = 23;
constexpr int mini_lines = 8;
constexpr int overview_blocks = 9;

// One block: line 0 the title, line 1 the weekday letters, lines 2-7 the six
// weeks, Sunday first, drawn at rows row .. row + 7 from column col.  The
// days whose sheets hold an appointment are drawn in the block's other
// attribute (attr_highlight in a block drawn normal, attr_normal in the
// highlighted one); they move with the lines when the overview scrolls.
struct MiniMonth {
    int16_t row;
    int16_t col;
    char lines[mini_lines][mini_width + 1];
    DayMarks marks;
};

// Blocks 0-8 in reading order; their positions never change, only their
// lines move from block to block when the overview scrolls.
struct OverviewGrid {
    MiniMonth blocks[overview_blocks];
};

// An empty week line: a rule at each end and room for seven day fields.
extern const char mini_month_template[mini_width + 1];

// Returns true on Enter or PgDn with `date` in the highlighted month; false
// on Esc, with the screen blanked: the user leaves the program.  F2 returns
// true as well, with `date` on the day typed; Home centres the overview on
// today.  `exact_day`, when given, tells whether the date's day was chosen
// too (F2, or Home with no move since), for the month to open on it.
// The directory is listed once on entry, and the sheets of each month
// shown are read for its marks.
bool year_overview(const DataDir& dir, CalDate& date, bool* exact_day = nullptr);
// Fills `block` for the month of `date` (only the day, month, year and
// weekday are read) and stores its screen position.
void build_mini_month(const CalDate& date, int16_t row, int16_t col, MiniMonth& block);
// All nine blocks in attr_normal, block 0 first, their marked days in
// attr_highlight.
void draw_overview(const OverviewGrid& grid);

}  // namespace tulvo
