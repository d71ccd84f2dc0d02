// Start-up and the outer loop between the year overview and the month view.
#pragma once

#include "store/data_dir.h"

namespace tulvo {

// The calendar on the active console, on the data directory `dir`.  Never
// returns: the program ends through the console (ProgramExit), on Esc in
// the overview with status 0, on a path over the limit with status 1.
[[noreturn]] void run_calendar(const DataDir& dir);

// The calendar on the terminal: what `tulvo` without arguments runs.  The
// exit status.
int run_full_screen(const DataDir& dir);

}  // namespace tulvo
