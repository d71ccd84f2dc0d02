// The clock alarm of today's sheet: the first flagged appointment after now,
// from the top of the sheet, programs the real-time clock alarm.
#pragma once

#include <ctime>

#include "daysheet/day_sheet.h"

namespace tulvo {

// The values an appointment line starts with: "hh:mm am" and, after the two
// characters of the am/pm column end and the separator, the alarm flag.
struct AppointmentTime {
    int hour;     // as written, on the 12-hour clock
    int minute;
    char am_pm;   // the letter after the minutes
    char flag;    // 'y' quiet alarm, 'Y' loud alarm, anything else none
};

// Reads a line the way "%2d:%2d %c%c%c%c" reads it; false when the time is
// missing or malformed or the line ends too early.
bool parse_appointment_time(const char* line, AppointmentTime& time);

// Cancels and sets the clock alarm (hours, minutes, 2 seconds in packed BCD)
// for the first flagged line of lines 4-24 whose time lies after now's hour
// and minute.  Leaves the clock alone when no line qualifies.
void schedule_alarm(const std::tm& now, const DaySheet& sheet);

}  // namespace tulvo
