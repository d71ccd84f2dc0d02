// The appointment an alarm belongs to: the flagged line at the alarm's time
// on the day's sheet, and the time as the sheet shows it.
#pragma once

#include <string>

#include "calendar/cal_date.h"
#include "store/day_sheet.h"

namespace tulvo {

struct AlarmAppointment {
    bool found = false;
    bool loud = false;  // flag Y; y and a line not found are quiet
    std::string text;   // code page 437, without the blanks that pad the line
};

// The first appointment line (4-24) flagged y or Y whose time, read as
// written (appointment_hour_24), is `hour` (0-23) and `minute`; -1 for none.
int alarm_appointment_line(const DaySheet& sheet, int hour, int minute);

// The appointment of that line of the sheet, or not found for -1.
AlarmAppointment alarm_appointment(const DaySheet& sheet, int line);

// "10:00 am", "12:05 pm", " 9:30 am" without the space: the time as the
// sheet shows it.
std::string clock_12(int hour, int minute);

}  // namespace tulvo
