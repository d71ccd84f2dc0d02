// Start-up and the outer loop between the year overview and the month view.
#pragma once

namespace tulvo {

// Never returns: the program ends through the console.
[[noreturn]] void run_calendar();

}  // namespace tulvo
