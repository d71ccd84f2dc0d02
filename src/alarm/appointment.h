// The appointment an alarm belongs to: the day's own sheet read from the
// data directory, and the flagged line at the alarm's time found in it.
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

enum class SheetRead {
    read,          // the sheet holds the day's file
    no_sheet,      // the day has no file: nothing to find
    no_directory,  // the data directory is not there
    unreadable,    // the file is there but cannot be read
    too_long,      // the TULVO path of the file is over the limit
};

// Reads the day's own appointment file (never the template) from
// `data_dir`, an absolute directory; when that is "", from the data
// directory that TULVO names, by the calendar's rule and limit.  Names are
// found in any case, as the calendar finds them.  `path` gets the file's
// path as the user would look for it; `why` the reason when unreadable.
SheetRead read_alarm_sheet(const std::string& data_dir, const CalDate& date, DaySheet& sheet, std::string& path,
                           std::string& why);

// "10:00 am", "12:05 pm", " 9:30 am" without the space: the time as the
// sheet shows it.
std::string clock_12(int hour, int minute);

}  // namespace tulvo
