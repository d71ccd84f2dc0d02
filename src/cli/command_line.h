// The command line of tulvo, for the calendar outside its screen: the day's
// agenda, the next alarm and the iCalendar export, printed without a
// terminal; help and version.  `tulvo` without arguments is the full-screen
// calendar, which main() starts.
#pragma once

#include "store/data_dir.h"

namespace tulvo {

// Runs the command of the arguments (there is at least one) on the data
// directory `dir`; the result is the exit status: 0, 1 when a file could
// not be read or the output not written, 2 for a bad argument.
int run_command_line(int argc, char** argv, const DataDir& dir);

}  // namespace tulvo
