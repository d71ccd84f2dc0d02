// The time of day of an appointment line, read from its own columns of the
// day sheet layout: the one reading that the alarm, the notifier, the agenda
// and the export share.
#pragma once

namespace tulvo {

// The values of an appointment line, each from its own columns of the day
// sheet layout: hour 0-1, ":" 2, minutes 3-4, am/pm letter 6, flag 9.
struct AppointmentTime {
    int hour;  // as written, on the 12-hour clock
    int minute;
    char am_pm;  // 'a' or 'p', either case
    char flag;   // 'y' quiet alarm, 'Y' loud alarm, anything else none
};

// False when the line holds no time in those columns: a number that is not
// one or two digits (a space may stand before a single digit), no ":", no
// am/pm letter, or a line that ends before the flag.
bool parse_appointment_time(const char* line, AppointmentTime& time);

// The hour on the 24-hour clock: "p" (lower case only) adds 12 unless the
// hour is 12; otherwise 12 is 0.  -1 for a time of day that does not exist
// ("99:99 am").
int appointment_hour_24(const AppointmentTime& time);

}  // namespace tulvo
