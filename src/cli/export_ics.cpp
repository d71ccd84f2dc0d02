#include "cli/export_ics.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "calendar/appointment_time.h"
#include "calendar/cal_date.h"
#include "cli/exchange_series.h"
#include "cli/output.h"
#include "ical/ical_writer.h"
#include "store/data_reader.h"
#include "sync/export_id.h"

namespace tulvo {

int export_ics(const DataDir& dir, const CommandLine& line) {
    DataReader reader(dir);
    if (!open_data_directory(reader)) return 1;
    StoredFiles files;
    if (!reader.list(files)) return 1;
    const int from = line.from_given ? date_key(line.from) : 0;
    const int to = line.to_given ? date_key(line.to) : 99999999;
    const std::time_t now = std::time(nullptr);
    const std::string id = data_dir_export_id(dir);
    struct Event {
        int key;
        int line;  // 0 for the notes, which come first on their day
        std::string text;
    };
    std::vector<Event> events;
    // A repeating appointment goes out as one event with its rule, its
    // occurrences' lines not as events of their own.
    const SeriesExport series = export_series(dir, reader, from, to, id, now);
    for (const SeriesExport::Event& e : series.events) events.push_back({e.key, e.line, e.text});
    for (const CalDate& month : files.months) {
        if (date_key(month) + 30 < from || date_key(month) > to) continue;
        const MonthGrid* grid = reader.month(month, false);
        // A path over the limit ends the export before a byte of it is out.
        if (reader.path_too_long()) return 1;
        if (grid == nullptr) continue;
        const std::time_t revised = ical_stamp_time(reader.month_revised(month), now);
        CalDate date;
        for (int mday = 1; make_date(month.tm_year + 1900, month.tm_mon + 1, mday, date); ++mday) {
            const int key = date_key(date);
            if (key < from || key > to) continue;
            std::string text = day_note_text(*grid, mday);
            if (!text.empty()) events.push_back({key, 0, ical_note({date, std::move(text), revised, id})});
        }
    }
    for (const CalDate& day : files.days) {
        const int key = date_key(day);
        DaySheet sheet;
        if (key < from || key > to) continue;
        const bool read = reader.day_sheet(day, sheet);
        if (reader.path_too_long()) return 1;
        if (!read) continue;
        const std::time_t revised = ical_stamp_time(reader.day_revised(day), now);
        for (const SheetAppointment& a : sheet_appointments(sheet)) {
            if (series.claims(key, a.line)) continue;
            AppointmentTime t;
            const int hour = appointment_hour_24(sheet.lines[a.line], t);
            if (hour == no_time_of_day) {
                char name[32];
                appointment_file_name(day, name);
                // Not a failure to read: the line is there, only no event can be made of it.
                std::fprintf(stderr, "tulvo: %s line %d: no time of day; not exported\n",
                             reader.name_on_disk(name).c_str(), a.line + 1);
                continue;
            }
            events.push_back(
                {key, a.line, ical_appointment({day, a.line, hour, t.minute, t.flag, a.text, revised, id})});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.key != b.key ? a.key < b.key : a.line < b.line; });
    std::fputs(ical_begin(version_text()).c_str(), stdout);
    for (const Event& e : events) std::fwrite(e.text.data(), 1, e.text.size(), stdout);
    std::fputs(ical_end().c_str(), stdout);
    return finish(reader.failures() > 0 || series.failed ? 1 : 0);
}

}  // namespace tulvo
