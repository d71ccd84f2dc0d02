// The terminal description's strings, read once through one door: terminfo
// answers a missing capability with a null pointer and a cancelled one with
// the pointer value -1, and callers want neither.
#pragma once

namespace tulvo {

// The capability's string, or null when the terminal has none.  Needs the
// terminal set up (newterm or setupterm) first.
const char* terminfo_string(const char* capability);

}  // namespace tulvo
