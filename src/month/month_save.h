// F3 of the month: the save that checks for other writers (store/shared_save.h)
// and asks on the message row about a day both sides changed.
#pragma once

#include "store/appointment_days.h"
#include "store/shared_save.h"

namespace tulvo {

// Saves the month shown in `grid`, read as `base`.  A day changed here and
// elsewhere is highlighted and asked about on row 24; Esc there cancels the
// save (cancelled, nothing written, the grid as typed).  On ok the grid and
// the base hold what was written.  The month is drawn again after every
// question, with the days of `marks` marked.
SharedSave save_month_asking(const DataDir& dir, const CalDate& date, MonthBase& base, MonthGrid& grid,
                             const DayMarks& marks = {});

}  // namespace tulvo
