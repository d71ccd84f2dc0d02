// `tulvo --import FILE`: the events of an iCalendar file into the day sheets
// (timed events) and the month notes (all-day events) of the data directory.
#pragma once

#include "cli/options.h"
#include "store/data_dir.h"

namespace tulvo {

// 0 when everything was imported (or was already there), 1 when something
// could not be written (a full day, a file that could not be saved), 2 when
// the input could not be read as iCalendar: then nothing is written.
int import_ics(const DataDir& dir, const CommandLine& line);

}  // namespace tulvo
