// The key loop of the month view.
#pragma once

#include "calendar/month_grid.h"
#include "store/data_dir.h"
#include "term/console.h"

namespace tulvo {

// Runs until F3, PgUp, Esc, Ctrl-Right or Ctrl-Left ends it; that key is left
// in `key`.
// `modified` starts set when the grid on screen holds changes that are not
// on disk (after a save that failed), so that leaving still asks.  Returns
// path_too_long when the day sheet or a print file met a path over the
// limit (the program then ends), else ok.
FileResult month_editor(const DataDir& dir, CalDate& date, MonthGrid& grid, KeyEvent& key, bool modified = false);

// F4's print file: written, then reported on rows 23 and 24 until a key;
// path_too_long is returned, not shown.
FileResult print_calendar(const DataDir& dir, int16_t mode, const CalDate& date, const MonthGrid& grid);

}  // namespace tulvo
