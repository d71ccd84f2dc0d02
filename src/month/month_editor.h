// The key loop of the month view.
#pragma once

#include "calendar/month_grid.h"
#include "store/appointment_days.h"
#include "store/data_dir.h"
#include "term/console.h"

namespace tulvo {

// What the outer loop and the editor hand each other beyond the date and
// the grid.
struct MonthView {
    // The days whose sheets hold an appointment, marked on the screen; the
    // editor reads them again after a day sheet.
    DayMarks marks;
    // In: the cell to start on, -1 for the cell of the date's day.  Out: the
    // cell highlighted when the editor returned (F3 starts again there).
    int16_t cell = -1;
    // In: open the day sheet of the date's day at once (F2 on a day sheet
    // chose a day of another month).  The editor clears it.
    bool open_sheet = false;
    // Out, with F2 or Home: the day to go to, in another month.
    CalDate go_to{};
};

// Runs until F3, PgUp, Esc, Ctrl-Right, Ctrl-Left, or F2 or Home to a day
// of another month ends it; that key is left in `key`.
// `modified` starts set when the grid on screen holds changes that are not
// on disk (after a save that failed), so that leaving still asks.  Returns
// path_too_long when the day sheet or a print file met a path over the
// limit (the program then ends), else ok.
FileResult month_editor(const DataDir& dir, CalDate& date, MonthGrid& grid, KeyEvent& key, bool modified = false,
                        MonthView* view = nullptr);

// F4's print file: written, then reported on rows 23 and 24 until a key;
// path_too_long is returned, not shown.
FileResult print_calendar(const DataDir& dir, int16_t mode, const CalDate& date, const MonthGrid& grid);

}  // namespace tulvo
