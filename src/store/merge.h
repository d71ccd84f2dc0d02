// Three-way merges of what one writer read (the base), what is on disk now
// (theirs) and what this writer holds (mine).  A month merges day cell by
// day cell, a day sheet line by line: whatever changed on one side only
// takes that side; whatever both sides changed alike is kept; whatever both
// changed to different text is a conflict, left as mine in the result for
// the caller to decide.  Pure functions: no file, no screen.
#pragma once

#include <vector>

#include "calendar/month_grid.h"
#include "store/day_sheet.h"

namespace tulvo {

// How a conflict is settled.  both: mine stays in place and theirs goes
// where there is room beside it.
enum class Keep { mine, theirs, both };

struct MonthMerge {
    MonthGrid merged;
    std::vector<int> conflicts;  // cells 0-41, in order
    int taken_from_theirs = 0;   // cells that took theirs without a question
};

// Cells are compared as their four lines; merged's positions come from mine.
MonthMerge merge_month_grids(const MonthGrid& base, const MonthGrid& theirs, const MonthGrid& mine);

// Settles the conflict at `cell` of merge.merged.  For both, theirs' note
// lines that mine lacks go into mine's blank note lines, in order; false
// when they do not all fit, and then the cell stays mine.
bool settle_month_conflict(MonthMerge& merge, int cell, const MonthGrid& theirs, Keep keep);

struct DaySheetMerge {
    DaySheet merged;
    std::vector<int> conflicts;  // lines 1-24, in order
    int taken_from_theirs = 0;
};

// Lines compare as saved, padded to 78 characters; line 0, the header, is
// mine's (every read rebuilds it).
DaySheetMerge merge_day_sheets(const DaySheet& base, const DaySheet& theirs, const DaySheet& mine);

// Settles the conflict at `line` of merge.merged.  For both, theirs' line
// (time, flag and text) goes into the first free appointment line: one with
// no text, neither this line nor one awaiting an
// answer of its own; false when there is none, and
// then the line stays mine.
bool settle_day_sheet_conflict(DaySheetMerge& merge, int line, const DaySheet& theirs, Keep keep);

}  // namespace tulvo
