// The day sheet editor: one day's 21 appointment lines.
#pragma once

#include "calendar/cal_date.h"

namespace tulvo {

// Reads `date` (day in tm_mday, weekday in tm_wday), never changes it.
void day_sheet_editor(const CalDate& date);

}  // namespace tulvo
