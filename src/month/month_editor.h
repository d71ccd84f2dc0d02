// The key loop of the month view.
#pragma once

#include "calendar/month_grid.h"
#include "term/console.h"

namespace tulvo {

// Runs until F3, PgUp, Esc, Ctrl-Right or Ctrl-Left ends it; that key is left
// in `key`.
// `modified` starts set when the grid on screen holds changes that are not
// on disk (after a save that failed), so that leaving still asks.
void month_editor(CalDate& date, MonthGrid& grid, KeyEvent& key, bool modified = false);

// F4's print file: written, then reported on rows 23 and 24 until a key.
void print_calendar(int16_t mode, const CalDate& date, const MonthGrid& grid);

}  // namespace tulvo
