#include "daysheet/alarm.h"

#include <cstdint>

#include "platform/console.h"

namespace tulvo {

namespace {

// The white space that a scanf directive or number skips.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "%2d": white space, then at most two characters of a decimal number, a
// sign counting as one of them.
bool read_number(const char*& p, int& value) {
    while (is_white(*p)) ++p;
    int width = 2;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        --width;
    }
    int digits = 0;
    int v = 0;
    while (digits < width && is_digit(*p)) {
        v = v * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    if (digits == 0) return false;
    value = negative ? -v : v;
    return true;
}

uint8_t to_bcd(int v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

}  // namespace

bool parse_appointment_time(const char* line, AppointmentTime& time) {
    const char* p = line;
    if (!read_number(p, time.hour)) return false;
    if (*p != ':') return false;
    ++p;
    if (!read_number(p, time.minute)) return false;
    while (is_white(*p)) ++p;
    char chars[4];
    for (char& c : chars) {
        if (*p == '\0') return false;
        c = *p++;
    }
    time.am_pm = chars[0];
    time.flag = chars[3];
    return true;
}

void schedule_alarm(const std::tm& now, const DaySheet& sheet) {
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
        AppointmentTime t;
        if (!parse_appointment_time(sheet.lines[i], t)) continue;
        if (t.flag != 'y' && t.flag != 'Y') continue;
        // A time of day that does not exist ("99:99 am") must never reach the clock.
        if (t.hour < 1 || t.hour > 12 || t.minute < 0 || t.minute > 59) continue;
        int hour = t.hour;
        if (t.am_pm == 'p') {
            if (hour != 12) hour += 12;
        } else if (hour == 12) {
            hour = 0;
        }
        bool after_now = hour > now.tm_hour || (hour == now.tm_hour && t.minute > now.tm_min);
        if (!after_now) continue;
        console().cancel_alarm();
        console().set_alarm(to_bcd(hour), to_bcd(t.minute), 0x02);
        return;
    }
}

}  // namespace tulvo
