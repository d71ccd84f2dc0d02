#include "alarm/appointment.h"

#include <cstdio>

#include "calendar/appointment_time.h"

namespace tulvo {

int alarm_appointment_line(const DaySheet& sheet, int hour, int minute) {
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
        AppointmentTime t;
        if (!parse_appointment_time(sheet.lines[i], t)) continue;
        if (t.flag != 'y' && t.flag != 'Y') continue;
        if (appointment_hour_24(t) == hour && t.minute == minute) return i;
    }
    return -1;
}

AlarmAppointment alarm_appointment(const DaySheet& sheet, int line) {
    AlarmAppointment found;
    if (line < first_appointment_line || line >= day_sheet_lines) return found;
    const SheetAppointment appointment = sheet_appointment(sheet, line);
    found.found = true;
    found.loud = appointment.flag == 'Y';
    found.text = appointment.text;
    return found;
}

std::string clock_12(int hour, int minute) {
    char text[16];
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(text, sizeof text, "%d:%02d %s", h12, minute % 60, hour < 12 ? "am" : "pm");
    return text;
}

}  // namespace tulvo
