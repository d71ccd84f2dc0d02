#include "sync/import_engine.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "calendar/appointment_time.h"
#include "calendar/cal_date.h"
#include "calendar/month_grid.h"
#include "store/calendar_places.h"
#include "store/data_dir.h"
#include "store/data_reader.h"
#include "store/day_sheet.h"
#include "sync/run_records.h"

namespace tulvo {

namespace {

// The items of one iCalendar file placed into the working copy against the
// records of earlier imports: what to write, what to keep, what to record.
class Importer {
public:
    Importer(WorkingCopy& files, Report& report) : files_(files), report_(report) {}

    // The working records made; false when they cannot be (failed()).
    bool open() { return run_.open(); }
    // A file's path over the limit (reported), or the working records
    // failed (see failure()).
    bool failed() const { return files_.path_failed() || run_.failed(); }
    // What to report of a failure of the working records; "" when they stand.
    std::string failure() const {
        return run_.failed() ? "the import's working records " + run_.error() : std::string();
    }
    // The last word of a run that stops: its path failures are reported
    // already, the working records' failure not.
    std::string nothing_imported() const {
        return run_.failed() ? failure() + "; nothing imported" : "nothing imported";
    }
    const ImportCounts& counts() const { return counts_; }
    // A record of an earlier import, as the database hands them on.
    bool load(const ImportKey& key, const ImportRecord& r) {
        run_.set(key, r);
        return !run_.failed();
    }

    // The records of a run whose files may not all be in place (it was
    // killed, or failed after its records' commit: `unsettled` names it)
    // settled by what the files hold now: a key's new record when its line
    // holds what that run wrote, else its record from before (`rows`, its
    // undo), but none when that line was given back and the new one never
    // came, so that the item is placed anew; a line that run meant to clear
    // and that still holds what it held, unless it is the key's line now, is
    // cleared by this run.  Then every record's lines are claimed: no item
    // is linked to a line another one owns.
    void settle(const std::vector<PendingRow>& rows, int64_t unsettled) {
        struct Intent {
            const PendingRow* undo = nullptr;
            std::vector<const PendingRow*> clears;
        };
        std::unordered_map<ImportKey, Intent, ImportKeyHash> by_key;
        std::vector<ImportKey> order;
        auto intent_of = [&](const ImportKey& key) -> Intent& {
            auto [at, added] = by_key.try_emplace(key);
            if (added) order.push_back(key);
            return at->second;
        };
        if (unsettled != 0)
            for (const ImportKey& key : run_.written_by(unsettled)) intent_of(key);
        for (const PendingRow& row : rows) {
            Intent& intent = intent_of(row.key);
            if (row.role == PendingRow::Role::clear)
                intent.clears.push_back(&row);
            else
                intent.undo = &row;
        }
        for (const ImportKey& key : order) {
            const Intent& intent = by_key.at(key);
            const std::optional<ImportRecord> current = run_.find(key);
            const bool written = current && unsettled != 0 && current->since == unsettled;
            const std::optional<ImportRecord> before =
                intent.undo != nullptr ? std::optional<ImportRecord>(intent.undo->record) : std::nullopt;
            std::optional<ImportRecord> now = current;
            if (written && !holds(*current)) {
                now = before;
                if (now && blank(*now)) now.reset();
            } else if (!current && before) {
                // Its record removed: undone only where the line it was to
                // clear still holds it.
                for (const PendingRow* c : intent.clears)
                    if (same_place(c->record, *before) && holds(c->record)) now = before;
            }
            for (const PendingRow* c : intent.clears)
                if (holds(c->record) && !(now && same_place(c->record, *now))) {
                    clear(c->record);
                    clears_.push_back(*c);
                }
            if (now) {
                if (!current || !same_place(*now, *current) || now->written != current->written) {
                    set_record(key, *now);
                    settled_.emplace_back(key, now);
                }
            } else if (current) {
                erase_record(key);
                settled_.emplace_back(key, std::nullopt);
            }
        }
        run_.each([&](const ImportKey&, const ImportRecord& r) { claim(r); });
    }
    const std::vector<std::pair<ImportKey, std::optional<ImportRecord>>>& settled() const { return settled_; }

    // What this run changes in the records: each key's new record, or none
    // (its record removed), in the order first changed.
    bool changed() { return run_.changed() || !clears_.empty(); }
    // Each change to `each` (key, record or none) until it answers false;
    // false then.
    bool each_change(const std::function<bool(const ImportKey&, const std::optional<ImportRecord>&)>& each) {
        return run_.each_change(each);
    }
    // Per day, the lines that moved to make room: line at first now at second.
    const std::map<int, std::map<int, int>>& moved_lines() const { return moved_; }
    // What undoes them should its files not all be put in place, to `each`
    // until it answers false (false then): the record each changed key had
    // before, and each line the batch clears.
    bool each_undo(const std::function<bool(const PendingRow&)>& each) {
        if (!run_.each_before([&](const ImportKey& key, const ImportRecord& r) {
                return each({key, PendingRow::Role::undo, r});
            }))
            return false;
        for (const PendingRow& row : clears_)
            if (!each(row)) return false;
        return true;
    }

    // One occurrence placed; no day or month is held from it to the next.
    void occurrence(const IcalOccurrence& o) {
        place(o);
        files_.let_go();
    }

    void place(const IcalOccurrence& o) {
        const std::string text = summary_text(o.summary);
        ImportKey key{o.uid, o.recurrence, 0};
        // The same event twice in one file is two items, each with a record.
        const int repeat = run_.seen(o.uid, o.recurrence);
        if (!o.all_day) {
            key.part = repeat * repeat_part;
            kind_changed_ = release_other_kind(key, RecordKind::appointment);
            appointment(key, o, text);
            return;
        }
        for (int i = 0; i < o.days; ++i) {
            key.part = repeat * repeat_part + o.first_day + i;
            kind_changed_ = release_other_kind(key, RecordKind::notes);
            notes(key, add_days(o.date, i), text);
        }
    }

    // An event's text as it came, kept for the export (replacing what an
    // earlier import kept of the same UID) when the event owns lines: one
    // placed now, or by an earlier import.  It is held while its
    // occurrences come (the reader hands them after it), then written into
    // the transaction that the records commit in, so that a large file's
    // texts are not held here.  Where the database is made only once the
    // input is read (a first import), the texts wait in a file with no
    // name (HeldLines) meanwhile.  A dry run keeps none.
    void item(const IcalItemText& t) {
        flush_item();
        held_item_ = t;
        holding_ = true;
    }
    void flush_item() {
        if (!holding_) return;
        holding_ = false;
        if (!keeping_items_ || items_failed_) return;
        // Its UID met in this run, or owning lines of an earlier import.
        if (!run_.met(held_item_.uid) && !run_.has_uid(held_item_.uid)) return;
        run_.keep_part(held_item_.uid, held_item_.recurrence);
        if (items_db_ != nullptr) {
            if (!items_db_->put_item(held_item_.uid, {held_item_.recurrence, held_item_.text})) items_failed_ = true;
            return;
        }
        std::string line = held_item_.uid;
        line += '\0';
        line += held_item_.recurrence;
        line += '\0';
        line += held_item_.text;
        waiting_items_.add('i', line);
    }
    // Where the texts go, once the records of earlier imports are settled;
    // null: a database not made yet, the texts held until write_items_to.
    void keep_items_in(RecordsDb* db) {
        keeping_items_ = true;
        items_db_ = db;
    }
    // The texts held while the database was not there, into it.
    void write_items_to(RecordsDb* db) {
        items_db_ = db;
        waiting_items_.replay([&](char, std::string_view line) {
            const size_t a = line.find('\0'), b = line.find('\0', a + 1);
            if (items_failed_ || a == std::string_view::npos || b == std::string_view::npos) return;
            if (!db->put_item(std::string(line.substr(0, a)),
                              {std::string(line.substr(a + 1, b - a - 1)), std::string(line.substr(b + 1))}))
                items_failed_ = true;
        });
        waiting_items_.clear();
    }
    bool items_failed() const { return items_failed_; }

    // The texts of this file's UIDs that it no longer holds (an occurrence
    // of its own taken back) go, within the transaction.
    bool drop_old_item_parts() {
        return run_.each_kept([&](const std::string& uid, const std::set<std::string>& recurrences) {
            return items_db_->keep_item_parts(uid, recurrences);
        });
    }
    // The UIDs whose texts go: those of this file, and those whose records
    // this run removed, that own no line any more.
    std::vector<std::string> items_without_lines() { return run_.items_without_lines(); }

    // The sync's records of every vdir, by UID: an item the sync placed is
    // the same item when the import meets its UID.
    // (Handed one at a time, the first one of a key kept.)
    bool load_synced(const std::string& key, const SyncRecord& r) {
        run_.add_synced(key, r);
        return !run_.failed();
    }

    void skipped(const IcalSkipped& s, bool outside) {
        report_.kept("skipped " + s.what + (outside ? " outside the window: " : ": ") + summary_text(s.summary));
        // Occurrences the day sheets had no room for are a full day's, as
        // the ones placed and found full are.
        ++(s.no_room ? counts_.no_room : outside ? counts_.outside : counts_.not_events);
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
        const std::optional<ImportRecord> found = run_.find(key);
        if (!found || found->kind == kind) return false;
        const ImportRecord& r = *found;
        change(key, std::nullopt);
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
        run_.claim(r.day, r.kind, r.kind == RecordKind::appointment ? 1u << r.place : static_cast<unsigned>(r.place));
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
        const unsigned claimed = run_.claimed(day, RecordKind::appointment);
        for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
            if ((claimed & (1u << i)) != 0 || line_has_no_text(d->sheet.lines[i])) continue;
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

    // The line (or note lines) the sync placed the same UID in, when they
    // hold what the sync wrote there and no record of the import owns them:
    // linked, never placed a second time.  The sync records an event by its
    // pieces as the import does (an occurrence, a day of an event of days),
    // so the same piece is the same key; an event the file holds twice is
    // the import's alone.
    bool link_synced(const ImportKey& key, RecordKind kind) {
        if (key.part >= repeat_part) return false;
        const std::optional<SyncRecord> found = run_.synced(sync_key(key));
        if (!found || found->kind != kind) return false;
        const SyncRecord& s = *found;
        // The day's own notes (0) are every note line no other item holds:
        // no lines of their own to link.
        if (kind == RecordKind::notes && s.place == 0) return false;
        const ImportRecord r{kind, s.day, s.place, s.calendar_hash};
        if (!holds(r)) return false;
        const unsigned claimed = run_.claimed(s.day, kind);
        if (kind == RecordKind::appointment ? (claimed & (1u << s.place)) != 0
                                            : (claimed & static_cast<unsigned>(s.place)) != 0)
            return false;
        record(key, r);
        report_.kept(
            "linked " + key_text(s.day) +
            (kind == RecordKind::appointment ? " line " + std::to_string(s.place + 1) : std::string(" notes")) +
            ": placed by the sync already");
        return true;
    }

    // The sync's record of the same piece names the record's line.
    bool synced_line(const ImportKey& key, const ImportRecord& r) {
        const std::optional<SyncRecord> found = run_.synced(sync_key(key));
        return found && found->kind == r.kind && found->day == r.day && found->place == r.place;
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
        const unsigned claimed = run_.claimed(day, RecordKind::notes);
        for (int j = 1; j <= 3; ++j)
            if (!(claimed & (1u << j)) && !cell_note_text(*cell, 1 << j).empty()) free_written |= 1 << j;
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

    void appointment(const ImportKey& key, const IcalOccurrence& o, const std::string& whole) {
        const std::string text = fit_words(whole, appointment_text_columns).kept;
        std::optional<ImportRecord> found = run_.find(key);
        if ((!found || found->kind != RecordKind::appointment) &&
            (link_synced(key, RecordKind::appointment) || link_appointment(key, o, text)))
            found = run_.find(key);
        if (found && found->kind == RecordKind::appointment) {
            const ImportRecord& r = *found;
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
            // A line the sync placed changes where it stands, so that the
            // sync's record still names it (and the sync takes the change
            // to the vdir as the calendar's).
            if (r.day == date_key(o.date) && synced_line(key, r)) {
                WorkingCopy::set_line(*old, r.place, appointment_line(current, o.hour, o.minute, o.flag, text));
                record(key, {RecordKind::appointment, r.day, r.place,
                             content_hash(line_content(old->sheet.lines[r.place]))});
                ++counts_.updated;
                report_.done("updated " + key_text(r.day) + " " + appointment_words(o.hour, o.minute, o.flag, text));
                return;
            }
            // Moved or changed: the old line is given back, the event placed anew.
            const std::string before = current;
            files_.clear_line(*old, r.place);
            if (!place_appointment(key, o, whole, "updated ")) {
                WorkingCopy::set_line(*old, r.place, before);
                return;
            }
            // The old line is given back by the batch that places the new.
            if (const auto now = run_.find(key); now && !same_place(r, *now))
                clears_.push_back({key, PendingRow::Role::clear, r});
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
    // theirs, as changes of this run (so that a run that is undone takes
    // them back too), and the lines they claim with them; the sync's records
    // follow in the database with the rest.
    void follow_moved_line(int day, int from, int to) {
        // The day's records only, through their index: a walk of every
        // record for each line moved would grow with the square of the file.
        std::vector<std::pair<ImportKey, ImportRecord>> moved_records;
        for (auto& [key, r] : run_.appointments_of(day)) {
            const int now = moved_line(r.place, from, to);
            if (now == r.place) continue;
            r.place = now;
            moved_records.emplace_back(std::move(key), r);
        }
        for (const auto& [key, r] : moved_records) change(key, r);
        run_.unclaim_all(day, RecordKind::appointment);
        for (const auto& [key, r] : run_.appointments_of(day)) claim(r);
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
        std::optional<ImportRecord> found = run_.find(key);
        if ((!found || found->kind != RecordKind::notes) &&
            (link_synced(key, RecordKind::notes) || link_notes(key, date, text)))
            found = run_.find(key);
        if (found && found->kind == RecordKind::notes) {
            const ImportRecord& r = *found;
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
            if (!place_notes(key, date, text, "updated ")) {
                *cell = before;
                return;
            }
            if (const auto now = run_.find(key); now && !same_place(r, *now))
                clears_.push_back({key, PendingRow::Role::clear, r});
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
        change(key, r);
        claim(r);
    }

    // A key's record set, or removed (none); once per key in the changes,
    // the last word standing, the first record it had kept for the undo.
    void change(const ImportKey& key, const std::optional<ImportRecord>& r) {
        run_.note_change(key);
        if (r)
            set_record(key, *r);
        else
            erase_record(key);
    }
    void set_record(const ImportKey& key, const ImportRecord& r) { run_.set(key, r); }
    void erase_record(const ImportKey& key) { run_.erase(key); }

    WorkingCopy& files_;
    Report& report_;
    ImportCounts counts_;
    // The records, the changes, the lines claimed, the events met and the
    // texts kept: as many as the file has events, out of memory.
    RunRecords run_;
    std::vector<std::pair<ImportKey, std::optional<ImportRecord>>> settled_;  // the last run's rows, settled
    std::vector<PendingRow> clears_;
    std::map<int, std::map<int, int>> moved_;  // per day: a line as read -> where it stands now
    bool kind_changed_ = false;                // the item being placed was of the other kind before
    bool keeping_items_ = false;               // the events' texts are kept (not in a dry run)
    RecordsDb* items_db_ = nullptr;            // where they go; null while the database is not made
    HeldLines waiting_items_;                  // meanwhile
    bool items_failed_ = false;
    IcalItemText held_item_;  // the last text handed, until its occurrences came
    bool holding_ = false;
};

// What the reader hands on, placed as it comes: each occurrence at once;
// the components not taken held aside (in a file, see HeldLines) and
// reported after every occurrence, those not events first, then those
// outside the window, as a file read whole reports them.
class ImportSink : public IcalSink {
public:
    explicit ImportSink(Importer* importer) : importer_(importer) {}

    void occurrence(IcalOccurrence&& o) override {
        if (importer_ == nullptr || stopped_) return;
        importer_->occurrence(o);
        // A path over the limit: nothing more is placed (the reading goes
        // on, to tell a damaged file from a good one).
        if (importer_->failed()) stopped_ = true;
    }
    void skipped(IcalSkipped&& s) override { hold(skipped_, s); }
    void outside(IcalSkipped&& s) override { hold(outside_, s); }
    void item(IcalItemText&& t) override {
        if (importer_ != nullptr && !stopped_) importer_->item(t);
    }

    bool stopped() const { return stopped_; }

    void report_skipped() {
        if (importer_ == nullptr) return;
        replay(skipped_, false);
        replay(outside_, true);
    }

private:
    void replay(HeldLines& held, bool outside) {
        held.replay([&](char tag, std::string_view text) {
            const size_t cut = text.find('\0');
            const IcalSkipped s{std::string(text.substr(0, cut)),
                                cut == std::string_view::npos ? std::string() : std::string(text.substr(cut + 1)),
                                tag == 'n'};
            importer_->skipped(s, outside);
        });
    }

    void hold(HeldLines& held, const IcalSkipped& s) {
        if (importer_ == nullptr || stopped_) return;
        std::string text = s.what;
        text += '\0';
        text += s.summary;
        held.add(s.no_room ? 'n' : 's', text);
    }

    Importer* importer_;  // null: the input is only read through
    bool stopped_ = false;
    HeldLines skipped_, outside_;
};

}  // namespace

ImportEngine::ImportEngine(const DataDir& dir, Report& report)
    : dir_(dir), report_(report), held_(report), real_path_(resolve_data_dir(dir, held_)) {
    if (!real_path_.empty()) files_.emplace(dir, held_);
}

ImportResult ImportEngine::run(IcalInput& input, const IcalWindow& window, bool dry_run,
                               const std::function<void(const IcalResult&)>& read_done) {
    return run_reading([&](IcalSink& sink) { return read_ical(input, window, sink); }, dry_run, read_done);
}

ImportResult ImportEngine::run(const IcalRead& read, bool dry_run) {
    return run_reading(
        [&](IcalSink& sink) {
            IcalResult result;
            result.ok = read.ok;
            result.error = read.error;
            result.warnings = read.warnings;
            if (!read.ok) return result;
            for (IcalOccurrence o : read.occurrences) sink.occurrence(std::move(o));
            // Each event's text after its occurrences (all of them, here).
            for (IcalItemText t : read.items) sink.item(std::move(t));
            for (IcalSkipped s : read.skipped) sink.skipped(std::move(s));
            for (IcalSkipped s : read.outside) sink.outside(std::move(s));
            return result;
        },
        dry_run, {});
}

ImportResult ImportEngine::stop_unread(const Reading& reading,
                                       const std::function<void(const IcalResult&)>& read_done) {
    ImportResult result;
    ImportSink through(nullptr);
    result.read = reading(through);
    if (!result.read.ok) {
        held_.drop();
        return result;
    }
    if (read_done) read_done(result.read);
    held_.release();
    result.stopped = true;
    return result;
}

std::string ImportEngine::make_records() {
    db_.emplace();
    if (!db_->open(dir_.state_dir(), real_path_, true)) return db_->error();
    // Another import of the same directory may have made it meanwhile: its
    // records were not read, and this run's plan does not stand.
    ImportRecords records;
    std::vector<PendingRow> rows;
    if (!db_->load(records) || !db_->load_pending(rows)) return db_->error();
    if (!records.empty() || !rows.empty() || db_->unsettled() != 0) {
        db_->rollback();
        return db_->path() + ": written by another import meanwhile";
    }
    return {};
}

ImportResult ImportEngine::run_reading(const Reading& reading, bool dry_run,
                                       const std::function<void(const IcalResult&)>& read_done) {
    if (!files_) return stop_unread(reading, read_done);
    ImportResult result;
    Importer importer(*files_, held_);
    if (!importer.open()) {
        held_.failed(importer.failure() + "; nothing imported");
        return stop_unread(reading, read_done);
    }
    // Why the records cannot be read or written: the working records' failure
    // when they failed, else the database's.
    auto records_failed = [&] {
        return (importer.failed() ? importer.failure() : "the import records " + db_->error()) + "; nothing imported";
    };
    std::vector<PendingRow> left;
    // A database not there yet holds no records: it is read as empty, and
    // made once the input is read.
    // Where a reader finds the records (by the directory's identity, or
    // under the name of an older tulvo): none there, a first import.
    bool fresh = false;
    if (!dry_run) {
        RecordsDb probe;
        struct stat st;
        fresh = probe.open(dir_.state_dir(), real_path_, false) && !probe.path().empty() &&
                ::stat(probe.path().c_str(), &st) != 0 && errno == ENOENT;
    }
    db_.emplace();
    if (!db_->open(dir_.state_dir(), real_path_, !dry_run && !fresh) ||
        !db_->load([&](ImportKey&& key, ImportRecord&& r) { return importer.load(key, r); }) ||
        !db_->load_pending(left)) {
        held_.failed(records_failed());
        return stop_unread(reading, read_done);
    }
    importer.settle(left, db_->unsettled());
    // One record where two vdirs hold the same UID: the first vdir's.
    if (!db_->load_all_sync([&](RecordsDb::SyncedItem&& s) { return importer.load_synced(s.key, s.record); })) {
        held_.failed(records_failed());
        return stop_unread(reading, read_done);
    }
    if (!dry_run) importer.keep_items_in(fresh ? nullptr : &*db_);
    if (importer.failed()) {
        held_.failed(importer.nothing_imported());
        return stop_unread(reading, read_done);
    }
    if (db_->lost_commits() > 0)
        held_.kept("the import records " + db_->path() + " lack the last " + std::to_string(db_->lost_commits()) +
                   " of their commits (a copy without its log, a log lost or damaged): events that stand in the "
                   "calendar already are linked to their lines, not placed again");
    ImportSink sink(&importer);
    result.read = reading(sink);
    importer.flush_item();
    if (!result.read.ok) {
        // Nothing of a file that turns out unreadable is taken, nor said.
        held_.drop();
        importer.discard_files();
        db_->rollback();
        return result;
    }
    if (read_done) read_done(result.read);
    if (sink.stopped()) {
        // Why it stopped (a path over the limit, days that cannot be set
        // aside) is among the lines held; what the run placed before it
        // stopped was never written, and is not said.
        held_.release_failures();
        held_.failed(importer.nothing_imported());
        result.stopped = true;
        return result;
    }
    if (fresh) {
        if (const std::string error = make_records(); !error.empty()) {
            held_.drop();
            held_.failed("the import records " + error + "; nothing imported");
            result.stopped = true;
            return result;
        }
        importer.write_items_to(&*db_);
    }
    held_.release();
    sink.report_skipped();
    result.counts = importer.counts();
    if (dry_run) return result;

    // The records are committed before any file is put in place, with what
    // undoes them (and with the records as the last run's rows settled
    // them); written on a thread of their own while the files are staged.
    // A kill from here on leaves a commit marked unsettled, which the next
    // run settles by what the files hold: never a line without its record,
    // nor one twice.
    const bool settling = db_->unsettled() != 0 || !left.empty();
    const bool changing = importer.changed();
    const std::vector<std::string> items_gone = importer.items_without_lines();
    bool recorded = true;
    bool written = true;
    {
        std::jthread records([&] {
            auto write = [&](const ImportKey& key, const std::optional<ImportRecord>& record) {
                return record ? db_->put(key, *record) : db_->remove(key);
            };
            for (const auto& [key, record] : importer.settled())
                if (!write(key, record)) {
                    recorded = false;
                    return;
                }
            if (settling && !(db_->drop_pending() && db_->set_unsettled(false))) {
                recorded = false;
                return;
            }
            // The sync's records of lines a free line moved past follow them
            // (the import's own are among the changes).
            for (const auto& [day, moved] : importer.moved_lines())
                if (!db_->move_lines(day, moved)) {
                    recorded = false;
                    return;
                }
            if (!importer.each_change(write)) {
                recorded = false;
                return;
            }
            if (importer.items_failed() || !importer.drop_old_item_parts()) {
                recorded = false;
                return;
            }
            for (const std::string& uid : items_gone)
                if (!db_->remove_item(uid)) {
                    recorded = false;
                    return;
                }
            if (!importer.each_undo([&](const PendingRow& row) { return db_->put_pending(row); })) {
                recorded = false;
                return;
            }
            if (changing && !db_->set_unsettled(true)) recorded = false;
        });
        written = importer.stage_files();
    }
    if (written && (!recorded || !db_->commit())) {
        held_.failed(records_failed());
        written = false;
    }
    if (!written) {
        importer.discard_files();
        db_->rollback();
        result.write_failed = true;
        return result;
    }
    // Should the files fail now, the commit stays unsettled for the next run.
    if (!importer.commit_files()) {
        result.write_failed = true;
        return result;
    }
    if (!changing) return result;
    // All in place: nothing to undo any more.  A failure here leaves the
    // commit unsettled, and the next run finds it held by the files.
    if (!db_->begin() || !db_->drop_pending() || !db_->set_unsettled(false) || !db_->commit()) {
        const std::string behind = "; the files are written, and the next import completes their records";
        held_.failed("the import records " + db_->error() + behind);
        db_->rollback();
        result.records_behind = true;
    }
    return result;
}

}  // namespace tulvo
