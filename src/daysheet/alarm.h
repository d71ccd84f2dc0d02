// The clock alarm of today's sheet: the first flagged appointment after now,
// from the top of the sheet, programs the real-time clock alarm.
#pragma once

#include <ctime>

#include "calendar/appointment_time.h"
#include "store/day_sheet.h"

namespace tulvo {

// Cancels and sets the clock alarm (hours, minutes, 2 seconds in packed BCD)
// for the line that next_alarm_line gives.  Leaves the clock alone when no
// line qualifies.  False only when an alarm was due to be set and could not
// be; the earlier alarm then stands.
bool schedule_alarm(const std::tm& now, const DaySheet& sheet);

}  // namespace tulvo
