#include "sync/series_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "calendar/appointment_time.h"
#include "calendar/cal_date.h"
#include "ical/ical_series.h"
#include "store/repeat_file.h"

namespace tulvo {

namespace {

// When the series file was last written: the DTSTAMP of every series.
std::time_t file_revised(const DataDir& dir, DataReader& reader, std::time_t now) {
    std::string path;
    struct stat st;
    if (!dir.file_path(reader.name_on_disk(repeat_file_name).c_str(), path) || ::stat(path.c_str(), &st) != 0)
        return now;
    return ical_stamp_time(st.st_mtime, now);
}

bool at_series_time(const Series& s, const char* line) {
    AppointmentTime t;
    const int hour = appointment_hour_24(line, t);
    return hour != no_time_of_day && hour == s.hour && t.minute == s.minute;
}

// The sheet line of day `key` that stands for the series: the one that
// holds it, else (an edited occurrence) the first at its time with other
// text; -1 for none.  `state` is what the day holds.
int line_of_occurrence(const Series& s, int key, const DaySheet& sheet, Occurrence& state) {
    for (int i = first_appointment_line; i < day_sheet_lines; ++i)
        if (line_holds_series(s, key, sheet.lines[i])) {
            state = Occurrence::kept;
            return i;
        }
    for (int i = first_appointment_line; i < day_sheet_lines; ++i)
        if (at_series_time(s, sheet.lines[i]) && !sheet_appointment(sheet, i).text.empty()) {
            state = Occurrence::edited;
            return i;
        }
    state = Occurrence::cleared;
    return -1;
}

bool in_range(const Series& s, int from, int to) {
    const int last = std::max(s.written, s.first);
    if (s.first >= from && s.first <= to) return true;
    return !repeat_days(s.rule, s.first, s.until, from, std::min(to, last)).empty();
}

}  // namespace

bool SeriesExport::claims(int key, int line) const {
    return std::binary_search(claimed.begin(), claimed.end(), key * 100 + line);
}

SeriesExport export_series(const DataDir& dir, DataReader& reader, int from, int to, const std::string& id,
                           std::time_t now) {
    SeriesExport out;
    const RepeatFile file = read_repeat_file(dir);
    if (!file.result) {
        // A directory whose paths leave no room for the name holds no series.
        if (file.result.path_too_long()) return out;
        std::fprintf(stderr, "tulvo: %s\n", file.result.why().c_str());
        out.failed = true;
        return out;
    }
    for (const std::string& problem : file.problems) std::fprintf(stderr, "tulvo: %s; not exported\n", problem.c_str());
    const std::time_t revised = file_revised(dir, reader, now);
    for (const RepeatLine& entry : file.lines) {
        if (!entry.is_series || !in_range(entry.series, from, to)) continue;
        const Series& s = entry.series;
        std::vector<SeriesDay> days = series_days(dir, s);
        // Its first day is an occurrence in any calendar (a series of
        // weekdays made on a Saturday starts on that Saturday), whether
        // the rule falls on it or not.
        if (days.empty() || days.front().day != s.first) days.insert(days.begin(), {s.first, Occurrence::cleared});
        CalDate first;
        date_of_key(s.first, first);
        SeriesEvent series{{first, 0, s.hour, s.minute, s.flag, s.text, revised, id, s.uid}, s.rule, s.until, {}};
        std::vector<SeriesExport::Event> overrides;
        for (SeriesDay day : days) {
            CalDate date;
            DaySheet sheet;
            int line = -1;
            if (day.state != Occurrence::missed && date_of_key(day.day, date) && reader.day_sheet(date, sheet))
                line = line_of_occurrence(s, day.day, sheet, day.state);
            else if (day.state != Occurrence::missed)
                day.state = Occurrence::cleared;
            if (line >= 0) out.claimed.push_back(day.day * 100 + line);
            if (day.state == Occurrence::edited) {
                AppointmentTime t;
                const int hour = appointment_hour_24(sheet.lines[line], t);
                const SheetAppointment now_held = sheet_appointment(sheet, line);
                const AppointmentEvent held{date,
                                            line,
                                            hour,
                                            t.minute,
                                            now_held.flag,
                                            now_held.text,
                                            ical_stamp_time(reader.day_revised(date), now),
                                            id,
                                            s.uid};
                overrides.push_back({day.day, line, ical_series_override(held, day.day, s.hour, s.minute)});
            } else if (day.state != Occurrence::kept) {
                series.excluded.push_back(day.day);
            }
        }
        out.events.push_back({s.first, -1, ical_series(series)});
        for (SeriesExport::Event& e : overrides) out.events.push_back(std::move(e));
    }
    std::sort(out.claimed.begin(), out.claimed.end());
    return out;
}

}  // namespace tulvo
