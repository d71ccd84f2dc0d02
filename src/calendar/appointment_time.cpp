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
    const char letter = line[6];
    if (letter != 'a' && letter != 'p' && letter != 'A' && letter != 'P') return false;
    time.am_pm = letter;
    time.flag = line[9];
    return true;
}

int appointment_hour_24(const AppointmentTime& time) {
    if (time.hour < 1 || time.hour > 12 || time.minute < 0 || time.minute > 59) return -1;
    if (time.am_pm == 'p') return time.hour == 12 ? 12 : time.hour + 12;
    return time.hour == 12 ? 0 : time.hour;
}

}  // namespace tulvo
