/*
 * Turns the first due line of a sheet into a clock alarm, finding the line and reading its hour by
 * the same sheet clock.
 */
#include "daysheet/alarm.h"

#include <cstdint>

#include "term/console.h"

namespace tulvo {

namespace {

// Holds for 0 to 99: 45 gives 4 * 16 + 5, which is 0x45.
uint8_t to_bcd(int v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

}  // namespace

bool schedule_alarm(const std::tm& now, const DaySheet& sheet) {
    const int line = next_alarm_line(now, sheet.lines, first_appointment_line, TimeReading::sheet_clock);
    if (line < 0) return true;
    AppointmentTime t;
    const int hour = appointment_hour_24(sheet.lines[line], t, TimeReading::sheet_clock);
    console().cancel_alarm();
    return console().set_alarm(to_bcd(hour), to_bcd(t.minute), 0x02);
}

}  // namespace tulvo
