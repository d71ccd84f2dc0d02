// The repeating appointments of the series file for the commands that
// exchange the calendar: the top-up that
// --import and --sync run first, so that the horizon of a series moves on
// as time passes even when the full-screen calendar is not started.
#pragma once

#include <string>
#include <vector>

#include "store/data_dir.h"
#include "store/data_reader.h"
#include "sync/series_export.h"

namespace tulvo {

// Writes the occurrences due by today (see top_up_repeats), in a batch of
// its own, and reports on standard error the lines of the file skipped,
// the days without room and a failure.  False when there was a failure or
// a day without room: the command's status is 1.
bool top_up_series(const DataDir& dir);

}  // namespace tulvo
