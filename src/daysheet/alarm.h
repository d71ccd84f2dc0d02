// The clock alarm of today's sheet: the first flagged appointment after now,
// from the top of the sheet, programs the real-time clock alarm.  The same
// reading of an appointment line serves whatever shows the alarm later.
#pragma once

#include <ctime>

#include "daysheet/day_sheet.h"

namespace tulvo {

// The values of an appointment line, each from its own columns of the day
// sheet layout: hour 0-1, ":" 2, minutes 3-4, am/pm letter 6, flag 9.
struct AppointmentTime {
    int hour;     // as written, on the 12-hour clock
    int minute;
    char am_pm;   // 'a' or 'p', either case
    char flag;    // 'y' quiet alarm, 'Y' loud alarm, anything else none
};

// False when the line holds no time in those columns: a number that is not
// one or two digits (a space may stand before a single digit), no ":", no
// am/pm letter, or a line that ends before the flag.
bool parse_appointment_time(const char* line, AppointmentTime& time);

// The hour on the 24-hour clock: "p" (lower case only) adds 12 unless the
// hour is 12; otherwise 12 is 0.  -1 for a time of day that does not exist
// ("99:99 am").
int appointment_hour_24(const AppointmentTime& time);

// The line (4-24) of the first flagged appointment whose time lies after
// now's hour and minute, or -1 when there is none.
int next_alarm_line(const std::tm& now, const DaySheet& sheet);

// Cancels and sets the clock alarm (hours, minutes, 2 seconds in packed BCD)
// for the line that next_alarm_line gives.  Leaves the clock alone when no
// line qualifies.  False only when an alarm was due to be set and could not
// be; the earlier alarm then stands.
bool schedule_alarm(const std::tm& now, const DaySheet& sheet);

}  // namespace tulvo
