#include "store/alarm_scan.h"

namespace tulvo {

int next_alarm_line(const std::tm& now, const DaySheet& sheet, TimeReading reading) {
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
        AppointmentTime t;
        // A time of day that does not exist must never reach the clock.
        const int hour = appointment_hour_24(sheet.lines[i], t, reading);
        if (hour == no_time_of_day) continue;
        if (t.flag != 'y' && t.flag != 'Y') continue;
        if (hour > now.tm_hour || (hour == now.tm_hour && t.minute > now.tm_min)) return i;
    }
    return -1;
}

}  // namespace tulvo
