#include "cli/agenda.h"

#include <cstdio>
#include <string>
#include <vector>

#include "calendar/cal_date.h"
#include "cli/output.h"
#include "store/data_reader.h"

namespace tulvo {

int print_agenda(const CommandLine& line) {
    const CalDate first = line.date_given ? line.date : cal_date_from_tm(local_now());
    DataReader reader;
    TextOut out;
    for (int i = 0; i < line.days; ++i) {
        const CalDate date = add_days(first, i);
        const MonthGrid* grid = reader.month(date, true);
        const std::string notes = grid != nullptr ? day_note_text(*grid, date.tm_mday) : "";
        DaySheet sheet;
        std::vector<SheetAppointment> appointments;
        if (!reader.path_too_long() && reader.day_sheet(date, sheet)) appointments = sheet_appointments(sheet);
        // A path over the limit ends the command, as it ends the calendar.
        if (reader.path_too_long()) return finish(1);
        if (notes.empty() && appointments.empty()) continue;
        char heading[40];
        std::snprintf(heading, sizeof heading, "%s %04d-%02d-%02d", day_names[date.tm_wday], date.tm_year + 1900,
                      date.tm_mon + 1, date.tm_mday);
        out.line(heading);
        if (!notes.empty()) out.line("  " + notes);
        for (const SheetAppointment& a : appointments) out.line("  " + appointment_text(a, true));
    }
    return finish(reader.failures() > 0 ? 1 : 0);
}

}  // namespace tulvo
