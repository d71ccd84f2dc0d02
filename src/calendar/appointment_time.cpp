#include "calendar/appointment_time.h"

#include <cstring>

namespace tulvo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two columns of a number: two digits, or a space and one digit.
bool read_two_columns(const char* at, int& value) {
    if (!is_digit(at[1])) return false;
    if (at[0] == ' ') {
        value = at[1] - '0';
        return true;
    }
    if (!is_digit(at[0])) return false;
    value = (at[0] - '0') * 10 + (at[1] - '0');
    return true;
}

}  // namespace

bool parse_appointment_time(const char* line, AppointmentTime& time) {
    // Every column up to the flag must be there; a terminated line shorter
    // than that ends at a NUL that no test below accepts.
    if (std::strlen(line) < 10) return false;
    if (!read_two_columns(line, time.hour) || line[2] != ':' || !read_two_columns(line + 3, time.minute)) return false;
    time.am_pm = line[6];
    time.flag = line[9];
    return true;
}

int appointment_hour_24(const AppointmentTime& time, TimeReading reading) {
    if (time.minute < 0 || time.minute > 59) return no_time_of_day;
    const bool am = time.am_pm == 'a' || time.am_pm == 'A';
    const bool pm = time.am_pm == 'p' || time.am_pm == 'P';
    if (time.hour >= 1 && time.hour <= 12) {
        if (pm) return time.hour == 12 ? 12 : time.hour + 12;
        if (am) return time.hour == 12 ? 0 : time.hour;
        return no_time_of_day;
    }
    // Past 12 the hour says itself which half of the day it is: the column
    // is taken as a slip, blank, wrong or redundant.
    if (reading == TimeReading::as_written && time.hour >= 13 && time.hour <= 23) return time.hour;
    return no_time_of_day;
}

int appointment_hour_24(const char* line, AppointmentTime& time, TimeReading reading) {
    if (!parse_appointment_time(line, time)) return no_time_of_day;
    return appointment_hour_24(time, reading);
}

}  // namespace tulvo
