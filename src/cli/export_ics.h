// tulvo --export ics: every month's notes and every day's appointments of the
// data directory (or of a range of days) as one iCalendar file.
#pragma once

#include "cli/options.h"
#include "store/data_dir.h"

namespace tulvo {

// The exit status: 0, or 1 when a file could not be read or the output
// not written.
int export_ics(const DataDir& dir, const CommandLine& line);

}  // namespace tulvo
