// tulvo --agenda: the notes and appointments of one day or of several,
// printed as text; a day with nothing prints nothing.
#pragma once

#include "cli/options.h"

namespace tulvo {

// The exit status: 0, or 1 when a file could not be read.
int print_agenda(const CommandLine& line);

}  // namespace tulvo
