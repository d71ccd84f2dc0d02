// Start-up and the outer loop between the year overview and the month view.
#pragma once

namespace tulvo {

// The calendar on the active console.  Never returns: the program ends
// through the console.
[[noreturn]] void run_calendar();

// The calendar on the terminal: what `tulvo` without arguments runs.
[[noreturn]] void run_full_screen();

}  // namespace tulvo
