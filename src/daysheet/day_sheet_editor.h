// The day sheet editor: one day's 21 appointment lines.
#pragma once

#include <cstdint>
#include <optional>

#include "calendar/cal_date.h"
#include "store/day_sheet.h"

namespace tulvo {

// Reads `date` (day in tm_mday, weekday in tm_wday), never changes it.
// Returns path_too_long when a file's path was over the limit (the program
// then ends), else ok.  F2 asks for a day to go to: when it is another day
// (and the sheet's changes may go), the editor returns with that day in
// `go_to`, for the caller to open; otherwise `go_to` is left empty.  F6
// writes other days' sheets (a series made or stopped): `others_changed`,
// when given, is then set.
FileResult day_sheet_editor(const DataDir& dir, const CalDate& date, std::optional<CalDate>* go_to = nullptr,
                            bool* others_changed = nullptr);

// F4's print file of the sheet: written, then reported on rows 23 and 24
// until a key; path_too_long is returned, not shown.  Rebuilds line 0 as
// the header.
FileResult print_day_sheet(const DataDir& dir, int16_t mode, const CalDate& date, DaySheet& sheet);

}  // namespace tulvo
