// Special days from spec.day, written into a freshly built month: records of
// five numbers (year, month, day, weekday, occurrence) and a label of up to
// 20 characters, which goes into note lines 1 and 2 of the day's cell.
#pragma once

#include "calendar/month_grid.h"
#include "store/data_dir.h"

namespace tulvo {

constexpr const char* special_days_file_name = "spec.day";

// A missing or unreadable file leaves the grid as built, silently (failed);
// path_too_long when spec.day's path is over the limit.
FileResult apply_special_days(const DataDir& dir, const CalDate& date, MonthGrid& grid);

}  // namespace tulvo
