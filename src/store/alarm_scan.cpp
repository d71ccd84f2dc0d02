#include "store/alarm_scan.h"

namespace tulvo {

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

}  // namespace tulvo
