#include "sync/import_engine.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calendar/cal_date.h"
#include "calendar/month_grid.h"
#include "store/data_dir.h"
#include "store/data_reader.h"
#include "store/day_sheet.h"
#include "sync/calendar_places.h"

namespace tulvo {

namespace {

// The items of one iCalendar file placed into the working copy against the
// records of earlier imports: what to write, what to keep, what to record.
class Importer {
public:
    Importer(WorkingCopy& files, Report& report) : files_(files), report_(report) {}

    bool failed() const { return files_.path_failed(); }
    const ImportCounts& counts() const { return counts_; }
    ImportRecords& records() { return records_; }
    const std::vector<std::pair<ImportKey, ImportRecord>>& changed_records() const { return changed_; }
    const std::vector<ImportKey>& removed_records() const { return removed_; }
    // Per day, the lines that moved to make room: line at first now at second.
    const std::map<int, std::map<int, int>>& moved_lines() const { return moved_; }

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
            appointment(key, o, text);
            return;
        }
        for (int i = 0; i < o.days; ++i) {
            key.part = repeat * 100000 + o.first_day + i;
            kind_changed_ = release_other_kind(key, RecordKind::notes);
            notes(key, add_days(o.date, i), text);
        }
    }

    void skipped(const IcalSkipped& s, bool outside) {
        report_.kept("skipped " + s.what + (outside ? " outside the window: " : ": ") + summary_text(s.summary));
        ++(outside ? counts_.outside : counts_.not_events);
    }

    // Every day and month changed, through the calendar's own saves, kept
    // in the batch; false, with every old file as it was, when any cannot
    // be written.  Another writer (a calendar, a sync, a script) may have
    // saved a file since it was read: the save merges its changes in, as
    // the calendar's own F3 does, and where both changed the same text,
    // theirs is kept, as a line the user edited always is.
    bool stage_files() {
        return files_.stage(Keep::theirs, [&](const StagedFile& f) {
            if (f.save.result != FileStatus::ok) {
                const std::string what = f.save.result == FileStatus::path_too_long
                                             ? files_.path_too_long(f.name)
                                             : files_.path(f.name) + ": cannot be written";
                report_.failed(what + "; nothing imported");
                return false;
            }
            if (f.save.merged) report_.done("merged " + f.name + " with changes saved meanwhile");
            return true;
        });
    }

    // All the staged files made durable at once and put in place.
    bool commit_files() {
        if (!files_.commit()) {
            report_.failed(files_.path("") + ": the files cannot be written: " + files_.error() + "; nothing imported");
            return false;
        }
        return true;
    }

    void discard_files() { files_.discard(); }

private:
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
            WorkingDay* d = files_.day(r.day);
            if (d != nullptr && content_hash(line_content(d->sheet.lines[r.place])) == r.written)
                files_.clear_line(*d, r.place);
            return true;
        }
        DayCell* cell = files_.cell(r.day);
        if (cell == nullptr || content_hash(note_lines_text(*cell, r.place)) != r.written) return true;
        WorkingCopy::clear_notes(*cell, r.place);
        return true;
    }

    // ---- appointments ----

    void appointment(const ImportKey& key, const IcalOccurrence& o, const std::string& whole) {
        const std::string text = fit_words(whole, appointment_text_columns).kept;
        const auto found = records_.find(key);
        if (found != records_.end() && found->second.kind == RecordKind::appointment) {
            const ImportRecord& r = found->second;
            CalDate old_date;
            WorkingDay* old = date_of_key(r.day, old_date) ? files_.day(r.day) : nullptr;
            if (old == nullptr) return;
            const char* current = old->sheet.lines[r.place];
            if (content_hash(line_content(current)) != r.written) {
                ++counts_.unchanged;
                report_.kept("kept " + key_text(date_key(old_date)) + " line " + std::to_string(r.place + 1) +
                             ": edited in the calendar since it was imported; left as it is (" + line_words(current) +
                             ")");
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
            files_.clear_line(*old, r.place);
            const int place = r.place;
            if (!place_appointment(key, o, whole, "updated ")) WorkingCopy::set_line(*old, place, before);
            return;
        }
        place_appointment(key, o, whole, kind_changed_ ? "updated " : "imported ");
    }

    bool place_appointment(const ImportKey& key, const IcalOccurrence& o, const std::string& whole, const char* verb) {
        const int day = date_key(o.date);
        WorkingDay* d = files_.day(day);
        if (d == nullptr) return false;
        const FittedText fit = fit_words(whole, appointment_text_columns);
        const std::string shown = appointment_words(o.hour, o.minute, o.flag, fit.kept);
        const LinePlace place = put_appointment(d->sheet, o.hour, o.minute, o.flag, fit.kept);
        if (place.line < 0) {
            ++counts_.no_room;
            report_.kept("skipped " + key_text(day) + " " + shown + ": the day is full");
            return false;
        }
        if (place.from != place.line) follow_moved_line(day, place.from, place.line);
        const std::string line = d->sheet.lines[place.line];
        record(key, {RecordKind::appointment, day, place.line, content_hash(line_content(line.c_str()))});
        ++(verb[0] == 'u' ? counts_.updated : counts_.imported);
        report_.done(verb + key_text(day) + " " + shown);
        if (!fit.cut.empty()) {
            ++counts_.cut;
            report_.kept(cut_words(key_text(day) + " " + time_words(o.hour, o.minute), whole, fit.kept, fit.cut));
        }
        return true;
    }

    // A free line moved to make room: the records of the day's lines follow
    // theirs, in memory now and in the database with the rest.
    void follow_moved_line(int day, int from, int to) {
        for (auto& [key, r] : records_) {
            if (r.kind != RecordKind::appointment || r.day != day) continue;
            const int now = moved_line(r.place, from, to);
            if (now == r.place) continue;
            r.place = now;
            for (auto& [changed_key, changed] : changed_)
                if (changed_key == key) changed.place = now;
        }
        std::map<int, int>& moved = moved_[day];
        std::map<int, int> next;
        for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
            const auto was = moved.find(i);
            const int now = moved_line(was != moved.end() ? was->second : i, from, to);
            if (now != i) next[i] = now;
        }
        moved = next;
    }

    // ---- notes ----

    void notes(const ImportKey& key, const CalDate& date, const std::string& text) {
        const auto found = records_.find(key);
        if (found != records_.end() && found->second.kind == RecordKind::notes) {
            const ImportRecord& r = found->second;
            CalDate old_date;
            if (!date_of_key(r.day, old_date) || files_.month(r.day) == nullptr) return;
            DayCell* cell = files_.cell(r.day);
            if (cell == nullptr || content_hash(note_lines_text(*cell, r.place)) != r.written) {
                ++counts_.unchanged;
                report_.kept("kept " + key_text(date_key(old_date)) +
                             " notes: edited in the calendar since they were imported; "
                             "left as they are (" +
                             held_notes(cell, r.place) + ")");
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
            const DayCell before = *cell;
            WorkingCopy::clear_notes(*cell, r.place);
            if (!place_notes(key, date, text, "updated ")) *cell = before;
            return;
        }
        place_notes(key, date, text, kind_changed_ ? "updated " : "imported ");
    }

    bool place_notes(const ImportKey& key, const CalDate& date, const std::string& text, const char* verb) {
        const int day = date_key(date);
        if (files_.month(day) == nullptr) return false;
        DayCell* cell = files_.cell(day);
        const std::vector<std::string> pieces = note_pieces(text);
        const int mask = cell != nullptr ? place_note_pieces(*cell, pieces) : 0;
        if (mask == 0) {
            ++counts_.no_room;
            report_.kept("skipped " + key_text(date_key(date)) + " notes: " + text + ": no free note line");
            return false;
        }
        record(key, {RecordKind::notes, day, mask, content_hash(note_lines_text(*cell, mask))});
        ++(verb[0] == 'u' ? counts_.updated : counts_.imported);
        const std::string kept = cell_note_text(*cell, mask);
        report_.done(verb + key_text(date_key(date)) + " notes: " + kept);
        const std::string cut = note_rest(text, static_cast<size_t>(std::popcount(static_cast<unsigned>(mask))));
        if (!cut.empty()) {
            ++counts_.cut;
            report_.kept(cut_words(key_text(day) + " notes", text, kept, cut));
        }
        return true;
    }

    static std::string held_notes(const DayCell* cell, int mask) {
        const std::string text = cell != nullptr ? cell_note_text(*cell, mask) : "";
        return text.empty() ? "blank" : text;
    }

    void record(const ImportKey& key, const ImportRecord& r) {
        records_[key] = r;
        changed_.emplace_back(key, r);
    }

    WorkingCopy& files_;
    Report& report_;
    ImportCounts counts_;
    ImportRecords records_;
    std::vector<std::pair<ImportKey, ImportRecord>> changed_;  // in the order written; a key at most once
    std::vector<ImportKey> removed_;
    std::map<int, std::map<int, int>> moved_;       // per day: a line as read -> where it stands now
    bool kind_changed_ = false;                     // the item being placed was of the other kind before
    std::unordered_map<std::string, int> repeats_;  // UID and occurrence: how often seen
};

}  // namespace

ImportEngine::ImportEngine(const DataDir& dir, Report& report)
    : dir_(dir), report_(report), real_path_(resolve_data_dir(dir, report)) {
    if (!real_path_.empty()) files_.emplace(dir, report);
}

ImportResult ImportEngine::run(const IcalRead& read, bool dry_run) {
    ImportResult result;
    if (!files_) {
        result.stopped = true;
        return result;
    }
    Importer importer(*files_, report_);
    if (!db_.open(dir_.state_dir(), real_path_, !dry_run) || !db_.load(importer.records())) {
        report_.failed("the import records " + db_.error() + "; nothing imported");
        result.stopped = true;
        return result;
    }
    for (const IcalOccurrence& o : read.occurrences) {
        importer.occurrence(o);
        if (importer.failed()) {
            report_.failed("nothing imported");
            result.stopped = true;
            return result;
        }
    }
    for (const IcalSkipped& s : read.skipped) importer.skipped(s, false);
    for (const IcalSkipped& s : read.outside) importer.skipped(s, true);

    bool written = true;
    if (!dry_run) {
        // The records go into the database while the files are written,
        // each on a thread of its own; then the files are put in place, and
        // only then are the records kept: records of files that were never
        // written would take the user's later lines for imported ones.
        bool recorded = true;
        {
            std::jthread records([&] {
                for (const auto& [day, moved] : importer.moved_lines())
                    if (!db_.move_lines(day, moved)) {
                        recorded = false;
                        return;
                    }
                for (const ImportKey& key : importer.removed_records())
                    if (!db_.remove(key)) {
                        recorded = false;
                        return;
                    }
                for (const auto& [key, record] : importer.changed_records())
                    if (!db_.put(key, record)) {
                        recorded = false;
                        return;
                    }
            });
            written = importer.stage_files();
        }
        if (!recorded) {
            report_.failed("the import records " + db_.error() + "; nothing imported");
            importer.discard_files();
            written = false;
        }
        if (written) written = importer.commit_files();
        if (written && !db_.commit()) {
            report_.failed("the import records " + db_.error());
            written = false;
        }
        if (!written) db_.rollback();
    }
    result.counts = importer.counts();
    result.write_failed = !written;
    return result;
}

}  // namespace tulvo
