#include "daysheet/alarm.h"

#include <cstdint>
#include <cstring>

#include "platform/console.h"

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

uint8_t to_bcd(int v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

}  // namespace

bool parse_appointment_time(const char* line, AppointmentTime& time) {
    // Every column up to the flag must be there; a terminated line shorter
    // than that ends at a NUL that no test below accepts.
    if (std::strlen(line) < 10) return false;
    if (!read_two_columns(line, time.hour) || line[2] != ':' || !read_two_columns(line + 3, time.minute))
        return false;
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

int next_alarm_line(const std::tm& now, const DaySheet& sheet) {
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
        AppointmentTime t;
        if (!parse_appointment_time(sheet.lines[i], t)) continue;
        if (t.flag != 'y' && t.flag != 'Y') continue;
        // A time of day that does not exist must never reach the clock.
        const int hour = appointment_hour_24(t);
        if (hour < 0) continue;
        if (hour > now.tm_hour || (hour == now.tm_hour && t.minute > now.tm_min)) return i;
    }
    return -1;
}

bool schedule_alarm(const std::tm& now, const DaySheet& sheet) {
    const int line = next_alarm_line(now, sheet);
    if (line < 0) return true;
    AppointmentTime t;
    parse_appointment_time(sheet.lines[line], t);
    console().cancel_alarm();
    return console().set_alarm(to_bcd(appointment_hour_24(t)), to_bcd(t.minute), 0x02);
}

}  // namespace tulvo
