/*
 * Reads one day at a time into an AgendaDay and prints it before the next is read. One DataReader
 * serves the whole run, so its count of failures at the end covers every day read and sets the
 * exit status. A path over the limit stops the run at once, while a day sheet that was not read
 * only leaves its day without appointments.
 */
#include "cli/agenda.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "calendar/appointment_time.h"
#include "calendar/cal_date.h"
#include "cli/output.h"
#include "store/data_reader.h"

namespace tulvo {

bool read_agenda_day(DataReader& reader, const CalDate& date, bool with_special_days, AgendaDay& day) {
    day = AgendaDay{};
    day.date = date;
    const MonthGrid* grid = reader.month(date, with_special_days);
    if (reader.path_too_long()) return false;
    // Without a grid the notes stay empty and the day sheet is still read.
    if (grid != nullptr) day.notes = day_note_text(*grid, date.tm_mday);
    DaySheet sheet;
    const bool read = reader.day_sheet(date, sheet);
    if (reader.path_too_long()) return false;
    if (!read) return true;
    struct Timed {
        int minutes;  // of the day; past the day's end for none
        SheetAppointment appointment;
    };
    std::vector<Timed> timed;
    for (SheetAppointment& a : sheet_appointments(sheet)) {
        AppointmentTime t;
        const int hour = appointment_hour_24(sheet.lines[a.line], t);
        if (hour == no_time_of_day) day.untimed.push_back(a.line);
        // 14:30 sorts as 870; a line without a time gets 1440, after 23:59 (1439). The line number
        // is noted above first, because the appointment is moved from here.
        timed.push_back({hour == no_time_of_day ? 24 * 60 : hour * 60 + t.minute, std::move(a)});
    }
    // The sort must be stable: appointments at the same minute, and those without a time, keep
    // their sheet order.
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.minutes < b.minutes; });
    for (Timed& t : timed) day.appointments.push_back(std::move(t.appointment));
    if (!day.untimed.empty()) {
        char name[32];
        appointment_file_name(date, name);
        day.sheet_name = reader.name_on_disk(name);
    }
    return true;
}

void print_agenda_day(TextOut& out, const AgendaDay& day) {
    // Untimed lines are among the appointments too, so leaving here drops no message about them.
    if (day.notes.empty() && day.appointments.empty()) return;
    char heading[40];
    std::snprintf(heading, sizeof heading, "%s %04d-%02d-%02d", day_names[day.date.tm_wday], day.date.tm_year + 1900,
                  day.date.tm_mon + 1, day.date.tm_mday);
    out.line(heading);
    if (!day.notes.empty()) out.line("  " + day.notes);
    for (const SheetAppointment& a : day.appointments) out.line("  " + appointment_text(a, true));
    // After the day's lines: a reader of both streams sees it below them.
    out.flush();
    // Sheet lines count from 0 in the code and from 1 in the message.
    for (int line : day.untimed)
        std::fprintf(stderr, "tulvo: %s line %d: no time of day; listed last\n", day.sheet_name.c_str(), line + 1);
}

int print_agenda(const DataDir& dir, const CommandLine& line) {
    DataReader reader(dir);
    if (!open_data_directory(reader)) return 1;
    const CalDate first = line.date_given ? line.date : cal_date_from_tm(local_now());
    TextOut out;
    for (int i = 0; i < line.days; ++i) {
        const CalDate date = add_days(first, i);
        // No day after 9999-12-31 has a file name, nor a four-digit year.
        if (date.tm_year + 1900 > last_year) break;
        AgendaDay day;
        // A path over the limit ends the command, as it ends the calendar.
        if (!read_agenda_day(reader, date, true, day)) return finish(1);
        print_agenda_day(out, day);
    }
    return finish(reader.failures() > 0 ? 1 : 0);
}

}  // namespace tulvo
