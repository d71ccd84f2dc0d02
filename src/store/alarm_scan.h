// The alarm of a day sheet: which flagged appointment comes next after now.
// It serves the day sheet's F3 and the command line's --next alike.
#pragma once

#include <ctime>

#include "calendar/appointment_time.h"
#include "store/day_sheet.h"

namespace tulvo {

// The line (4-24) of the first flagged appointment whose time, read by
// `reading`, lies after now's hour and minute, or -1 when there is none.
// The calendar's own alarm reads the sheet's 12-hour clock; --next reads
// the times as written, as the agenda does.
int next_alarm_line(const std::tm& now, const DaySheet& sheet, TimeReading reading);

}  // namespace tulvo
