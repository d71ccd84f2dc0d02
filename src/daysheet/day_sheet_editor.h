// The day sheet editor: one day's 21 appointment lines.
#pragma once

#include <cstdint>

#include "calendar/cal_date.h"
#include "store/day_sheet.h"

namespace tulvo {

// Reads `date` (day in tm_mday, weekday in tm_wday), never changes it.
void day_sheet_editor(const CalDate& date);

// F4's print file of the sheet: written, then reported on rows 23 and 24
// until a key.  Rebuilds line 0 as the header.
void print_day_sheet(int16_t mode, const CalDate& date, DaySheet& sheet);

}  // namespace tulvo
