#include "cli/export_ics.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "calendar/appointment_time.h"
#include "calendar/cal_date.h"
#include "cli/exchange_series.h"
#include "cli/output.h"
#include "ical/ical_patch.h"
#include "ical/ical_reader.h"
#include "ical/ical_writer.h"
#include "store/calendar_places.h"
#include "store/data_reader.h"
#include "store/fnv_hash.h"
#include "sync/export_id.h"
#include "sync/records_db.h"
#include "sync/vdir.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

// An event from elsewhere whose lines the import placed, with its text as
// it came and its occurrences as that text gives them.
struct Item {
    std::string joined;                                 // ical_join_item's
    std::map<std::string, IcalOccurrence> occurrences;  // by recurrence
    // The records of its lines in the range exported, by occurrence, each
    // with its part.
    std::map<std::string, std::vector<std::pair<int, ImportRecord>>> parts;
};

// What the import wrote of an event's summary on an appointment line.
std::string fitted_line_text(const std::string& summary) {
    std::string text = fit_words(summary_text(summary), appointment_text_columns).kept;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The items whose text the records keep, with the records of their lines
// in [from, to]: the import's, and the sync's single events, whose text is
// their vdir file.  Without a database, or one that cannot be read (said),
// none: every line is exported as the calendar's own.
std::map<std::string, Item> owned_items(const DataDir& dir, int from, int to) {
    std::map<std::string, Item> items;
    std::string why;
    const std::string real_path = dir.real_path(&why);
    // Without a state directory no import kept records.
    if (real_path.empty() || dir.state_dir().empty()) return items;
    RecordsDb db;
    ImportRecords records;
    ItemTexts kept;
    std::vector<RecordsDb::SyncedItem> synced;
    if (!db.open(dir.state_dir(), real_path, false) || !db.load(records) || !db.load_items(kept) ||
        !db.load_all_sync(synced)) {
        std::fprintf(stderr, "tulvo: the import records %s; imported events are exported as the calendar's own\n",
                     db.error().c_str());
        return items;
    }
    std::map<std::string, std::vector<std::string>> texts;
    for (const auto& [key, record] : records) {
        if (key.part >= repeat_part || record.day < from || record.day > to || kept.count(key.uid) == 0) continue;
        items[key.uid].parts[key.recurrence].emplace_back(key.part, record);
    }
    for (const auto& [uid, item] : items)
        for (const ItemText& t : kept.at(uid)) texts[uid].push_back(t.text);
    // What the sync placed, piece by piece, from its vdir file (read once
    // for all the pieces of its item); an item the import keeps is the
    // import's.
    std::set<std::string> imported;
    for (const auto& [uid, item] : items) imported.insert(uid);
    std::set<std::string> unreadable;
    for (const RecordsDb::SyncedItem& s : synced) {
        const SyncRecord& r = s.record;
        const ImportKey piece = sync_key_parts(s.key);
        // The day's own notes (place 0) are no lines of the item's own.
        if (r.day < from || r.day > to || imported.count(piece.uid) != 0 || unreadable.count(piece.uid) != 0 ||
            (r.kind == RecordKind::notes && r.place == 0))
            continue;
        if (texts.count(piece.uid) == 0) {
            std::string bytes, error;
            if (!read_vdir_file(s.vdir, r.file, bytes, error)) {
                unreadable.insert(piece.uid);
                continue;
            }
            texts[piece.uid].push_back(std::move(bytes));
        }
        items[piece.uid].parts[piece.recurrence].emplace_back(piece.part,
                                                              ImportRecord{r.kind, r.day, r.place, r.calendar_hash});
    }
    for (auto at = items.begin(); at != items.end();) {
        Item& item = at->second;
        item.joined = ical_join_item(texts[at->first]);
        int first = 99999999, last = 0;
        for (auto& [recurrence, records_of] : item.parts) {
            std::sort(records_of.begin(), records_of.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [part, r] : records_of) {
                first = std::min(first, r.day);
                last = std::max(last, r.day);
            }
        }
        // The event's occurrences on the days its lines lie on, a day more
        // on either side (an all-day event begun earlier is cut to them).
        IcalWindow window;
        CalDate day;
        window.from = window.recurring_from = date_of_key(first, day) ? date_key(add_days(day, -1)) : first;
        window.to = window.recurring_to = date_of_key(last, day) ? date_key(add_days(day, 1)) : last;
        IcalRead read = read_ical(item.joined, window);
        for (IcalOccurrence& o : read.occurrences) item.occurrences.emplace(o.recurrence, std::move(o));
        // Lines whose occurrence the text no longer gives are the calendar's own.
        for (auto part = item.parts.begin(); part != item.parts.end();)
            part = item.occurrences.count(part->first) != 0 ? std::next(part) : item.parts.erase(part);
        at = item.joined.empty() || !read.ok || item.parts.empty() ? items.erase(at) : std::next(at);
    }
    return items;
}

// What the calendar holds of the lines an occurrence of an item owns.
struct Held {
    std::map<int, DaySheet> sheets;  // by day, the days with a line an item owns
    std::map<int, DayCell> cells;    // by day, the days with notes an item owns
    // Days whose file could not be read (reported): their items' lines are
    // taken as they were, never as cleared.
    std::set<int> unread;
};

// An appointment occurrence as its line stands against the event.
ItemOccurrence timed_occurrence(const IcalOccurrence& o, const ImportRecord& r, const Held& held) {
    ItemOccurrence out;
    out.recurrence = o.recurrence;
    const auto sheet = held.sheets.find(r.day);
    if (held.unread.count(r.day) != 0) return out;
    if (sheet == held.sheets.end() || line_has_no_text(sheet->second.lines[r.place])) {
        out.state = ItemOccurrence::State::cleared;
        return out;
    }
    const char* line = sheet->second.lines[r.place];
    if (content_hash(line_content(line)) == r.written) return out;
    AppointmentTime t;
    int hour = appointment_hour_24(line, t);
    int minute = t.minute;
    if (hour == no_time_of_day) {
        hour = o.hour;
        minute = o.minute;
    }
    const std::string text = sheet_appointment(sheet->second, r.place).text;
    EventFields& f = out.fields;
    f.all_day = false;
    date_of_key(r.day, f.date);
    f.hour = hour;
    f.minute = minute;
    f.flag = alarm_flag(t.flag);
    f.summary = utf8_from_cp437(text);
    out.changes.start = r.day != date_key(o.date) || hour != o.hour || minute != o.minute;
    out.changes.summary = text != fitted_line_text(o.summary);
    out.changes.alarm = alarm_of(f.flag) != alarm_of(o.flag);
    if (out.changes.start || out.changes.summary || out.changes.alarm) out.state = ItemOccurrence::State::changed;
    return out;
}

// An all-day occurrence as its days' notes stand: unchanged while every day
// holds what the import wrote, cleared when every day is blank, its summary
// the first day's text when that changed.  The text another day was given
// instead goes into `other_notes`, as that day's own.
ItemOccurrence notes_occurrence(const IcalOccurrence& o, const std::vector<std::pair<int, ImportRecord>>& parts,
                                const Held& held, std::map<int, std::string>& other_notes) {
    ItemOccurrence out;
    out.recurrence = o.recurrence;
    bool all_held = true, all_blank = true;
    std::string first_text;
    bool first_changed = false;
    for (const auto& [part, r] : parts)
        if (held.unread.count(r.day) != 0) return out;
    for (size_t i = 0; i < parts.size(); ++i) {
        const ImportRecord& r = parts[i].second;
        const auto cell = held.cells.find(r.day);
        const std::string text = cell != held.cells.end() ? cell_note_text(cell->second, r.place) : "";
        const bool holds =
            cell != held.cells.end() && content_hash(note_lines_text(cell->second, r.place)) == r.written;
        all_held = all_held && holds;
        all_blank = all_blank && text.empty();
        if (i == 0) {
            first_text = text;
            first_changed = !holds && !text.empty();
        } else if (!holds && !text.empty()) {
            other_notes[r.day] = text;
        }
    }
    if (all_held) return out;
    if (all_blank) {
        out.state = ItemOccurrence::State::cleared;
        return out;
    }
    if (first_changed) rename_days_occurrence(out, o.date, summary_text(o.summary), first_text);
    return out;
}

}  // namespace

int export_ics(const DataDir& dir, const CommandLine& line) {
    DataReader reader(dir);
    if (!open_data_directory(reader)) return 1;
    StoredFiles files;
    if (!reader.list(files)) return 1;
    const int from = line.from_given ? date_key(line.from) : 0;
    const int to = line.to_given ? date_key(line.to) : 99999999;
    const std::time_t now = std::time(nullptr);
    const std::string id = data_dir_export_id(dir);
    // The lines that came from an event elsewhere (imported or synced) are
    // written back as that event, once, with all the calendar cannot show.
    const std::map<std::string, Item> items = owned_items(dir, from, to);
    std::map<int, unsigned> owned_lines;  // by day: bit i for sheet line i
    std::map<int, int> owned_notes;       // by day: a mask of note lines
    for (const auto& [uid, item] : items)
        for (const auto& [recurrence, parts] : item.parts)
            for (const auto& [part, r] : parts) {
                if (r.kind == RecordKind::appointment)
                    owned_lines[r.day] |= 1u << r.place;
                else
                    owned_notes[r.day] |= r.place;
            }
    Held held;
    struct Event {
        int key;
        int line;  // 0 for the notes, which come first on their day
        std::string text;
    };
    std::vector<Event> events;
    std::map<int, std::time_t> notes_revised;
    // A repeating appointment goes out as one event with its rule, its
    // occurrences' lines not as events of their own.
    const SeriesExport series = export_series(dir, reader, from, to, id, now);
    for (const SeriesExport::Event& e : series.events) events.push_back({e.key, e.line, e.text});
    for (const CalDate& month : files.months) {
        if (date_key(month) + 30 < from || date_key(month) > to) continue;
        const MonthGrid* grid = reader.month(month, false);
        // A path over the limit ends the export before a byte of it is out.
        if (reader.path_too_long()) return 1;
        if (grid == nullptr) {
            for (const auto& [key, mask] : owned_notes)
                if (key / 100 == date_key(month) / 100) held.unread.insert(key);
            continue;
        }
        const std::time_t revised = ical_stamp_time(reader.month_revised(month), now);
        CalDate date;
        for (int mday = 1; make_date(month.tm_year + 1900, month.tm_mon + 1, mday, date); ++mday) {
            const int key = date_key(date);
            if (key < from || key > to) continue;
            const auto owned = owned_notes.find(key);
            if (owned == owned_notes.end()) {
                std::string text = day_note_text(*grid, mday);
                if (!text.empty()) events.push_back({key, 0, ical_note({date, std::move(text), revised, id})});
                continue;
            }
            for (const DayCell& cell : grid->cells) {
                if (cell_day_number(cell) != mday) continue;
                held.cells[key] = cell;
                notes_revised[key] = revised;
                std::string text = cell_note_text(cell, all_note_lines & ~owned->second);
                if (!text.empty()) events.push_back({key, 0, ical_note({date, std::move(text), revised, id})});
                break;
            }
        }
    }
    for (const CalDate& day : files.days) {
        const int key = date_key(day);
        DaySheet sheet;
        if (key < from || key > to) continue;
        const bool read = reader.day_sheet(day, sheet);
        if (reader.path_too_long()) return 1;
        if (!read) {
            held.unread.insert(key);
            continue;
        }
        const std::time_t revised = ical_stamp_time(reader.day_revised(day), now);
        const auto owned = owned_lines.find(key);
        const unsigned owned_here = owned != owned_lines.end() ? owned->second : 0;
        if (owned_here != 0) held.sheets[key] = sheet;
        for (const SheetAppointment& a : sheet_appointments(sheet)) {
            if ((owned_here & (1u << a.line)) != 0 || series.claims(key, a.line)) continue;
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
    std::map<std::string, std::string> zones;  // by TZID, for every item written
    for (const auto& [uid, item] : items) {
        std::vector<ItemOccurrence> occurrences;
        std::map<int, std::string> other_notes;
        int first_key = 99999999, first_line = 0;
        for (const auto& [recurrence, parts] : item.parts) {
            const IcalOccurrence& o = item.occurrences.at(recurrence);
            occurrences.push_back(o.all_day ? notes_occurrence(o, parts, held, other_notes)
                                            : timed_occurrence(o, parts.front().second, held));
            const ImportRecord& r = parts.front().second;
            if (r.day < first_key) {
                first_key = r.day;
                first_line = r.kind == RecordKind::appointment ? r.place : 0;
            }
        }
        ItemExport out = ical_export_item(item.joined, occurrences, now);
        for (auto& [tzid, text] : out.zones) zones.emplace(tzid, std::move(text));
        if (!out.events.empty()) events.push_back({first_key, first_line, std::move(out.events)});
        for (auto& [key, text] : other_notes) {
            CalDate date;
            if (date_of_key(key, date))
                events.push_back({key, 0, ical_note({date, std::move(text), notes_revised[key], id})});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.key != b.key ? a.key < b.key : a.line < b.line; });
    std::fputs(ical_begin(version_text()).c_str(), stdout);
    for (const auto& [tzid, text] : zones) std::fwrite(text.data(), 1, text.size(), stdout);
    for (const Event& e : events) std::fwrite(e.text.data(), 1, e.text.size(), stdout);
    std::fputs(ical_end().c_str(), stdout);
    return finish(reader.failures() > 0 || series.failed ? 1 : 0);
}

}  // namespace tulvo
