// The alarm's reading of appointment lines on any text: a line parses exactly
// when its columns hold numbers (hour 0-1, ":" 2, minutes 3-4; am/pm column 6
// and flag 9 read as they stand); the alarm goes to the first flagged line
// after now on the sheet's 12-hour clock, and the clock gets only a real time
// of day in packed BCD.
//
// Input: two bytes for now's hour and minute, a byte of flags (1: setting
// the alarm fails), then the sheet's 25 lines separated by LF (cut to 78).
#include <cstring>
#include <string>

#include "calendar/appointment_time.h"
#include "daysheet/alarm.h"
#include "store/day_sheet.h"
#include "support.h"
#include "term/memory_console.h"

using namespace tulvo;

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The columns as the day sheet lays them out, read independently of the
// program: two digits, or a space and one digit.
bool columns_hold_time(const char* line, int& hour, int& minute) {
    if (std::strlen(line) < 10) return false;
    auto two = [](const char* at, int& value) {
        if (!digit(at[1]) || !(digit(at[0]) || at[0] == ' ')) return false;
        value = (at[0] == ' ' ? 0 : (at[0] - '0') * 10) + (at[1] - '0');
        return true;
    };
    return two(line, hour) && line[2] == ':' && two(line + 3, minute);
}

bool valid_bcd(uint8_t v, int max) { return (v & 0x0F) <= 9 && (v >> 4) * 10 + (v & 0x0F) <= max; }

// The calls into the program.
bool parse(const char* line, AppointmentTime& t) { return parse_appointment_time(line, t); }
bool arm(const std::tm& now, const DaySheet& sheet) { return schedule_alarm(now, sheet); }

// Whether line i is one the alarm may take: flagged, a real time, after now.
bool qualifies(const char* line, const std::tm& now) {
    AppointmentTime t;
    if (!parse(line, t) || (t.flag != 'y' && t.flag != 'Y')) return false;
    const int hour = appointment_hour_24(t, TimeReading::sheet_clock);
    return hour >= 0 && (hour > now.tm_hour || (hour == now.tm_hour && t.minute > now.tm_min));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    MemoryConsole con;
    set_console(&con);
    con.now.tm_hour = data[0] % 24;
    con.now.tm_min = data[1] % 60;
    con.alarm_fails = (data[2] & 1) != 0;

    DaySheet sheet{};
    std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    for (auto& line : sheet.lines) {
        const size_t end = rest.find('\n');
        const std::string_view text = rest.substr(0, end);
        text.copy(line, day_line_length);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }

    for (const auto& line : sheet.lines) {
        AppointmentTime t;
        int hour = 0, minute = 0;
        const bool parsed = parse(line, t);
        FUZZ_CHECK(parsed == columns_hold_time(line, hour, minute), std::string("line \"") + line + "\"");
        if (!parsed) continue;
        FUZZ_CHECK(t.hour == hour && t.minute == minute && t.am_pm == line[6] && t.flag == line[9], line);
        const int h24 = appointment_hour_24(t, TimeReading::sheet_clock);
        const bool real = hour >= 1 && hour <= 12 && minute <= 59 && std::strchr("aApP", line[6]) != nullptr;
        FUZZ_CHECK(real ? h24 >= 0 && h24 <= 23 : h24 == -1, line);
        const int written = appointment_hour_24(t);
        FUZZ_CHECK(written == h24 || (h24 == -1 && hour >= 13 && hour <= 23 && minute <= 59 && written == hour), line);
    }

    const int next = next_alarm_line(con.now, sheet.lines, first_appointment_line, TimeReading::sheet_clock);
    FUZZ_CHECK(next == -1 || (next >= first_appointment_line && next < day_sheet_lines));
    for (int i = first_appointment_line; i < (next < 0 ? day_sheet_lines : next); ++i)
        FUZZ_CHECK(!qualifies(sheet.lines[i], con.now), "line " + std::to_string(i) + " was passed over");
    if (next >= 0) FUZZ_CHECK(qualifies(sheet.lines[next], con.now));

    const bool armed = arm(con.now, sheet);
    if (next < 0) {
        FUZZ_CHECK(armed && con.alarm_calls.empty());
    } else {
        FUZZ_CHECK(armed == !con.alarm_fails);
        FUZZ_CHECK(con.alarm_calls.size() == 2 && con.alarm_calls[0].cancel && !con.alarm_calls[1].cancel);
        const AlarmCall& set = con.alarm_calls[1];
        FUZZ_CHECK(valid_bcd(set.hours_bcd, 23) && valid_bcd(set.minutes_bcd, 59) && set.seconds_bcd == 0x02);
        AppointmentTime t;
        parse(sheet.lines[next], t);
        FUZZ_CHECK((set.hours_bcd >> 4) * 10 + (set.hours_bcd & 0x0F) ==
                   appointment_hour_24(t, TimeReading::sheet_clock));
        FUZZ_CHECK((set.minutes_bcd >> 4) * 10 + (set.minutes_bcd & 0x0F) == t.minute);
    }
    set_console(nullptr);
    return 0;
}
