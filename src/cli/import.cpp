#include "cli/import.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "calendar/appointment_time.h"
#include "calendar/cal_date.h"
#include "calendar/month_grid.h"
#include "cli/calendar_places.h"
#include "cli/output.h"
#include "ical/ical_reader.h"
#include "store/data_dir.h"
#include "store/data_file.h"
#include "store/day_sheet.h"
#include "store/file_stamp.h"
#include "store/merge.h"
#include "store/month_file.h"
#include "store/records_db.h"
#include "store/shared_save.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

// More than any calendar a phone or a mail client writes; a larger input is
// refused before it is parsed.
constexpr size_t max_input_bytes = size_t{64} << 20;

bool read_input(const std::string& name, std::string& text, std::string& error) {
    std::FILE* in = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (in == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, n);
        if (text.size() > max_input_bytes) break;
    }
    const bool failed = std::ferror(in) != 0;
    const int failure = errno;
    if (in != stdin) std::fclose(in);
    if (failed) {
        error = std::strerror(failure);
        return false;
    }
    if (text.size() > max_input_bytes) {
        error = "over " + std::to_string(max_input_bytes >> 20) + " MB: not read as a calendar";
        return false;
    }
    return true;
}

int month_key(const CalDate& date) { return (date.tm_year + 1900) * 100 + date.tm_mon + 1; }

struct Day {
    CalDate date;
    DaySheet sheet;
    DaySheetBase base;      // the sheet and its file as they were read
    bool own_file = false;  // read from the day's file, not made from the template
    bool changed = false;   // a line was set: a day made from the template is then written
};

struct Month {
    CalDate first;
    MonthGrid grid;
    MonthBase base;
};

struct Counts {
    int imported = 0, updated = 0, unchanged = 0, no_room = 0, outside = 0, not_events = 0;
};

class Importer {
public:
    explicit Importer(const DataDir& dir) : dir_(dir), batch_(dir.begin_batch()) {
        OpenedFile model = dir_.open_or_shipped(day_template_name, "rt");
        if (model) {
            read_day_sheet_from(*model, CalDate{}, template_);
            model->close();
            have_template_ = true;
        } else {
            std::memset(&template_, 0, sizeof template_);
        }
    }
    ~Importer() { dir_.end_batch(); }
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    bool failed() const { return failed_; }
    const Counts& counts() const { return counts_; }
    ImportRecords& records() { return records_; }
    const std::vector<std::pair<ImportKey, ImportRecord>>& changed_records() const { return changed_; }
    const std::vector<ImportKey>& removed_records() const { return removed_; }

    void occurrence(const IcalOccurrence& o) {
        const std::string text = summary_text(o.summary);
        ImportKey key{o.uid, o.recurrence, 0};
        // The same event twice in one file is two items, each with a record.
        std::string which = o.uid;
        which += '\n';
        which += o.recurrence;
        const int repeat = repeats_[std::move(which)]++;
        if (!o.all_day) {
            key.part = repeat * 100000;
            kind_changed_ = release_other_kind(key, RecordKind::appointment);
            appointment(key, o, text.substr(0, appointment_text_columns));
            return;
        }
        for (int i = 0; i < o.days; ++i) {
            key.part = repeat * 100000 + o.first_day + i;
            kind_changed_ = release_other_kind(key, RecordKind::notes);
            notes(key, add_days(o.date, i), text);
        }
    }

    // An event that became all-day, or that now has a time of day: what it
    // wrote as the other kind is taken back (unless the user edited it
    // since), and its record goes.
    bool release_other_kind(const ImportKey& key, RecordKind kind) {
        const auto found = records_.find(key);
        if (found == records_.end() || found->second.kind == kind) return false;
        const ImportRecord r = found->second;
        records_.erase(found);
        removed_.push_back(key);
        CalDate date;
        if (!date_of_key(r.day, date)) return true;
        if (r.kind == RecordKind::appointment) {
            Day* d = day(date);
            if (d != nullptr && content_hash(line_content(d->sheet.lines[r.place])) == r.written)
                clear_line(*d, r.place);
            return true;
        }
        Month* m = month(date);
        DayCell* cell = m != nullptr ? cell_of_day(m->grid, date.tm_mday) : nullptr;
        if (cell == nullptr || content_hash(note_lines_text(*cell, r.place)) != r.written) return true;
        for (int j = 1; j <= 3; ++j)
            if (r.place & (1 << j)) std::memset(cell->lines[j] + 1, ' ', note_columns);
        return true;
    }

    void skipped(const IcalSkipped& s, bool outside) {
        out_.line("skipped " + s.what + (outside ? " outside the window: " : ": ") + summary_text(s.summary));
        ++(outside ? counts_.outside : counts_.not_events);
    }

    // Every day and month changed, through the calendar's own saves, kept
    // in the batch; false, with every old file as it was, when any cannot
    // be written.  Another writer (a calendar, a sync, a script) may have
    // saved a file since it was read: the save merges its changes in, as
    // the calendar's own F3 does, and where both changed the same text,
    // theirs is kept, as a line the user edited always is.
    bool stage_files() {
        for (auto& [key, month] : months_) {
            if (std::memcmp(&month.grid, &month.base.grid, sizeof month.grid) == 0) continue;
            const SharedSave saved = save_month_shared(dir_, month.first, month.base, month.grid, keep_theirs_);
            if (saved.result != FileStatus::ok) return cannot_write(month_file_name(month.first), saved.result);
            if (saved.merged) say_merged(month_file_name(month.first));
        }
        for (Day& day : days_) {
            if (!day.changed || (day.own_file && std::memcmp(&day.sheet, &day.base.sheet, sizeof day.sheet) == 0))
                continue;
            const SharedSave saved = save_day_sheet_shared(dir_, day.date, day.base, day.sheet, keep_theirs_);
            if (saved.result != FileStatus::ok) return cannot_write(appointment_file_name(day.date), saved.result);
            if (saved.merged) say_merged(appointment_file_name(day.date));
        }
        return true;
    }

    // All the staged files made durable at once and put in place.
    bool commit_files() {
        if (const FileResult committed = dir_.commit_batch(); !committed) {
            std::fprintf(stderr, "tulvo: %s: the files cannot be written: %s; nothing imported\n",
                         dir_.display_path("").c_str(), committed.why().c_str());
            return false;
        }
        return true;
    }

    void discard_files() { batch_.discard(); }

private:
    void say_merged(const std::string& name) { std::printf("merged %s with changes saved meanwhile\n", name.c_str()); }

    bool cannot_write(const std::string& name, const FileResult& r) {
        const std::string what = r == FileStatus::path_too_long
                                     ? dir_.path_too_long_text(name.c_str())
                                     : dir_.display_path(name.c_str()) + ": cannot be written";
        std::fprintf(stderr, "tulvo: %s; nothing imported\n", what.c_str());
        return false;
    }

    // The day's sheet, read once: its own file, else the template.
    Day* day(const CalDate& date) {
        const int key = date_key(date);
        auto found = day_index_.find(key);
        if (found != day_index_.end()) return &days_[found->second];
        Day& d = days_.emplace_back();
        d.date = date;
        // A day without a file is the template, read once for all of them.
        std::string path;
        d.base.stamp = stamp_data_file(dir_, appointment_file_name(date).c_str());
        const DaySheetSource source = !have_template_ || dir_.find(appointment_file_name(date).c_str(), path)
                                          ? read_day_sheet(dir_, date, d.sheet)
                                          : DaySheetSource::day_template;
        if (source == DaySheetSource::day_template && have_template_) {
            d.sheet = template_;
            day_sheet_header(date, d.sheet.lines[0]);
        }
        if (source == DaySheetSource::path_too_long) {
            std::fprintf(stderr, "tulvo: %s\n", dir_.path_too_long_text(appointment_file_name(date).c_str()).c_str());
            failed_ = true;
            days_.pop_back();
            return nullptr;
        }
        if (source == DaySheetSource::none) {
            // Neither the day's file nor a template: a blank sheet, as the
            // calendar shows one.
            std::memset(&d.sheet, 0, sizeof d.sheet);
            day_sheet_header(date, d.sheet.lines[0]);
        }
        d.base.sheet = d.sheet;
        d.own_file = source == DaySheetSource::day_file;
        day_index_.emplace(key, days_.size() - 1);
        return &d;
    }

    Month* month(const CalDate& date) {
        const int key = month_key(date);
        auto found = months_.find(key);
        if (found != months_.end()) return &found->second;
        Month m;
        make_date(date.tm_year + 1900, date.tm_mon + 1, 1, m.first);
        m.base.stamp = stamp_data_file(dir_, month_file_name(m.first).c_str());
        const MonthSource source = read_month(dir_, m.first, m.grid);
        if (source == MonthSource::path_too_long) {
            std::fprintf(stderr, "tulvo: %s\n", dir_.path_too_long_text(month_file_name(m.first).c_str()).c_str());
            failed_ = true;
            return nullptr;
        }
        m.base.grid = m.grid;
        return &months_.emplace(key, m).first->second;
    }

    // ---- appointments ----

    static void set_line(Day& d, int i, const std::string& text) {
        std::snprintf(d.sheet.lines[i], sizeof d.sheet.lines[i], "%s", text.c_str());
        d.changed = true;
    }

    // The template's line without text: what a line that an import wrote
    // becomes when its event moves away.
    void clear_line(Day& d, int i) { set_line(d, i, cleared_line(have_template_ ? &template_ : nullptr, i)); }

    void appointment(const ImportKey& key, const IcalOccurrence& o, const std::string& text) {
        const auto found = records_.find(key);
        if (found != records_.end() && found->second.kind == RecordKind::appointment) {
            const SheetAppointment wanted{0, time_columns(o.hour, o.minute), o.flag, text};
            const ImportRecord& r = found->second;
            CalDate old_date;
            Day* old = date_of_key(r.day, old_date) ? day(old_date) : nullptr;
            if (old == nullptr) return;
            const char* current = old->sheet.lines[r.place];
            if (content_hash(line_content(current)) != r.written) {
                ++counts_.unchanged;
                out_.line("kept " + key_text(date_key(old_date)) + " line " + std::to_string(r.place + 1) +
                          ": edited in the calendar since it was imported; left as it is (" +
                          appointment_text(wanted, false) + ")");
                return;
            }
            if (r.day == date_key(o.date) &&
                line_content(current) ==
                    line_content(appointment_line(current, o.hour, o.minute, o.flag, text).c_str())) {
                ++counts_.unchanged;
                return;
            }
            // Moved or changed: the old line is given back, the event placed anew.
            const std::string before = current;
            clear_line(*old, r.place);
            if (!place_appointment(key, o, text, "updated ")) set_line(*old, r.place, before);
            return;
        }
        place_appointment(key, o, text, kind_changed_ ? "updated " : "imported ");
    }

    bool place_appointment(const ImportKey& key, const IcalOccurrence& o, const std::string& text, const char* verb) {
        Day* d = day(o.date);
        if (d == nullptr) return false;
        const SheetAppointment shown{0, time_columns(o.hour, o.minute), o.flag, text};
        const int chosen = free_appointment_line(d->sheet, o.hour, o.minute);
        if (chosen < 0) {
            ++counts_.no_room;
            out_.line("skipped " + key_text(date_key(o.date)) + " " + appointment_text(shown, false) +
                      ": the day is full");
            return false;
        }
        const std::string line = appointment_line(d->sheet.lines[chosen], o.hour, o.minute, o.flag, text);
        set_line(*d, chosen, line);
        record(key, {RecordKind::appointment, date_key(o.date), chosen, content_hash(line_content(line.c_str()))});
        ++(verb[0] == 'u' ? counts_.updated : counts_.imported);
        out_.line(verb + key_text(date_key(o.date)) + " " + appointment_text(shown, false));
        return true;
    }

    // ---- notes ----

    void notes(const ImportKey& key, const CalDate& date, const std::string& text) {
        const auto found = records_.find(key);
        if (found != records_.end() && found->second.kind == RecordKind::notes) {
            const ImportRecord& r = found->second;
            CalDate old_date;
            Month* old = date_of_key(r.day, old_date) ? month(old_date) : nullptr;
            if (old == nullptr) return;
            DayCell* cell = cell_of_day(old->grid, old_date.tm_mday);
            if (cell == nullptr || content_hash(note_lines_text(*cell, r.place)) != r.written) {
                ++counts_.unchanged;
                out_.line("kept " + key_text(date_key(old_date)) +
                          " notes: edited in the calendar since they were imported; "
                          "left as they are (" +
                          text + ")");
                return;
            }
            // Unchanged when its lines still begin the notes as they would be
            // cut now (a text cut short for want of room stays so).
            const std::string current = note_lines_text(*cell, r.place);
            std::string wanted;
            for (const std::string& piece : note_pieces(text)) wanted += piece + "|";
            if (r.day == date_key(date) && wanted.compare(0, current.size(), current) == 0) {
                ++counts_.unchanged;
                return;
            }
            DayCell before = *cell;
            for (int j = 1; j <= 3; ++j)
                if (r.place & (1 << j)) std::memset(cell->lines[j] + 1, ' ', note_columns);
            if (!place_notes(key, date, text, "updated ")) *cell = before;
            return;
        }
        place_notes(key, date, text, kind_changed_ ? "updated " : "imported ");
    }

    bool place_notes(const ImportKey& key, const CalDate& date, const std::string& text, const char* verb) {
        Month* m = month(date);
        if (m == nullptr) return false;
        DayCell* cell = cell_of_day(m->grid, date.tm_mday);
        const int mask = cell != nullptr ? place_note_pieces(*cell, note_pieces(text)) : 0;
        if (mask == 0) {
            ++counts_.no_room;
            out_.line("skipped " + key_text(date_key(date)) + " notes: " + text + ": no free note line");
            return false;
        }
        record(key, {RecordKind::notes, date_key(date), mask, content_hash(note_lines_text(*cell, mask))});
        ++(verb[0] == 'u' ? counts_.updated : counts_.imported);
        out_.line(verb + key_text(date_key(date)) + " notes: " + text);
        return true;
    }

    void record(const ImportKey& key, const ImportRecord& r) {
        records_[key] = r;
        changed_.emplace_back(key, r);
    }

    const DataDir& dir_;
    // Open from the first read: each directory is listed once (see SaveBatch).
    SaveBatch& batch_;
    // How every save of the batch settles a conflict, also one found at the
    // commit, when a file that another save replaced after it was staged is
    // saved again: so it lives as long as the batch.
    KeepAlways keep_theirs_{Keep::theirs};
    bool failed_ = false;
    bool have_template_ = false;
    DaySheet template_{};
    TextOut out_;
    Counts counts_;
    ImportRecords records_;
    std::vector<std::pair<ImportKey, ImportRecord>> changed_;  // in the order written; a key at most once
    std::vector<ImportKey> removed_;
    bool kind_changed_ = false;                     // the item being placed was of the other kind before
    std::unordered_map<std::string, int> repeats_;  // UID and occurrence: how often seen
    std::deque<Day> days_;                          // in the order first read; a deque keeps them in place
    std::unordered_map<int, size_t> day_index_;
    std::map<int, Month> months_;
};

IcalWindow window_of(const CommandLine& line) {
    IcalWindow w;
    if (line.from_given) w.from = date_key(line.from);
    if (line.to_given) w.to = date_key(line.to);
    // A rule that repeats for ever is taken from a year back to a year
    // ahead of today, unless the command line bounds it.
    const std::tm now = local_now();
    const std::chrono::year_month_day today{std::chrono::year{now.tm_year + 1900},
                                            std::chrono::month{static_cast<unsigned>(now.tm_mon + 1)},
                                            std::chrono::day{static_cast<unsigned>(now.tm_mday)}};
    auto key = [](std::chrono::year_month_day d) {
        if (!d.ok()) d = d.year() / d.month() / std::chrono::last;  // 29 February in a year without one
        return static_cast<int>(d.year()) * 10000 + static_cast<int>(static_cast<unsigned>(d.month())) * 100 +
               static_cast<int>(static_cast<unsigned>(d.day()));
    };
    w.recurring_from = line.from_given ? w.from : key(today - std::chrono::years{1});
    w.recurring_to = line.to_given ? w.to : key(today + std::chrono::years{1});
    if (w.recurring_to < w.recurring_from) w.recurring_to = w.recurring_from;
    return w;
}

}  // namespace

int import_ics(const DataDir& dir, const CommandLine& line) {
    const std::string shown = line.import_file == "-" ? "standard input" : line.import_file;
    std::string text, error;
    if (!read_input(line.import_file, text, error)) {
        std::fprintf(stderr, "tulvo: %s: %s\n", shown.c_str(), error.c_str());
        return 2;
    }
    const IcalRead read = read_ical(text, window_of(line));
    if (!read.ok) {
        std::fprintf(stderr, "tulvo: %s, %s; nothing imported\n", shown.c_str(), read.error.c_str());
        return 2;
    }
    std::string why;
    const std::string real_path = dir.real_path(&why);
    if (real_path.empty()) {
        std::fprintf(stderr, "tulvo: the data directory %s: %s\n", dir.display_path("").c_str(), why.c_str());
        return 1;
    }
    RecordsDb db;
    Importer importer(dir);
    if (!db.open(dir.state_dir(), real_path, !line.dry_run) || !db.load(importer.records())) {
        std::fprintf(stderr, "tulvo: the import records %s; nothing imported\n", db.error().c_str());
        return 1;
    }
    for (const IcalOccurrence& o : read.occurrences) {
        importer.occurrence(o);
        if (importer.failed()) {
            std::fprintf(stderr, "tulvo: nothing imported\n");
            return 1;
        }
    }
    for (const IcalSkipped& s : read.skipped) importer.skipped(s, false);
    for (const IcalSkipped& s : read.outside) importer.skipped(s, true);

    bool written = true;
    if (!line.dry_run) {
        // The records go into the database while the files are written,
        // each on a thread of its own; then the files are put in place, and
        // only then are the records kept: records of files that were never
        // written would take the user's later lines for imported ones.
        bool recorded = true;
        {
            std::jthread records([&] {
                for (const ImportKey& key : importer.removed_records())
                    if (!db.remove(key)) {
                        recorded = false;
                        return;
                    }
                for (const auto& [key, record] : importer.changed_records())
                    if (!db.put(key, record)) {
                        recorded = false;
                        return;
                    }
            });
            written = importer.stage_files();
        }
        if (!recorded) {
            std::fprintf(stderr, "tulvo: the import records %s; nothing imported\n", db.error().c_str());
            importer.discard_files();
            written = false;
        }
        if (written) written = importer.commit_files();
        if (written && !db.commit()) {
            std::fprintf(stderr, "tulvo: the import records %s\n", db.error().c_str());
            written = false;
        }
        if (!written) db.rollback();
    }
    const Counts& c = importer.counts();
    const int skipped = c.no_room + c.outside + c.not_events;
    std::printf(
        "imported %d, updated %d, unchanged %d, skipped %d (no room %d, outside the window %d, not events %d)\n",
        written ? c.imported : 0, written ? c.updated : 0, c.unchanged, skipped, c.no_room, c.outside, c.not_events);
    if (line.dry_run) std::printf("dry run: nothing written\n");
    return finish(!written || c.no_room > 0 ? 1 : 0);
}

}  // namespace tulvo
