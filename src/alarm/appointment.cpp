/*
 * Finds the first flagged line of a day sheet at a given time, reads off what its alarm shows, and
 * formats clock times; the -1 for no match may go straight to alarm_appointment, which then
 * returns a default result.
 */
#include "alarm/appointment.h"

#include <cstdio>

#include "calendar/appointment_time.h"

namespace tulvo {

int alarm_appointment_line(const DaySheet& sheet, int hour, int minute) {
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
        AppointmentTime t;
        const int h24 = appointment_hour_24(sheet.lines[i], t);
        if (h24 == no_time_of_day || alarm_of(t.flag) == Alarm::none) continue;
        if (h24 == hour && t.minute == minute) return i;
    }
    return -1;
}

AlarmAppointment alarm_appointment(const DaySheet& sheet, int line) {
    AlarmAppointment found;
    if (line < first_appointment_line || line >= day_sheet_lines) return found;
    const SheetAppointment appointment = sheet_appointment(sheet, line);
    found.found = true;
    found.loud = alarm_of(appointment.flag) == Alarm::loud;
    found.text = appointment.text;
    return found;
}

std::string clock_12(int hour, int minute) {
    char text[16];
    // Hours 0 and 12 both show as 12: 0:05 becomes "12:05 am", 15:10 becomes "3:10 pm".
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(text, sizeof text, "%d:%02d %s", h12, minute % 60, hour < 12 ? "am" : "pm");
    return text;
}

}  // namespace tulvo
