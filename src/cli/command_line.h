// The command line of tulvo, for the calendar outside its screen: the day's
// agenda, the next alarm and the iCalendar export, printed without a
// terminal; help and version.  `tulvo` without arguments is the full-screen
// calendar, which main() starts.
#pragma once

namespace tulvo {

// Runs the command of the arguments (there is at least one) with the
// active console; the result is the exit status: 0, 1 when a file could not
// be read or the output not written, 2 for a bad argument.
int run_command_line(int argc, char** argv);

}  // namespace tulvo
