#include "sync/import_engine.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calendar/appointment_time.h"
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

    // The rows of intent of a run that never finished (killed, or failed
    // after it wrote them), settled by what the files hold now: a key's new
    // record when its line holds what that run wrote, else its record as it
    // was (none when its line was given back and the new one never came,
    // so that the item is placed anew); a line that run meant to clear and
    // that still holds what it held, unless it is the key's line now, is
    // cleared by this run.  Then every record's lines are claimed: no
    // item is linked to a line another one owns.
    void settle(const std::vector<PendingRow>& rows) {
        struct Intent {
            const PendingRow* change = nullptr;  // a record or a removal
            std::vector<const PendingRow*> clears;
        };
        std::unordered_map<ImportKey, Intent, ImportKeyHash> by_key;
        std::vector<ImportKey> order;
        for (const PendingRow& row : rows) {
            auto [at, added] = by_key.try_emplace(row.key);
            if (added) order.push_back(row.key);
            if (row.role == PendingRow::Role::clear)
                at->second.clears.push_back(&row);
            else
                at->second.change = &row;
        }
        for (const ImportKey& key : order) {
            const Intent& intent = by_key.at(key);
            const auto found = records_.find(key);
            const std::optional<ImportRecord> before =
                found != records_.end() ? std::optional<ImportRecord>(found->second) : std::nullopt;
            std::optional<ImportRecord> now = before;
            if (intent.change != nullptr) {
                const PendingRow& change = *intent.change;
                if (change.role == PendingRow::Role::record && holds(change.record)) {
                    now = change.record;
                } else if (change.role == PendingRow::Role::removal) {
                    // Undone only where the line it was to clear still holds it.
                    bool undone = false;
                    for (const PendingRow* c : intent.clears)
                        undone = undone || (before && same_place(c->record, *before) && holds(c->record));
                    if (!undone) now.reset();
                } else if (before && blank(*before)) {
                    now.reset();
                }
            }
            for (const PendingRow* c : intent.clears)
                if (holds(c->record) && !(now && same_place(c->record, *now))) {
                    clear(c->record);
                    clears_.push_back(*c);
                }
            if (now) {
                if (!before || !same_place(*now, *before) || now->written != before->written) {
                    records_[key] = *now;
                    settled_.emplace_back(key, now);
                }
            } else if (before) {
                records_.erase(key);
                settled_.emplace_back(key, std::nullopt);
            }
        }
        for (const auto& [key, r] : records_) claim(r);
    }
    const std::vector<std::pair<ImportKey, std::optional<ImportRecord>>>& settled() const { return settled_; }

    // What this run will have written once its files are in place: every
    // key's new record or its removal, and each line it clears.
    std::vector<PendingRow> intent() const {
        std::vector<PendingRow> rows = changes_;
        rows.insert(rows.end(), clears_.begin(), clears_.end());
        return rows;
    }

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
                const std::string& why = f.save.result.why();
                const std::string what = f.save.result == FileStatus::path_too_long
                                             ? files_.dir().path_too_long_text(f.name.c_str())
                                             : files_.dir().display_path(f.name.c_str()) + ": cannot be written" +
                                                   (why.empty() ? "" : ": " + why);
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
            report_.failed(files_.dir().display_path("") + ": the files cannot be written: " + files_.error() +
                           "; nothing imported");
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
        change(key, PendingRow::Role::removal, {});
        CalDate date;
        if (!date_of_key(r.day, date)) return true;
        if (holds(r)) {
            clear(r);
            clears_.push_back({key, PendingRow::Role::clear, r});
        }
        return true;
    }

    // ---- what the files hold ----

    static bool same_place(const ImportRecord& a, const ImportRecord& b) {
        return a.kind == b.kind && a.day == b.day && a.place == b.place;
    }

    bool valid_line(const ImportRecord& r) const {
        return r.kind == RecordKind::notes || (r.place >= first_appointment_line && r.place < day_sheet_lines);
    }

    // The record's lines hold what it says was written there.
    bool holds(const ImportRecord& r) {
        if (!valid_line(r)) return false;
        if (r.kind == RecordKind::appointment) {
            WorkingDay* d = files_.day(r.day);
            return d != nullptr && content_hash(line_content(d->sheet.lines[r.place])) == r.written;
        }
        DayCell* cell = files_.cell(r.day);
        return cell != nullptr && content_hash(note_lines_text(*cell, r.place)) == r.written;
    }

    // The record's lines hold no text.
    bool blank(const ImportRecord& r) {
        if (!valid_line(r)) return false;
        if (r.kind == RecordKind::appointment) {
            WorkingDay* d = files_.day(r.day);
            return d != nullptr && line_has_no_text(d->sheet.lines[r.place]);
        }
        DayCell* cell = files_.cell(r.day);
        return cell != nullptr && cell_note_text(*cell, r.place).empty();
    }

    void clear(const ImportRecord& r) {
        if (r.kind == RecordKind::appointment) {
            if (WorkingDay* d = files_.day(r.day)) files_.clear_line(*d, r.place);
        } else if (DayCell* cell = files_.cell(r.day)) {
            WorkingCopy::clear_notes(*cell, r.place);
        }
    }

    void claim(const ImportRecord& r) {
        if (r.kind == RecordKind::appointment)
            claimed_lines_[r.day] |= 1u << r.place;
        else
            claimed_notes_[r.day] |= r.place;
    }

    // ---- an item without a record that stands in the calendar already ----

    // A line no record owns that has the event's time and text: the event
    // imported before whose record was lost (a database copied without its
    // log, or made anew), or the same appointment typed in.  It is linked,
    // not placed a second time.
    bool link_appointment(const ImportKey& key, const IcalOccurrence& o, const std::string& text) {
        const int day = date_key(o.date);
        WorkingDay* d = files_.day(day);
        if (d == nullptr) return false;
        std::string wanted = text;
        wanted.erase(wanted.find_last_not_of(' ') + 1);
        for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
            if (claimed_lines_[day] & (1u << i)) continue;
            AppointmentTime t;
            if (sheet_appointment(d->sheet, i).text != wanted || !parse_appointment_time(d->sheet.lines[i], t) ||
                appointment_hour_24(t) != o.hour || t.minute != o.minute)
                continue;
            record(key, {RecordKind::appointment, day, i, content_hash(line_content(d->sheet.lines[i]))});
            report_.kept("linked " + key_text(day) + " line " + std::to_string(i + 1) + ": " +
                         appointment_words(o.hour, o.minute, o.flag, text) + ": already in the calendar");
            return true;
        }
        return false;
    }

    // Note lines no record owns that begin with the event's text, as the
    // import would put it there.
    bool link_notes(const ImportKey& key, const CalDate& date, const std::string& text) {
        const int day = date_key(date);
        if (files_.month(day) == nullptr) return false;
        DayCell* cell = files_.cell(day);
        if (cell == nullptr) return false;
        const std::vector<std::string> pieces = note_pieces(text);
        std::string wanted;
        for (const std::string& piece : pieces) wanted += piece + "|";
        int free_written = 0;
        for (int j = 1; j <= 3; ++j)
            if (!(claimed_notes_[day] & (1 << j)) && !cell_note_text(*cell, 1 << j).empty()) free_written |= 1 << j;
        // The most lines first, the top ones first among as many.
        for (const int mask : {0b1110, 0b0110, 0b1010, 0b1100, 0b0010, 0b0100, 0b1000}) {
            const int lines = (mask >> 1 & 1) + (mask >> 2 & 1) + (mask >> 3 & 1);
            if ((mask & ~free_written) != 0 || lines > static_cast<int>(pieces.size())) continue;
            const std::string current = note_lines_text(*cell, mask);
            if (wanted.compare(0, current.size(), current) != 0) continue;
            record(key, {RecordKind::notes, day, mask, content_hash(current)});
            report_.kept("linked " + key_text(day) + " notes: " + text + ": already in the calendar");
            return true;
        }
        return false;
    }

    // ---- appointments ----

    void appointment(const ImportKey& key, const IcalOccurrence& o, const std::string& text) {
        auto found = records_.find(key);
        if ((found == records_.end() || found->second.kind != RecordKind::appointment) &&
            link_appointment(key, o, text))
            found = records_.find(key);
        if (found != records_.end() && found->second.kind == RecordKind::appointment) {
            const ImportRecord r = found->second;
            CalDate old_date;
            WorkingDay* old = date_of_key(r.day, old_date) ? files_.day(r.day) : nullptr;
            if (old == nullptr) return;
            const char* current = old->sheet.lines[r.place];
            if (content_hash(line_content(current)) != r.written) {
                ++counts_.unchanged;
                report_.kept("kept " + key_text(date_key(old_date)) + " line " + std::to_string(r.place + 1) +
                             ": edited in the calendar since it was imported; left as it is (" +
                             appointment_words(o.hour, o.minute, o.flag, text) + ")");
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
            if (!place_appointment(key, o, text, "updated ")) {
                WorkingCopy::set_line(*old, r.place, before);
                return;
            }
            // The old line is given back by the batch that places the new.
            if (!same_place(r, records_.at(key))) clears_.push_back({key, PendingRow::Role::clear, r});
            return;
        }
        place_appointment(key, o, text, kind_changed_ ? "updated " : "imported ");
    }

    bool place_appointment(const ImportKey& key, const IcalOccurrence& o, const std::string& text, const char* verb) {
        const int day = date_key(o.date);
        WorkingDay* d = files_.day(day);
        if (d == nullptr) return false;
        const std::string shown = appointment_words(o.hour, o.minute, o.flag, text);
        const int chosen = free_appointment_line(d->sheet, o.hour, o.minute);
        if (chosen < 0) {
            ++counts_.no_room;
            report_.kept("skipped " + key_text(date_key(o.date)) + " " + shown + ": the day is full");
            return false;
        }
        const std::string line = appointment_line(d->sheet.lines[chosen], o.hour, o.minute, o.flag, text);
        WorkingCopy::set_line(*d, chosen, line);
        record(key, {RecordKind::appointment, day, chosen, content_hash(line_content(line.c_str()))});
        ++(verb[0] == 'u' ? counts_.updated : counts_.imported);
        report_.done(verb + key_text(date_key(o.date)) + " " + shown);
        return true;
    }

    // ---- notes ----

    void notes(const ImportKey& key, const CalDate& date, const std::string& text) {
        auto found = records_.find(key);
        if ((found == records_.end() || found->second.kind != RecordKind::notes) && link_notes(key, date, text))
            found = records_.find(key);
        if (found != records_.end() && found->second.kind == RecordKind::notes) {
            const ImportRecord r = found->second;
            CalDate old_date;
            if (!date_of_key(r.day, old_date) || files_.month(r.day) == nullptr) return;
            DayCell* cell = files_.cell(r.day);
            if (cell == nullptr || content_hash(note_lines_text(*cell, r.place)) != r.written) {
                ++counts_.unchanged;
                report_.kept("kept " + key_text(date_key(old_date)) +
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
            const DayCell before = *cell;
            WorkingCopy::clear_notes(*cell, r.place);
            if (!place_notes(key, date, text, "updated ")) {
                *cell = before;
                return;
            }
            if (!same_place(r, records_.at(key))) clears_.push_back({key, PendingRow::Role::clear, r});
            return;
        }
        place_notes(key, date, text, kind_changed_ ? "updated " : "imported ");
    }

    bool place_notes(const ImportKey& key, const CalDate& date, const std::string& text, const char* verb) {
        const int day = date_key(date);
        if (files_.month(day) == nullptr) return false;
        DayCell* cell = files_.cell(day);
        const int mask = cell != nullptr ? place_note_pieces(*cell, note_pieces(text)) : 0;
        if (mask == 0) {
            ++counts_.no_room;
            report_.kept("skipped " + key_text(date_key(date)) + " notes: " + text + ": no free note line");
            return false;
        }
        record(key, {RecordKind::notes, day, mask, content_hash(note_lines_text(*cell, mask))});
        ++(verb[0] == 'u' ? counts_.updated : counts_.imported);
        report_.done(verb + key_text(date_key(date)) + " notes: " + text);
        return true;
    }

    void record(const ImportKey& key, const ImportRecord& r) {
        records_[key] = r;
        claim(r);
        change(key, PendingRow::Role::record, r);
    }

    // A key's record or removal, once per key: the last word stands.
    void change(const ImportKey& key, PendingRow::Role role, const ImportRecord& r) {
        const auto [at, added] = change_index_.try_emplace(key, changes_.size());
        if (added)
            changes_.push_back({key, role, r});
        else
            changes_[at->second] = {key, role, r};
    }

    WorkingCopy& files_;
    Report& report_;
    ImportCounts counts_;
    ImportRecords records_;
    std::vector<std::pair<ImportKey, std::optional<ImportRecord>>> settled_;  // the last run's rows, settled
    std::vector<PendingRow> changes_;                                         // records and removals, by key
    std::unordered_map<ImportKey, size_t, ImportKeyHash> change_index_;
    std::vector<PendingRow> clears_;
    std::map<int, unsigned> claimed_lines_;         // by day: the sheet lines records own (bit i for line i)
    std::map<int, int> claimed_notes_;              // by day: the note lines records own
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
    std::vector<PendingRow> left;
    if (!db_.open(dir_.state_dir(), real_path_, !dry_run) || !db_.load(importer.records()) || !db_.load_pending(left)) {
        report_.failed("the import records " + db_.error() + "; nothing imported");
        result.stopped = true;
        return result;
    }
    importer.settle(left);
    if (importer.failed()) {
        report_.failed("nothing imported");
        result.stopped = true;
        return result;
    }
    if (db_.lost_commits() > 0)
        report_.kept("the import records " + db_.path() + " lack the last " + std::to_string(db_.lost_commits()) +
                     " of their commits (a copy without its log, a log lost or damaged): events that stand in the "
                     "calendar already are linked to their lines, not placed again");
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
    result.counts = importer.counts();
    if (dry_run) return result;

    // What will be written is committed to the records before any file is
    // put in place, the rows of intent with the records as the last run's
    // rows settled them; written on a thread of their own while the files
    // are staged.  A kill from here on leaves rows that the next run
    // settles by what the files hold: never a line without its record.
    const std::vector<PendingRow> intent = importer.intent();
    bool recorded = true;
    bool written = true;
    {
        std::jthread records([&] {
            for (const auto& [key, record] : importer.settled())
                if (!(record ? db_.put(key, *record) : db_.remove(key))) {
                    recorded = false;
                    return;
                }
            if (!db_.drop_pending()) {
                recorded = false;
                return;
            }
            for (const PendingRow& row : intent)
                if (!db_.put_pending(row)) {
                    recorded = false;
                    return;
                }
        });
        written = importer.stage_files();
    }
    if (written && (!recorded || !db_.commit())) {
        report_.failed("the import records " + db_.error() + "; nothing imported");
        written = false;
    }
    if (!written) {
        importer.discard_files();
        db_.rollback();
        result.write_failed = true;
        return result;
    }
    // Should the files fail now, the rows stay for the next run to settle.
    if (!importer.commit_files()) {
        result.write_failed = true;
        return result;
    }
    if (intent.empty()) return result;
    // The records made what the rows said; a failure here leaves the rows,
    // which the next run finds held by the files.
    bool done = db_.begin();
    for (const PendingRow& row : intent) {
        if (!done) break;
        if (row.role == PendingRow::Role::record) done = db_.put(row.key, row.record);
        if (row.role == PendingRow::Role::removal) done = db_.remove(row.key);
    }
    if (!done || !db_.drop_pending() || !db_.commit()) {
        const std::string behind = "; the files are written, and the next import completes their records";
        report_.failed("the import records " + db_.error() + behind);
        db_.rollback();
        result.records_behind = true;
    }
    return result;
}

}  // namespace tulvo
