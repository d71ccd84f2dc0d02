#include "sync/sync_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calendar/appointment_time.h"
#include "calendar/cal_date.h"
#include "calendar/month_grid.h"
#include "ical/ical_patch.h"
#include "ical/ical_reader.h"
#include "ical/ical_writer.h"
#include "store/calendar_places.h"
#include "store/data_dir.h"
#include "store/data_reader.h"
#include "store/day_sheet.h"
#include "store/file_stamp.h"
#include "store/repeat_file.h"
#include "sync/records_db.h"
#include "sync/series_export.h"
#include "sync/sync_plan.h"
#include "sync/vdir.h"
#include "sync/working_copy.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

// The calendar's side of a record of a day of an event that was cleared in
// the calendar alone (no hash is this).
constexpr const char* cleared_here = "-";

// One item as one side holds it, in the calendar's terms: an appointment
// (a day, a time, a flag, a text) or a day's notes (a day, a text).
struct Event {
    RecordKind kind = RecordKind::appointment;
    int day = 0;  // yyyymmdd
    int hour = 0, minute = 0;
    char flag = ' ';
    std::string text;   // code page 437
    std::string whole;  // the summary before it was cut to the calendar's room (not compared)

    // The one form both sides are compared in.  Flags other than y and Y
    // ring nothing and leave as no alarm, so they count as none.
    std::string canonical() const {
        if (kind == RecordKind::notes) return "N" + std::to_string(day) + " " + text;
        const char f = alarm_flag(flag);
        return "A" + std::to_string(day) + " " + time_columns(hour, minute) + " " + f + " " + text;
    }
};

std::string describe(const Event& e) {
    if (e.kind == RecordKind::notes) return key_text(e.day) + " notes: " + e.text;
    return key_text(e.day) + " " + appointment_words(e.hour, e.minute, e.flag, e.text);
}

// The items of the sync are the pieces of a vdir file's event, each one
// line or one day's notes: a single event of one day whole, each day of an
// event of days, each occurrence of a series (and each day of one).  The
// occurrences are looked for from a year back to a year ahead of today,
// moving on with every sync: those that come into it are placed, those
// left behind stay lines the sync no longer changes (never deleted).  A single event
// is taken whenever it falls.
IcalWindow recurring_window() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const int year = local.tm_year + 1900, rest = (local.tm_mon + 1) * 100 + std::min(local.tm_mday, 28);
    IcalWindow w;
    w.recurring_from = (year - 1) * 10000 + rest;
    w.recurring_to = (year + 1) * 10000 + rest;
    return w;
}

// One piece of a file's event, as the calendar would hold it: a text cut to
// what its line or its note lines keep.
struct Piece {
    ImportKey key;  // UID, RECURRENCE-ID ("" for a single event), the day of the event's days
    bool series = false;
    bool days = false;  // a day of an event of several
    Event event;
};

Event note_event(int day, const std::string& text) {
    Event e;
    e.kind = RecordKind::notes;
    e.day = day;
    e.whole = text;
    DayCell cell{};
    for (int j = 1; j <= 3; ++j) std::memset(cell.lines[j], ' ', cell_width);
    e.text = cell_note_text(cell, place_note_pieces(cell, note_pieces(text)));
    return e;
}

// The pieces of one event in a file (a series with its overrides, a single
// event); anything else in the file (a to-do, a second event) leaves the
// whole file to the other programs.  `uid` is the event's, "" when it has
// none.
bool pieces_of_file(const std::string& bytes, std::vector<Piece>& pieces, std::string& uid, std::string& why) {
    const IcalRead read = read_ical(bytes, recurring_window());
    pieces.clear();
    if (!read.ok) {
        why = "cannot be read as iCalendar: " + read.error;
        return false;
    }
    if (!read.skipped.empty()) {
        why = "holds a " + read.skipped[0].what + ", not only an event";
        return false;
    }
    if (read.occurrences.empty()) {
        why = "holds no event from a year back to a year ahead";
        return false;
    }
    uid = read.occurrences[0].uid;
    bool series = false;
    for (const IcalOccurrence& o : read.occurrences) {
        if (o.uid != uid) {
            why = "holds more than one event";
            return false;
        }
        series = series || !o.recurrence.empty();
    }
    std::set<std::pair<std::string, int>> seen;
    for (const IcalOccurrence& o : read.occurrences) {
        const std::string text = summary_text(o.summary);
        const bool days = o.all_day && (o.days > 1 || o.first_day > 0);
        for (int i = 0; i < (o.all_day ? o.days : 1); ++i) {
            Piece p;
            p.key = {o.uid, o.recurrence, o.all_day ? o.first_day + i : 0};
            p.series = series;
            p.days = days;
            if (!seen.insert({o.recurrence, p.key.part}).second) {
                why = "holds one occurrence twice";
                return false;
            }
            if (o.all_day) {
                p.event = note_event(date_key(add_days(o.date, i)), text);
            } else {
                p.event.day = date_key(o.date);
                p.event.hour = o.hour;
                p.event.minute = o.minute;
                p.event.flag = o.flag;
                p.event.whole = text;
                p.event.text = fit_words(text, appointment_text_columns).kept;
            }
            pieces.push_back(std::move(p));
        }
    }
    return true;
}

std::string file_of_event(const Event& e, const std::string& uid, const std::string& version) {
    CalDate date{};
    date_of_key(e.day, date);
    const std::time_t now = std::time(nullptr);
    std::string out = ical_begin(version);
    if (e.kind == RecordKind::notes)
        out += ical_note({date, e.text, now, {}, uid});
    else
        out += ical_appointment({date, 0, e.hour, e.minute, e.flag, e.text, now, {}, uid});
    return out + ical_end();
}

// The calendar side: the working copy of the data directory, read as the
// sync's items (an appointment at a line, a day's notes in some of its
// note lines) and changed as the import places items.
class CalendarSide {
public:
    CalendarSide(const DataDir& dir, Report& report) : files_(dir, report) {}

    WorkingCopy& files() { return files_; }
    DayCell* cell(int day_key) { return files_.cell(day_key); }

    // Lines are named as they were read: a line moved to make room keeps
    // its name, so that what the round found where stays true; where a line
    // stands now is asked of line_now.
    int line_now(int day_key, int line) {
        const auto moved = moves_.find(day_key);
        return moved == moves_.end() || line < first_appointment_line || line >= day_sheet_lines ? line
                                                                                                 : moved->second[line];
    }
    // Per day, the lines that moved: as read -> now.
    std::map<int, std::map<int, int>> moved_lines() const {
        std::map<int, std::map<int, int>> moved;
        for (const auto& [day, now] : moves_)
            for (int i = first_appointment_line; i < day_sheet_lines; ++i)
                if (now[i] != i) moved[day][i] = now[i];
        return moved;
    }

    // The appointment at a line, if the line holds one with a time.
    std::optional<Event> appointment_at(int day_key, int read_line) {
        WorkingDay* d = files_.day(day_key);
        const int line = line_now(day_key, read_line);
        if (d == nullptr || line < first_appointment_line || line >= day_sheet_lines) return std::nullopt;
        const SheetAppointment a = sheet_appointment(d->sheet, line);
        AppointmentTime t;
        if (a.text.empty() || !parse_appointment_time(d->sheet.lines[line], t) || appointment_hour_24(t) < 0)
            return std::nullopt;
        Event e;
        e.day = day_key;
        e.hour = appointment_hour_24(t);
        e.minute = t.minute;
        e.flag = t.flag;
        e.text = a.text;
        return e;
    }

    // The notes of `mask`'s lines, if any of them holds text.
    std::optional<Event> notes_at(int day_key, int mask) {
        DayCell* c = cell(day_key);
        if (c == nullptr || mask == 0) return std::nullopt;
        Event e;
        e.kind = RecordKind::notes;
        e.day = day_key;
        e.text = cell_note_text(*c, mask);
        if (e.text.empty()) return std::nullopt;
        return e;
    }

    // The mask of the cell's lines that hold text.
    int written_note_lines(int day_key) {
        DayCell* c = cell(day_key);
        int mask = 0;
        for (int j = 1; c != nullptr && j <= 3; ++j)
            if (cell_note_text(*c, 1 << j) != "") mask |= 1 << j;
        return mask;
    }

    void clear_appointment(int day_key, int line) {
        WorkingDay* d = files_.day(day_key);
        if (d != nullptr) files_.clear_line(*d, line_now(day_key, line));
    }

    void clear_notes(int day_key, int mask) {
        DayCell* c = cell(day_key);
        if (c != nullptr) WorkingCopy::clear_notes(*c, mask);
    }

    // A line as it stands, and put back as it stood.
    std::string raw_line(int day_key, int line) {
        WorkingDay* d = files_.day(day_key);
        return d != nullptr ? d->sheet.lines[line_now(day_key, line)] : "";
    }
    void restore_line(int day_key, int line, const std::string& text) {
        WorkingDay* d = files_.day(day_key);
        if (d != nullptr) WorkingCopy::set_line(*d, line_now(day_key, line), text);
    }

    // The event written at `line` (its time, flag and text in that line).
    void write_appointment(int day_key, int read_line, const Event& e) {
        WorkingDay* d = files_.day(day_key);
        if (d == nullptr) return;
        const int line = line_now(day_key, read_line);
        WorkingCopy::set_line(*d, line, appointment_line(d->sheet.lines[line], e.hour, e.minute, e.flag, e.text));
    }

    // Placed as the import places it, in time order; the line (as read), or
    // -1 when the day is full.
    int place_appointment(const Event& e) {
        WorkingDay* d = files_.day(e.day);
        if (d == nullptr) return -1;
        const LinePlace place = put_appointment(d->sheet, e.hour, e.minute, e.flag, e.text);
        if (place.line < 0) return -1;
        auto moves = moves_.try_emplace(e.day);
        std::array<int, day_sheet_lines>& now = moves.first->second;
        if (moves.second)
            for (int i = 0; i < day_sheet_lines; ++i) now[i] = i;
        int read_line = place.line;
        for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
            now[i] = moved_line(now[i], place.from, place.line);
            if (now[i] == place.line) read_line = i;
        }
        return read_line;
    }

    // In the day's free note lines; their mask, 0 when none was free.
    int place_notes(const Event& e) {
        DayCell* c = cell(e.day);
        if (c == nullptr) return 0;
        return place_note_pieces(*c, note_pieces(e.text));
    }

    // Every changed file saved, made durable at once.  False when any could
    // not be written: then none is, and `failures` says why for each,
    // months first, each kind by date.
    bool save(std::vector<std::string>& failures) {
        std::map<std::pair<bool, int>, std::string> failed;  // (a day, its key) -> the file's path
        // Another writer's line meanwhile is kept beside ours.
        files_.stage(Keep::both, [&](const StagedFile& f) {
            if (f.made) created_ = true;
            if (f.save.result != FileStatus::ok) {
                const std::string& why = f.save.result.why();
                failed[{!f.month, f.key}] = f.save.result == FileStatus::path_too_long
                                                ? files_.dir().path_too_long_text(f.name.c_str())
                                                : files_.dir().display_path(f.name.c_str()) + ": cannot be written" +
                                                      (why.empty() ? "" : ": " + why);
            }
            return true;
        });
        for (const auto& [at, path] : failed) failures.push_back(path);
        if (!failures.empty()) {
            files_.discard();
            return false;
        }
        if (!files_.commit()) {
            failures.push_back(files_.dir().display_path("") + ": the files cannot be written: " + files_.error());
            return false;
        }
        return true;
    }

    bool path_failed() const { return files_.path_failed(); }
    // The file where the record's item lies is there (it may be blank).
    bool has_file(const SyncRecord& r) {
        if (r.kind == RecordKind::appointment) {
            const WorkingDay* d = files_.day(r.day);
            return d != nullptr && d->base.stamp.state != FileStamp::State::absent;
        }
        const WorkingMonth* m = files_.month(r.day);
        return m != nullptr && m->base.stamp.state != FileStamp::State::absent;
    }
    // A month or a day file was made: it holds what its month's special
    // days or the template gave it, items of the calendar too.
    bool created() const { return created_; }

private:
    WorkingCopy files_;
    bool created_ = false;
    std::map<int, std::array<int, day_sheet_lines>> moves_;  // per day: line as read -> where it stands now
};

// What the calendar holds of one item now, and where.
struct CalendarItem {
    Event event;
    int place = 0;  // the line, or the note lines' mask
    bool own_notes = false;
};

// What the vdir holds of one item (a piece of a file's event) now.
struct VdirItem {
    std::string file;
    VdirFile stat;
    bool unreadable = false;
    std::string why;  // unreadable: why
    bool parsed = false;
    Event event;             // parsed: the event
    std::string bytes_hash;  // when read
    std::string hash;        // the event's hash, from the record when the file is unchanged
    ImportKey key;
    bool series = false, days = false;
};

// Per UID: what its file takes from the calendar, written once.
struct FileEdit {
    std::vector<OccurrenceEdit> occurrences;  // a series' overrides and EXDATEs
    std::optional<CalendarItem> whole;        // a single event's (the first day's text of one of days)
    bool remove = false;
    // An imported item the vdir lacks: written whole from its text as it
    // came (see WholeItem), the pieces in `recorded` its lines.
    bool whole_item = false;
    std::map<std::string, CalendarItem> recorded;  // key -> the calendar's copy sent
    // A series of the calendar the vdir lacks: its file as the export
    // writes it (see find_calendar_series).
    std::string series_file;
};

// An imported event (a single one, a series, an event of days) whose UID
// the vdir does not hold, with the text the import kept of it: it goes to
// the vdir as that one event, never as an event per line, and with all the
// calendar cannot show (its end, place, description, alarm leads).
struct WholeItem {
    std::string joined;  // ical_join_item's
    // The import's records of its pieces, by occurrence, each with its day
    // of the event's days.
    std::map<std::string, std::vector<std::pair<int, ImportRecord>>> parts;
};

// One round of the sync: both sides read, each item decided, the decisions
// applied, the files and the status written.
class SyncRound {
public:
    // `again`: a second round, which does not report again what the first
    // left alone.
    // `force_delete`: a side that lost every item the status knows is
    // taken at its word, and the items deleted on the other.
    SyncRound(const DataDir& dir, std::string vdir, RecordsDb& db, bool again, bool force_delete,
              const std::string& version, Report& report)
        : vdir_(std::move(vdir)),
          db_(db),
          version_(version),
          report_(report),
          writer_(vdir_),
          calendar_(dir, report),
          data_id_(calendar_.files().export_id()),
          again_(again),
          force_delete_(force_delete) {}

    bool run() {
        if (!db_.load_sync(vdir_, records_) || !db_.load_left_alone(vdir_, left_alone_)) return fail_db();
        for (const auto& [key, r] : records_) by_file_[r.file].push_back(key);
        if (!read_vdir() || !read_calendar() || !both_sides_there()) return false;
        // A UID whose file is gone keeps the name its records give it.
        for (const auto& [key, r] : records_) uid_file_.try_emplace(sync_key_parts(key).uid, r.file);
        follow_moved_series();
        pair_new_items();
        decide_all();
        apply_edits();
        return write_all();
    }

    // What this sync did, a line each, but for the lines an earlier round
    // told (`told`, which gains this round's); call once it has written.
    void tell(std::set<std::string>& told) {
        std::set<std::string> now;
        for (const auto& [done, line] : said_) {
            if (told.count(line) != 0) continue;
            now.insert(line);
            if (done)
                report_.done(line);
            else
                report_.kept(line);
        }
        told.insert(now.begin(), now.end());
    }

    const SyncCounts& counts() const { return counts_; }
    bool failed() const { return failed_; }
    // The calendar's files were put in place (and the vdir's written),
    // whether or not the status could be kept.
    bool wrote() const { return wrote_; }
    bool created_files() const { return calendar_.created(); }

private:
    bool fail_db() {
        // Files put in place without their status are found again by the
        // next sync: each side's item alike on the other, paired and
        // recorded then, never carried twice.
        report_.failed("the sync status " + db_.error() +
                       (wrote_ ? "; what was written is found and recorded by the next sync" : ""));
        failed_ = true;
        return false;
    }

    // A side that holds none of the items the status knows was most
    // likely lost, not cleared item by item: deleting them all on the other
    // side is refused (as vdirsyncer refuses to sync a storage that is
    // suddenly empty) unless asked for.  The vdir is lost when none of
    // their files is there (emptied, not mounted, made anew), of two items
    // or more; the data
    // directory when none of their day sheets and months is there (another
    // directory, or its files moved away): the calendar never removes a
    // file, and a line cleared in it is an appointment deleted.
    bool both_sides_there() {
        if (again_ || force_delete_ || records_.empty()) return true;
        // The one item there was, deleted on the phone, is no vdir lost.
        bool in_vdir = records_.size() < 2, in_calendar = false;
        for (const auto& [uid, r] : records_) {
            in_vdir = in_vdir || files_.count(uid) != 0 || present_uids_.count(sync_key_parts(uid).uid) != 0;
            in_calendar = in_calendar || calendar_items_.count(uid) != 0 || calendar_.has_file(r);
        }
        if (in_vdir && in_calendar) return true;
        const std::string holds =
            records_.size() == 1 ? " holds not the one item of the last sync"
                                 : " holds none of the " + std::to_string(records_.size()) + " items of the last sync";
        if (!in_vdir)
            report_.failed("the vdir " + vdir_ + holds +
                           " (emptied, not mounted, or made anew?): nothing synced; --force-delete deletes them "
                           "in the calendar too");
        else
            report_.failed("the data directory " + calendar_.files().dir().where() + holds +
                           " nor their files (another directory?): nothing synced; --force-delete deletes them in "
                           "the vdir too");
        failed_ = true;
        return false;
    }

    // A file left alone by an earlier sync, known by its etag: the same
    // reason without reading it again.
    const RecordsDb::LeftAlone* known_alone(const VdirFile& f) const {
        const auto found = left_alone_.find(f.name);
        return found != left_alone_.end() && f.same_stat(found->second.size, found->second.mtime_ns) ? &found->second
                                                                                                     : nullptr;
    }

    // The pieces a file held at the last sync, and what they were.
    static void mark_piece(VdirItem& item, const std::string& key) {
        item.key = sync_key_parts(key);
        item.series = !item.key.recurrence.empty();
        item.days = item.key.part != 0;
    }

    // The file under each of its records' keys, or under a key no UID has.
    void leave_file(const VdirItem& item, const std::vector<std::string>& keys) {
        if (keys.empty()) files_["\x01" + item.file] = item;
        for (const std::string& key : keys) {
            VdirItem each = item;
            mark_piece(each, key);
            files_[key] = each;
        }
    }

    bool read_vdir() {
        std::vector<VdirFile> files;
        std::string error;
        if (!list_vdir(vdir_, files, error)) {
            report_.failed(vdir_ + ": " + error);
            failed_ = true;
            return false;
        }
        std::sort(files.begin(), files.end(), [](const VdirFile& a, const VdirFile& b) { return a.name < b.name; });
        for (const VdirFile& f : files) {
            VdirItem item;
            item.file = f.name;
            item.stat = f;
            const auto known = by_file_.find(f.name);
            if (known != by_file_.end())
                for (const std::string& key : known->second) present_uids_.insert(sync_key_parts(key).uid);
            const std::vector<std::string> keys = known != by_file_.end() ? known->second : std::vector<std::string>{};
            // A series is read every time: its occurrences move into the
            // window as the days pass.
            bool series = false, same_stat = !keys.empty(), same_bytes = !keys.empty();
            for (const std::string& key : keys) {
                const SyncRecord& r = records_.at(key);
                series = series || !sync_key_parts(key).recurrence.empty();
                same_stat = same_stat && f.same_stat(r.size, r.mtime_ns);
            }
            auto as_recorded = [&](const VdirItem& base) {
                for (const std::string& key : keys) {
                    VdirItem each = base;
                    mark_piece(each, key);
                    each.hash = records_.at(key).vdir_hash;
                    uid_file_[each.key.uid] = f.name;
                    files_[key] = each;
                }
            };
            if (same_stat && !series) {
                as_recorded(item);
                continue;
            }
            std::string bytes;
            const RecordsDb::LeftAlone* alone = known_alone(f);
            if (alone != nullptr) {
                item.unreadable = true;
                item.why = alone->why;
                item.bytes_hash = alone->bytes_hash;
                stays_alone_[f.name] = {f.size, f.mtime_ns, alone->bytes_hash, alone->why};
            } else if (f.size > max_vdir_file_bytes) {
                // Not read at all: no item is this large, and reading it
                // would cost its size in memory.
                item.unreadable = true;
                item.why = "larger than " + std::to_string(max_vdir_file_bytes >> 20) + " MB: not read";
                stays_alone_[f.name] = {f.size, f.mtime_ns, "", item.why};
            } else if (!read_vdir_file(vdir_, f.name, bytes, error)) {
                item.unreadable = true;
                item.why = error;
            } else {
                item.bytes_hash = content_hash(bytes);
                for (const std::string& key : keys)
                    same_bytes = same_bytes && records_.at(key).bytes_hash == item.bytes_hash;
                if (same_bytes && !series) {
                    // Touched, not changed: only the etag is new.
                    as_recorded(item);
                    continue;
                }
                const auto before = left_alone_.find(f.name);
                if (before != left_alone_.end() && before->second.bytes_hash == item.bytes_hash) {
                    // Touched, not changed: left alone for the same reason.
                    item.unreadable = true;
                    item.why = before->second.why;
                    stays_alone_[f.name] = {f.size, f.mtime_ns, item.bytes_hash, item.why};
                    leave_file(item, keys);
                    continue;
                }
                std::string uid;
                std::vector<Piece> pieces;
                if (pieces_of_file(bytes, pieces, uid, item.why)) {
                    if (uid.empty()) uid = f.name.substr(0, f.name.size() - std::strlen(vdir_file_extension));
                    // Known under this file: the record's UID, whatever the file says now.
                    if (!keys.empty()) uid = sync_key_parts(keys[0]).uid;
                    const auto other = uid_file_.find(uid);
                    if (other != uid_file_.end() && other->second != f.name) {
                        item.unreadable = true;
                        item.why = "its UID is the UID of " + other->second;
                    } else {
                        uid_file_[uid] = f.name;
                        present_uids_.insert(uid);
                        for (Piece& p : pieces) {
                            VdirItem each = item;
                            each.parsed = true;
                            each.key = p.key;
                            each.key.uid = uid;
                            each.series = p.series;
                            each.days = p.days;
                            each.event = std::move(p.event);
                            each.hash = content_hash(each.event.canonical());
                            files_[sync_key(each.key)] = std::move(each);
                        }
                        continue;
                    }
                } else {
                    item.unreadable = true;
                    // Not an item of the sync as it stands: not parsed
                    // again until it changes.
                    stays_alone_[f.name] = {f.size, f.mtime_ns, item.bytes_hash, item.why};
                }
            }
            leave_file(item, keys);
        }
        return true;
    }

    bool read_calendar() {
        StoredFiles files;
        if (!calendar_.files().list(files)) {
            failed_ = true;
            return false;
        }
        // Where the records say their items lie.
        std::map<int, unsigned> claimed_lines;
        std::map<int, int> claimed_notes;
        std::set<int> own_notes_days;
        for (const auto& [uid, r] : records_) {
            if (r.kind == RecordKind::appointment)
                claimed_lines[r.day] |= 1u << r.place;
            else if (r.place != 0)
                claimed_notes[r.day] |= r.place;
            else
                own_notes_days.insert(r.day);
        }
        for (const auto& [uid, r] : records_) {
            std::optional<Event> e;
            int place = r.place;
            if (r.kind == RecordKind::appointment) {
                e = calendar_.appointment_at(r.day, r.place);
            } else {
                if (r.place == 0) place = calendar_.written_note_lines(r.day) & ~claimed_notes[r.day];
                e = calendar_.notes_at(r.day, place);
            }
            if (calendar_.path_failed()) {
                failed_ = true;
                return false;
            }
            if (e) calendar_items_[uid] = {*e, place, r.kind == RecordKind::notes && r.place == 0};
        }
        // What no record holds: new in the calendar.
        for (const CalDate& date : files.days) {
            const int key = date_key(date);
            for (int line = first_appointment_line; line < day_sheet_lines; ++line) {
                if (claimed_lines[key] & (1u << line)) continue;
                std::optional<Event> e = calendar_.appointment_at(key, line);
                if (e) new_calendar_.push_back({*e, line, false});
            }
        }
        for (const CalDate& month : files.months) {
            CalDate date;
            for (int mday = 1; make_date(month.tm_year + 1900, month.tm_mon + 1, mday, date); ++mday) {
                const int key = date_key(date);
                if (own_notes_days.count(key) != 0) continue;
                const int mask = calendar_.written_note_lines(key) & ~claimed_notes[key];
                std::optional<Event> e = calendar_.notes_at(key, mask);
                if (e) new_calendar_.push_back({*e, mask, true});
            }
        }
        if (calendar_.path_failed()) {
            failed_ = true;
            return false;
        }
        return true;
    }

    // A series whose time changed names its occurrences anew (a
    // RECURRENCE-ID is the original start): an occurrence the records know
    // that the vdir holds no more, where the vdir holds one unknown of the
    // same UID on the same day, is that one, its records renamed.
    void follow_moved_series() {
        std::map<std::string, std::vector<std::string>> unknown;  // UID \x1f day \x1f part -> keys
        auto day_of = [](const ImportKey& k) {
            return k.uid + '\x1f' + k.recurrence.substr(0, 8) + '\x1f' + std::to_string(k.part);
        };
        for (const auto& [key, v] : files_)
            if (v.parsed && !v.key.recurrence.empty() && records_.count(key) == 0)
                unknown[day_of(v.key)].push_back(key);
        std::vector<std::pair<std::string, std::string>> renamed;
        for (const auto& [key, r] : records_) {
            const ImportKey piece = sync_key_parts(key);
            if (piece.recurrence.empty() || files_.count(key) != 0) continue;
            auto found = unknown.find(day_of(piece));
            if (found == unknown.end() || found->second.empty()) continue;
            renamed.push_back({key, found->second.back()});
            found->second.pop_back();
        }
        for (const auto& [from, to] : renamed) {
            records_[to] = records_[from];
            records_.erase(from);
            removed_.push_back({from, ""});
            renamed_.insert(to);
            const auto c = calendar_items_.find(from);
            if (c != calendar_items_.end()) {
                calendar_items_[to] = c->second;
                calendar_items_.erase(c);
            }
        }
    }

    std::string unique_uid(const std::string& wanted) {
        std::string uid = wanted;
        for (int n = 2; records_.count(uid) != 0 || calendar_items_.count(uid) != 0 || taken_uids_.count(uid) != 0 ||
                        uid_file_.count(uid) != 0;
             ++n) {
            const size_t at = wanted.find('@');
            uid = wanted.substr(0, at) + "-" + std::to_string(n) + (at == std::string::npos ? "" : wanted.substr(at));
        }
        taken_uids_.insert(uid);
        return uid;
    }

    std::string calendar_uid(const CalendarItem& c) {
        CalDate date{};
        date_of_key(c.event.day, date);
        // The export's UIDs, with the data directory's identifier, so that
        // two calendars synced to one server never share a UID.
        return c.event.kind == RecordKind::notes ? ical_note_uid(date, data_id_)
                                                 : ical_appointment_uid(date, c.place, data_id_);
    }

    // The lines an import placed are its items' (their records say which):
    // a line the sync meets as new is that item when the vdir holds it
    // under the same UID (and occurrence), and goes to the vdir under its
    // UID when the vdir holds nothing of it.  Never a second copy.
    struct Imported {
        std::map<std::pair<int, int>, ImportKey> lines;               // (day, line) -> item
        std::map<int, std::vector<std::pair<int, ImportKey>>> notes;  // day -> (mask, item)
        std::map<std::string, int> pieces;                            // UID -> its records
        ImportRecords records;
    };

    Imported imported_items() {
        Imported out;
        // Without the import's records the lines are the calendar's own.
        if (!db_.load(out.records)) return out;
        for (const auto& [key, r] : out.records) {
            // A second copy of an event in one file is no piece of the sync.
            if (key.part >= 100000) continue;
            ++out.pieces[key.uid];
            if (r.kind == RecordKind::appointment)
                out.lines[{r.day, r.place}] = key;
            else
                out.notes[r.day].push_back({r.place, key});
        }
        return out;
    }

    // The imported items that go to the vdir whole, as they came: their
    // UID in no file of the vdir and no record of the sync, their text kept
    // by the import.  Without a kept text (records of an older import) the
    // lines go as the calendar's own, one event each.
    void find_whole_items(const Imported& imported) {
        std::map<std::string, WholeItem> found;
        for (const auto& [key, r] : imported.records) {
            if (key.part >= repeat_part || uid_file_.count(key.uid) != 0 || present_uids_.count(key.uid) != 0 ||
                taken_uids_.count(key.uid) != 0)
                continue;
            found[key.uid].parts[key.recurrence].emplace_back(key.part, r);
        }
        // A single event too: its end, place, description and alarm leads
        // go with it, as the export writes it.
        whole_items_ = std::move(found);
        if (whole_items_.empty()) return;
        ItemTexts kept;
        if (!db_.load_items(kept)) {
            whole_items_.clear();
            return;
        }
        for (auto at = whole_items_.begin(); at != whole_items_.end();) {
            const auto texts = kept.find(at->first);
            std::vector<std::string> parts;
            if (texts != kept.end())
                for (const ItemText& t : texts->second) parts.push_back(t.text);
            at->second.joined = parts.empty() ? "" : ical_join_item(parts);
            if (at->second.joined.empty()) {
                at = whole_items_.erase(at);
                continue;
            }
            for (auto& [recurrence, parts_of] : at->second.parts)
                std::sort(parts_of.begin(), parts_of.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
            taken_uids_.insert(at->first);
            ++at;
        }
    }

    // The series of the calendar (the series file's) whose UID neither the
    // vdir nor the sync's records know go to the vdir as one event each, as
    // the export writes it: the rule, edited occurrences as overrides,
    // cleared ones as EXDATEs.  Their occurrence lines are its pieces, keyed
    // by the occurrence as the file reads back, so that the next sync finds
    // both sides in step.
    void find_calendar_series() {
        const DataDir& dir = calendar_.files().dir();
        const RepeatFile file = read_repeat_file(dir);
        if (!file.result) return;
        bool any = false;
        for (const RepeatLine& entry : file.lines) any = any || entry.is_series;
        if (!any) return;
        DataReader reader(dir);
        const SeriesExport out = export_series(dir, reader, 0, 99991231, data_id_, std::time(nullptr));
        if (out.failed) return;
        // One event with line -1 for each series of the file, in its order,
        // its overrides after it.
        size_t at = 0;
        for (const RepeatLine& entry : file.lines) {
            if (!entry.is_series) continue;
            const Series& s = entry.series;
            if (at >= out.events.size() || out.events[at].line != -1) return;
            std::string events = out.events[at++].text;
            std::vector<std::pair<int, int>> edited;  // (day, line) of its overrides
            for (; at < out.events.size() && out.events[at].line != -1; ++at) {
                events += out.events[at].text;
                edited.emplace_back(out.events[at].key, out.events[at].line);
            }
            // A series the vdir knows already is read from its file; its
            // lines are still its occurrences (those the horizon adds meet
            // their pieces there).
            const bool known =
                uid_file_.count(s.uid) != 0 || present_uids_.count(s.uid) != 0 || taken_uids_.count(s.uid) != 0;
            std::string bytes = ical_begin(version_) + events + ical_end();
            const IcalRead read = read_ical(bytes, window_);
            if (!read.ok) continue;
            std::map<int, std::string> recurrence;  // day -> its occurrence as read back
            for (const IcalOccurrence& o : read.occurrences)
                if (!o.all_day) recurrence[date_key(o.date)] = o.recurrence;
            const auto link = [&](int day, int line) {
                const auto r = recurrence.find(day);
                series_lines_[{day, line}] = {s.uid, r != recurrence.end() ? r->second : "", 0};
            };
            for (const auto& [day, line] : edited) link(day, line);
            for (const CalendarItem& c : new_calendar_) {
                if (c.event.kind != RecordKind::appointment || series_lines_.count({c.event.day, c.place}) != 0)
                    continue;
                if (series_of_line(file, c.event.day, calendar_.raw_line(c.event.day, c.place).c_str()) == &s)
                    link(c.event.day, c.place);
            }
            if (known) continue;
            series_files_[s.uid] = std::move(bytes);
            taken_uids_.insert(s.uid);
        }
    }

    // The key a new calendar item linked to an imported item takes, or "".
    std::string linked_key(const ImportKey& item, const Imported& imported) {
        std::string key = sync_key(item);
        if (records_.count(key) != 0 || calendar_items_.count(key) != 0) return "";
        if (files_.count(key) != 0 && !files_.at(key).unreadable) return key;
        if (whole_items_.count(item.uid) != 0) return key;
        const bool single = item.recurrence.empty() && item.part == 0 && imported.pieces.at(item.uid) == 1;
        if (single && uid_file_.count(item.uid) == 0 && taken_uids_.count(item.uid) == 0) return key;
        return "";
    }

    // New calendar items get their UIDs: an imported item's (above), else
    // the export's, unless the vdir holds an unrecorded event that is
    // exactly this one (a sync killed before it recorded what it wrote):
    // then that event's.
    void pair_new_items() {
        const Imported imported = imported_items();
        find_whole_items(imported);
        find_calendar_series();
        std::vector<std::pair<CalendarItem, std::optional<ImportKey>>> items;
        for (CalendarItem& c : new_calendar_) {
            if (c.event.kind == RecordKind::appointment) {
                const auto of_series = series_lines_.find({c.event.day, c.place});
                if (of_series != series_lines_.end()) {
                    // An occurrence the window has left behind stays the
                    // series' line, never an event of its own.
                    if (of_series->second.recurrence.empty()) continue;
                    const std::string key = sync_key(of_series->second);
                    if (records_.count(key) == 0 && calendar_items_.count(key) == 0) {
                        calendar_items_[key] = c;
                        continue;
                    }
                }
                const auto found = imported.lines.find({c.event.day, c.place});
                items.push_back({c, found != imported.lines.end() ? std::optional(found->second) : std::nullopt});
                continue;
            }
            // A day's notes: the lines of each imported item apart from
            // the day's own.
            const auto found = imported.notes.find(c.event.day);
            int rest = c.place;
            for (const auto& [mask, key] :
                 found != imported.notes.end() ? found->second : std::vector<std::pair<int, ImportKey>>{}) {
                std::optional<Event> e = calendar_.notes_at(c.event.day, mask & rest);
                if (!e) continue;
                items.push_back({{*e, mask & rest, false}, key});
                rest &= ~mask;
            }
            if (rest == c.place) {
                items.push_back({c, std::nullopt});
            } else if (std::optional<Event> e = calendar_.notes_at(c.event.day, rest)) {
                items.push_back({{*e, rest, true}, std::nullopt});
            }
        }
        std::map<std::string, std::vector<std::string>> unrecorded;  // canonical -> vdir keys
        for (const auto& [key, v] : files_)
            if (v.parsed && records_.count(key) == 0) unrecorded[v.event.canonical()].push_back(key);
        std::set<std::string> adopted;
        for (auto& [c, import_key] : items) {
            if (import_key) {
                const std::string key = linked_key(*import_key, imported);
                if (!key.empty()) {
                    // Lines as the import left them are the vdir's event of
                    // then: the vdir's copy now goes over them.
                    const ImportRecord& r = imported.records.at(*import_key);
                    const std::string now = c.event.kind == RecordKind::appointment
                                                ? line_content(calendar_.raw_line(c.event.day, c.place).c_str())
                                                : note_lines_text(*calendar_.cell(c.event.day), r.place);
                    if (content_hash(now) == r.written) as_imported_.insert(key);
                    c.own_notes = false;
                    adopted.insert(key);
                    taken_uids_.insert(import_key->uid);
                    calendar_items_[key] = c;
                    continue;
                }
            }
            std::string uid = calendar_uid(c);
            const auto same_uid = files_.find(uid);
            const bool same_uid_same_event = same_uid != files_.end() && same_uid->second.parsed &&
                                             records_.count(uid) == 0 &&
                                             same_uid->second.event.canonical() == c.event.canonical();
            if (same_uid_same_event) {
                adopted.insert(uid);
            } else {
                const auto found = unrecorded.find(c.event.canonical());
                std::string candidate;
                if (found != unrecorded.end())
                    for (const std::string& u : found->second)
                        if (candidate.empty() && adopted.count(u) == 0) candidate = u;
                if (!candidate.empty()) {
                    adopted.insert(candidate);
                    uid = candidate;
                    c.own_notes = false;
                } else if (records_.count(uid) != 0 || calendar_items_.count(uid) != 0 || taken_uids_.count(uid) != 0 ||
                           uid_file_.count(uid) != 0) {
                    uid = unique_uid(uid);
                }
            }
            taken_uids_.insert(uid);
            calendar_items_[uid] = c;
        }
    }

    // The pieces of one event of several days (of one occurrence, in a
    // series) are one group: "uid \x1f recurrence".
    static std::string group_of(const ImportKey& piece) { return piece.uid + '\x1f' + piece.recurrence; }

    void decide_all() {
        std::set<std::string> keys;
        for (const auto& [key, _] : records_) keys.insert(key);
        for (const auto& [key, _] : calendar_items_) keys.insert(key);
        for (const auto& [key, _] : files_) keys.insert(key);
        for (const std::string& key : keys) {
            const ImportKey piece = sync_key_parts(key);
            const auto v = files_.find(key);
            if (piece.part != 0 || (v != files_.end() && v->second.days)) {
                days_groups_[group_of(piece)].push_back(key);
            }
        }
        for (const std::string& key : keys) decide(key);
        settle_cleared_days();
    }

    bool in_days_group(const ImportKey& piece) const { return days_groups_.count(group_of(piece)) != 0; }

    void decide(const std::string& key) {
        const ImportKey piece = sync_key_parts(key);
        const auto r = records_.find(key);
        const auto c = calendar_items_.find(key);
        const auto v = files_.find(key);
        const SyncRecord* rec = r != records_.end() ? &r->second : nullptr;
        // An occurrence the window has left behind: its line stays the
        // calendar's, and its record stays as the line's owner (so that it
        // never goes to the vdir as an item of its own) until the line is
        // cleared; the sync changes neither side for it.
        if (rec != nullptr && !piece.recurrence.empty() && v == files_.end() &&
            (rec->day < window_.recurring_from || rec->day > window_.recurring_to)) {
            if (c == calendar_items_.end()) removed_.push_back({key, ""});
            return;
        }
        SyncItem item;
        if ((item.known = rec != nullptr)) {
            item.calendar_then = rec->calendar_hash;
            item.vdir_then = rec->vdir_hash;
        } else if (as_imported_.count(key) != 0 && c != calendar_items_.end() && v != files_.end()) {
            // Unchanged in the calendar since the import placed it.
            item.known = true;
            item.calendar_then = content_hash(c->second.event.canonical());
        }
        if (c != calendar_items_.end()) {
            item.calendar = SidePresence::present;
            item.calendar_now = content_hash(c->second.event.canonical());
        } else if (rec != nullptr && rec->calendar_hash == cleared_here) {
            // A day of an event cleared in the calendar only, as it was.
            item.calendar = SidePresence::present;
            item.calendar_now = cleared_here;
        }
        if (v != files_.end()) {
            item.vdir = v->second.unreadable ? SidePresence::unreadable : SidePresence::present;
            item.vdir_now = v->second.hash;
        }
        if (item.calendar == SidePresence::present && item.vdir == SidePresence::present) {
            item.same_content = item.vdir_now == item.calendar_now;
        }
        const SyncDecision d = decide_sync(item);
        CalendarItem* cal = c != calendar_items_.end() ? &c->second : nullptr;
        VdirItem* vd = v != files_.end() ? &v->second : nullptr;
        switch (d.step) {
            case SyncStep::none:
                // A file rewritten with the same event, or renamed: only its
                // etag or its name is new.
                if (rec != nullptr && vd != nullptr &&
                    (!vd->stat.same_stat(rec->size, rec->mtime_ns) || vd->file != rec->file ||
                     renamed_.count(key) != 0)) {
                    SyncRecord next = *rec;
                    next.file = vd->file;
                    next.size = vd->stat.size;
                    next.mtime_ns = vd->stat.mtime_ns;
                    if (!vd->bytes_hash.empty()) next.bytes_hash = vd->bytes_hash;
                    pending_[key] = next;
                }
                break;
            case SyncStep::leave_unreadable:
                if (!again_ && told_alone_.insert(vd->file).second) keep("left alone: " + vd->file + ": " + vd->why);
                break;
            case SyncStep::record: record(key, *cal, *vd, rec); break;
            case SyncStep::to_vdir:
                if (d.change_beat_delete)
                    keep("kept: " + describe(cal->event) + ": deleted in the vdir, changed in the calendar");
                to_vdir(key, *cal, rec, true);
                break;
            case SyncStep::to_calendar:
                if (d.change_beat_delete)
                    keep("kept: " + describe(vd->event) + ": deleted in the calendar, changed in the vdir");
                to_calendar(key, *vd, cal);
                break;
            case SyncStep::delete_in_vdir:
                if (in_days_group(piece)) {
                    cleared_days_[group_of(piece)].push_back(key);
                } else if (!piece.recurrence.empty()) {
                    edits_[piece.uid].occurrences.push_back({piece.recurrence, true, {}, {}});
                    ++counts_.deleted;
                    say("deleted in the vdir: " + vdir_words(key, *vd));
                } else {
                    edits_[piece.uid].remove = true;
                    ++counts_.deleted;
                    say("deleted in the vdir: " + vdir_words(key, *vd));
                }
                break;
            case SyncStep::delete_in_calendar:
                if (cal != nullptr) {
                    if (cal->event.kind == RecordKind::notes)
                        calendar_.clear_notes(cal->event.day, cal->place);
                    else
                        calendar_.clear_appointment(cal->event.day, cal->place);
                    ++counts_.deleted;
                    say("deleted in the calendar: " + describe(cal->event));
                }
                removed_.push_back({key, ""});
                break;
            case SyncStep::forget: removed_.push_back({key, ""}); break;
            case SyncStep::conflict: conflict(key, *cal, *vd, rec); break;
        }
    }

    // The days of an event cleared in the calendar: all of them (now, or
    // some before) delete the event (the occurrence, in a series); only
    // some are kept cleared in the calendar alone, and the event stays
    // whole in the vdir.
    void settle_cleared_days() {
        for (const auto& [group, cleared] : cleared_days_) {
            const std::set<std::string> now(cleared.begin(), cleared.end());
            bool all = true;
            for (const std::string& key : days_groups_[group]) {
                const auto r = records_.find(key);
                const bool gone_before =
                    r != records_.end() && r->second.calendar_hash == cleared_here && calendar_items_.count(key) == 0;
                all = all && (now.count(key) != 0 || gone_before);
            }
            const ImportKey first = sync_key_parts(cleared[0]);
            const VdirItem& v = files_.at(cleared[0]);
            if (all) {
                if (first.recurrence.empty())
                    edits_[first.uid].remove = true;
                else
                    edits_[first.uid].occurrences.push_back({first.recurrence, true, {}, {}});
                ++counts_.deleted;
                say("deleted in the vdir: " + vdir_words(cleared[0], v) +
                    (days_groups_[group].size() > 1 ? " (every day)" : ""));
                continue;
            }
            for (const std::string& key : cleared) {
                SyncRecord next = records_.at(key);
                next.calendar_hash = cleared_here;
                pending_[key] = next;
                keep("kept: " + vdir_words(key, files_.at(key)) +
                     ": cleared in the calendar only; the event stays in the vdir on its other days");
            }
        }
    }

    // What was done, and what was left as it is, in the order it happened.
    void say(const std::string& line) { said_.emplace_back(true, line); }
    void keep(const std::string& line) { said_.emplace_back(false, line); }

    std::string new_file_name(const std::string& uid) {
        std::string name = vdir_file_name(uid);
        // A file of that name that is another item's: the hash of the UID.
        const auto owner = by_file_.find(name);
        bool others = false;
        if (owner != by_file_.end())
            for (const std::string& key : owner->second) others = others || sync_key_parts(key).uid != uid;
        if (others || taken_files_.count(name) != 0 || (uid_file_.count(uid) == 0 && file_exists(name)))
            name = content_hash(uid + "\n" + std::to_string(taken_files_.size())) + vdir_file_extension;
        taken_files_.insert(name);
        return name;
    }

    bool file_exists(const std::string& name) const {
        struct stat st;
        return ::stat((vdir_ + "/" + name).c_str(), &st) == 0;
    }

    void record(const std::string& key, const CalendarItem& c, const VdirItem& v, const SyncRecord* rec) {
        SyncRecord next;
        next.file = v.file;
        next.size = v.stat.size;
        next.mtime_ns = v.stat.mtime_ns;
        next.bytes_hash = v.bytes_hash.empty() && rec != nullptr ? rec->bytes_hash : v.bytes_hash;
        next.vdir_hash = v.hash;
        set_calendar_place(next, c);
        pending_[key] = next;
    }

    static void set_calendar_place(SyncRecord& r, const CalendarItem& c) {
        r.kind = c.event.kind;
        r.day = c.event.day;
        r.place = c.own_notes ? 0 : c.place;
        r.calendar_hash = content_hash(c.event.canonical());
    }

    // The calendar's copy of a piece to the vdir.  A single event's goes
    // into its file (or a new one); an occurrence's into the series' file
    // as its override; the first day of an event of days changes its
    // summary, another day stays changed in the calendar alone (reported).
    // A piece whose event the vdir no longer holds goes as an item of its
    // own.
    void to_vdir(const std::string& key, const CalendarItem& c, const SyncRecord* rec, bool counted) {
        const ImportKey piece = sync_key_parts(key);
        const auto v = files_.find(key);
        const bool part_of_more = !piece.recurrence.empty() || in_days_group(piece);
        if (v == files_.end() && rec == nullptr && whole_items_.count(piece.uid) != 0) {
            // Its file is written once for all its pieces (apply_edits).
            FileEdit& edit = edits_[piece.uid];
            edit.whole_item = true;
            edit.recorded[key] = c;
            return;
        }
        if (v == files_.end() && rec == nullptr && series_files_.count(piece.uid) != 0) {
            FileEdit& edit = edits_[piece.uid];
            edit.series_file = series_files_.at(piece.uid);
            edit.recorded[key] = c;
            return;
        }
        if (part_of_more && v == files_.end()) {
            const std::string uid = unique_uid(calendar_uid(c));
            if (rec != nullptr) removed_.push_back({key, ""});
            FileEdit& edit = edits_[uid];
            edit.whole = c;
            edit.recorded[uid] = c;
        } else if (in_days_group(piece) && piece.part != 0) {
            SyncRecord next = rec != nullptr ? *rec : SyncRecord{};
            if (rec == nullptr)
                record(key, c, v->second, nullptr);
            else {
                set_calendar_place(next, c);
                pending_[key] = next;
            }
            keep("kept: " + describe(c.event) +
                 ": changed in the calendar only; the event's text is its first day's, the vdir keeps it");
            return;
        } else if (!piece.recurrence.empty()) {
            const Event& old = v->second.event;
            OccurrenceEdit edit;
            edit.occurrence = piece.recurrence;
            edit.fields = fields_of(c.event);
            edit.changes = changes_of(old, c.event);
            edits_[piece.uid].occurrences.push_back(edit);
            edits_[piece.uid].recorded[key] = c;
        } else {
            FileEdit& edit = edits_[piece.uid];
            edit.whole = c;
            edit.recorded[key] = c;
        }
        if (!counted) return;
        ++counts_.to_vdir;
        say("to the vdir: " + describe(c.event));
    }

    static EventFields fields_of(const Event& e) {
        EventFields fields;
        fields.all_day = e.kind == RecordKind::notes;
        date_of_key(e.day, fields.date);
        fields.hour = e.hour;
        fields.minute = e.minute;
        fields.flag = e.flag;
        fields.summary = utf8_from_cp437(e.text);
        return fields;
    }

    static EventChanges changes_of(const Event& old, const Event& e) {
        EventChanges changes;
        changes.start = old.day != e.day || old.hour != e.hour || old.minute != e.minute;
        changes.summary = old.text != e.text;
        changes.alarm = e.kind == RecordKind::appointment && alarm_flag(old.flag) != alarm_flag(e.flag);
        return changes;
    }

    // The file to write for the calendar's event: the vdir's own file with
    // what the calendar changed put in (so that what else another program
    // wrote there stays), or a new one.
    std::string file_for(const std::string& uid, const std::string& name, const Event& e, bool first_day) {
        const bool there = uid_file_.count(uid) != 0 && present_uids_.count(uid) != 0;
        std::string bytes, error, read_uid, why;
        std::vector<Piece> pieces;
        if (!there || !read_vdir_file(vdir_, name, bytes, error) || !pieces_of_file(bytes, pieces, read_uid, why) ||
            pieces.empty() || pieces[0].event.kind != e.kind || pieces[0].series)
            return first_day ? "" : file_of_event(e, uid, version_);
        const Event& old = pieces[0].event;
        EventChanges changes = changes_of(old, e);
        // The first day's text is the event's; its days stay as they are.
        if (first_day) changes.start = false;
        std::string patched = ical_patch_event(bytes, fields_of(e), changes, std::time(nullptr));
        // Read back as the calendar's event, or written anew.
        std::vector<Piece> back;
        if (patched.empty() || !pieces_of_file(patched, back, read_uid, why) || back.empty() ||
            back[0].event.canonical() != e.canonical())
            return first_day ? "" : file_of_event(e, uid, version_);
        return patched;
    }

    // The vdir's event into the calendar: in place of the item's lines when
    // it has them, else placed as the import places it.
    void to_calendar(const std::string& key, const VdirItem& v, const CalendarItem* now) {
        const Event& e = v.event;
        CalendarItem placed{e, 0, false};
        if (now != nullptr && e.kind == RecordKind::appointment && now->event.kind == e.kind &&
            now->event.day == e.day && now->event.hour == e.hour && now->event.minute == e.minute) {
            calendar_.write_appointment(e.day, now->place, e);
            placed.place = now->place;
        } else {
            // Moved: its old lines given back first, so that it may take them
            // again; kept as they were when it finds no room.
            std::string old_line;
            std::optional<DayCell> old_cell;
            if (now != nullptr && now->event.kind == RecordKind::appointment) {
                old_line = calendar_.raw_line(now->event.day, now->place);
                calendar_.clear_appointment(now->event.day, now->place);
            } else if (now != nullptr) {
                if (DayCell* cell = calendar_.cell(now->event.day)) old_cell = *cell;
                calendar_.clear_notes(now->event.day, now->place);
            }
            placed.place = e.kind == RecordKind::notes ? calendar_.place_notes(e) : calendar_.place_appointment(e);
            if (placed.place <= 0) {
                if (now != nullptr && now->event.kind == RecordKind::appointment)
                    calendar_.restore_line(now->event.day, now->place, old_line);
                else if (old_cell)
                    *calendar_.cell(now->event.day) = *old_cell;
                keep("no room: " + describe(e) + ": " +
                     (e.kind == RecordKind::notes ? "no free note line" : "the day is full"));
                failed_ = true;
                return;
            }
        }
        // What the calendar holds now: a note cut short for want of room reads back shorter.
        if (e.kind == RecordKind::notes) {
            std::optional<Event> held = calendar_.notes_at(e.day, placed.place);
            if (held) placed.event = *held;
        }
        SyncRecord next;
        next.file = v.file;
        next.size = v.stat.size;
        next.mtime_ns = v.stat.mtime_ns;
        next.bytes_hash = v.bytes_hash;
        next.vdir_hash = v.hash;
        set_calendar_place(next, placed);
        pending_[key] = next;
        calendar_items_[key] = placed;
        ++counts_.to_calendar;
        say("to the calendar: " + describe(placed.event));
        tell_cut(e, placed);
    }

    // Words of the vdir's summary that found no room in the calendar.
    void tell_cut(const Event& e, const CalendarItem& held) {
        const std::string cut =
            e.kind == RecordKind::notes
                ? note_rest(e.whole, static_cast<size_t>(std::popcount(static_cast<unsigned>(held.place))))
                : fit_words(e.whole, appointment_text_columns).cut;
        if (cut.empty()) return;
        ++counts_.cut;
        const std::string where = e.kind == RecordKind::notes ? key_text(e.day) + " notes"
                                                              : key_text(e.day) + " " + time_words(e.hour, e.minute);
        keep(cut_words(where, e.whole, held.event.text, cut));
    }

    // The piece a vdir file holds, as the report names it: its event, read
    // now when the round did not need to; what the calendar held of it at
    // the last sync when the file holds it no more.
    std::string vdir_words(const std::string& key, const VdirItem& v) {
        if (v.parsed) return describe(v.event);
        std::string bytes, error, uid, why;
        std::vector<Piece> pieces;
        const ImportKey piece = sync_key_parts(key);
        if (read_vdir_file(vdir_, v.file, bytes, error) && pieces_of_file(bytes, pieces, uid, why))
            for (const Piece& p : pieces)
                if (p.key.recurrence == piece.recurrence && p.key.part == piece.part) return describe(p.event);
        const auto r = records_.find(key);
        if (r != records_.end()) {
            Event e;
            e.kind = r->second.kind;
            e.day = r->second.day;
            return key_text(e.day) + (e.kind == RecordKind::notes ? " notes" : "");
        }
        return v.file;
    }

    // Changed on both sides: the calendar's stays and goes to the vdir; the
    // vdir's is kept beside it in the calendar, an item of its own.
    void conflict(const std::string& key, const CalendarItem& c, const VdirItem& v, const SyncRecord* rec) {
        ++counts_.conflicts;
        say("conflict: " + describe(c.event) + ": changed on both sides; the calendar's kept, the vdir's " +
            describe(v.event) + " added beside it");
        const int place =
            v.event.kind == RecordKind::notes ? calendar_.place_notes(v.event) : calendar_.place_appointment(v.event);
        if (place <= 0) {
            // Nowhere to keep the vdir's version: it stays in the vdir, and
            // so does the conflict, for the next sync to try again.
            keep("no room: " + describe(v.event) + ": the vdir's version left as it is");
            failed_ = true;
            return;
        }
        to_vdir(key, c, rec, false);
        CalendarItem extra{v.event, place, false};
        if (v.event.kind == RecordKind::notes) {
            std::optional<Event> held = calendar_.notes_at(v.event.day, place);
            if (held) extra.event = *held;
        }
        const std::string extra_uid = unique_uid(calendar_uid(extra));
        to_vdir(extra_uid, extra, nullptr, false);
        tell_cut(v.event, extra);
    }

    // The file of a UID: where it lies now, else where its records say,
    // else a new one.
    std::string file_of(const std::string& uid) {
        const auto found = uid_file_.find(uid);
        return found != uid_file_.end() ? found->second : new_file_name(uid);
    }

    // Each file's edits made in one write; the records of its pieces from
    // what the written file holds.
    void apply_edits() {
        for (auto& [uid, edit] : edits_) {
            const std::string name = file_of(uid);
            if (edit.remove) {
                writer_.stage_removal(name);
                for (const auto& [key, r] : records_)
                    if (sync_key_parts(key).uid == uid) removed_.push_back({key, name});
                continue;
            }
            std::string bytes;
            if (edit.whole_item) {
                bytes = whole_item_file(uid, edit);
            } else if (!edit.series_file.empty()) {
                bytes = edit.series_file;
                ++counts_.to_vdir;
                const size_t more = edit.recorded.size() - 1;
                say("to the vdir: " + describe(edit.recorded.begin()->second.event) +
                    (more == 0 ? ""
                               : " and " + std::to_string(more) +
                                     (more == 1 ? " more occurrence" : " more occurrences") + ", as one event"));
            } else if (!edit.occurrences.empty()) {
                std::string old, error;
                if (read_vdir_file(vdir_, name, old, error))
                    bytes = ical_patch_series(old, uid, edit.occurrences, std::time(nullptr));
            } else if (edit.whole) {
                const bool first_day = in_days_group({uid, "", 0});
                bytes = file_for(uid, name, edit.whole->event, first_day);
            }
            if (bytes.empty()) {
                std::string what;
                for (const auto& [key, c] : edit.recorded) what += (what.empty() ? "" : "; ") + describe(c.event);
                report_.failed((what.empty() ? "" : what + ": ") + vdir_ + "/" + name +
                               ": the calendar's changes cannot be made in it");
                failed_ = true;
                continue;
            }
            if (!writer_.stage(name, bytes)) {
                report_.failed(vdir_ + "/" + name + ": cannot be written: " + writer_.error());
                failed_ = true;
                continue;
            }
            record_written(uid, name, bytes, edit);
        }
    }

    // An imported item's file as the import kept its text: what the
    // calendar did not change as it came, an occurrence whose line changed
    // as an occurrence of its own, one cleared as an EXDATE; "" when it
    // cannot be made.  Said once for the item.
    std::string whole_item_file(const std::string& uid, const FileEdit& edit) {
        const WholeItem& item = whole_items_.at(uid);
        const IcalRead read = read_ical(item.joined, window_);
        if (!read.ok) return "";
        std::map<std::string, const IcalOccurrence*> by_recurrence;
        for (const IcalOccurrence& o : read.occurrences) by_recurrence.emplace(o.recurrence, &o);
        std::vector<ItemOccurrence> occurrences;
        for (const auto& [recurrence, parts] : item.parts) {
            const auto o = by_recurrence.find(recurrence);
            if (o == by_recurrence.end()) continue;
            occurrences.push_back(o->second->all_day ? days_occurrence(uid, *o->second, parts)
                                                     : timed_occurrence(uid, *o->second));
        }
        const ItemExport out = ical_export_item(item.joined, occurrences, std::time(nullptr));
        if (out.events.empty()) return "";
        std::string bytes = ical_begin(version_);
        for (const auto& [tzid, text] : out.zones) bytes += text;
        bytes += out.events + ical_end();
        // Named by its first line, with how many more it has: occurrences
        // of a series, days of an event of days.
        std::set<std::string> recurrences;
        for (const auto& [key, c] : edit.recorded) recurrences.insert(sync_key_parts(key).recurrence);
        const bool series = !recurrences.begin()->empty();
        const size_t more = (series ? recurrences.size() : edit.recorded.size()) - 1;
        const std::string what = series ? (more == 1 ? " occurrence" : " occurrences") : (more == 1 ? " day" : " days");
        ++counts_.to_vdir;
        say("to the vdir: " + describe(edit.recorded.begin()->second.event) +
            (more == 0 ? "" : " and " + std::to_string(more) + " more" + what + ", as one event"));
        return bytes;
    }

    // An occurrence at a time of day as its line stands against the event.
    ItemOccurrence timed_occurrence(const std::string& uid, const IcalOccurrence& o) const {
        ItemOccurrence out;
        out.recurrence = o.recurrence;
        const std::string key = sync_key({uid, o.recurrence, 0});
        const auto c = calendar_items_.find(key);
        if (c == calendar_items_.end()) {
            out.state = ItemOccurrence::State::cleared;
            return out;
        }
        if (as_imported_.count(key) != 0) return out;
        const Event& e = c->second.event;
        out.fields = fields_of(e);
        out.changes.start = e.day != date_key(o.date) || e.hour != o.hour || e.minute != o.minute;
        out.changes.summary =
            trimmed(e.text) != trimmed(fit_words(summary_text(o.summary), appointment_text_columns).kept);
        out.changes.alarm = alarm_flag(e.flag) != alarm_flag(o.flag);
        if (out.changes.start || out.changes.summary || out.changes.alarm) out.state = ItemOccurrence::State::changed;
        return out;
    }

    // An all-day occurrence as its days' notes stand: as it came while
    // every day holds what the import wrote, cleared when no day holds
    // anything, its summary the first day's text when that is new (not the
    // import's, cut short).  Another day changed stays the calendar's alone.
    ItemOccurrence days_occurrence(const std::string& uid, const IcalOccurrence& o,
                                   const std::vector<std::pair<int, ImportRecord>>& parts) const {
        ItemOccurrence out;
        out.recurrence = o.recurrence;
        bool all_held = true, all_gone = true;
        for (const auto& [part, r] : parts) {
            const std::string key = sync_key({uid, o.recurrence, part});
            all_held = all_held && as_imported_.count(key) != 0;
            all_gone = all_gone && calendar_items_.count(key) == 0;
        }
        if (all_held) return out;
        if (all_gone) {
            out.state = ItemOccurrence::State::cleared;
            return out;
        }
        const std::string first = sync_key({uid, o.recurrence, parts.front().first});
        const auto c = calendar_items_.find(first);
        if (c == calendar_items_.end() || as_imported_.count(first) != 0) return out;
        rename_days_occurrence(out, o.date, summary_text(o.summary), c->second.event.text);
        return out;
    }

    // The import's record of a piece of a whole item, or null.
    const ImportRecord* imported_piece(const std::string& uid, const ImportKey& piece) const {
        const auto item = whole_items_.find(uid);
        if (item == whole_items_.end()) return nullptr;
        const auto parts = item->second.parts.find(piece.recurrence);
        if (parts == item->second.parts.end()) return nullptr;
        for (const auto& [part, r] : parts->second)
            if (part == piece.part) return &r;
        return nullptr;
    }

    static std::string trimmed(std::string text) {
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    // The pieces of a file as written: those the calendar sent recorded as
    // it holds them; the others that the edit changed (the other days of an
    // event whose text changed) given to the calendar where they were in
    // step and it has not changed them, while a day kept apart stays so;
    // the occurrences now excluded forgotten.
    void record_written(const std::string& uid, const std::string& name, const std::string& bytes,
                        const FileEdit& edit) {
        std::vector<Piece> pieces;
        std::string read_uid, why;
        pieces_of_file(bytes, pieces, read_uid, why);
        std::set<std::string> held;
        for (Piece& p : pieces) {
            p.key.uid = uid;
            const std::string key = sync_key(p.key);
            held.insert(key);
            VdirItem v;
            v.file = name;
            v.parsed = true;
            v.key = p.key;
            v.event = p.event;
            v.bytes_hash = content_hash(bytes);
            v.hash = content_hash(p.event.canonical());
            const auto sent = edit.recorded.find(key);
            const auto r = records_.find(key);
            const auto c = calendar_items_.find(key);
            if (sent != edit.recorded.end()) {
                SyncRecord next;
                next.file = name;
                next.bytes_hash = v.bytes_hash;
                next.vdir_hash = v.hash;
                set_calendar_place(next, sent->second);
                pending_[key] = next;
            } else if (const ImportRecord* cleared = edit.whole_item ? imported_piece(uid, p.key) : nullptr) {
                // A day of an imported event cleared in the calendar alone:
                // kept so, the event whole in the vdir.
                SyncRecord next;
                next.file = name;
                next.bytes_hash = v.bytes_hash;
                next.vdir_hash = v.hash;
                next.kind = cleared->kind;
                next.day = cleared->day;
                next.place = cleared->place;
                next.calendar_hash = cleared_here;
                pending_[key] = next;
            } else if (pending_.count(key) != 0) {
                SyncRecord& next = pending_[key];
                next.file = name;
                next.bytes_hash = v.bytes_hash;
                next.vdir_hash = v.hash;
            } else if (r != records_.end() && v.hash == r->second.vdir_hash) {
                SyncRecord next = r->second;
                next.file = name;
                next.bytes_hash = v.bytes_hash;
                pending_[key] = next;
            } else if (r != records_.end() && r->second.calendar_hash != r->second.vdir_hash) {
                // Kept apart from the event in the calendar (a day cleared
                // or given a text of its own there): it stays so.
                SyncRecord next = r->second;
                next.file = name;
                next.bytes_hash = v.bytes_hash;
                next.vdir_hash = v.hash;
                pending_[key] = next;
            } else if (r != records_.end() && c != calendar_items_.end() &&
                       content_hash(c->second.event.canonical()) == r->second.calendar_hash) {
                to_calendar(key, v, &c->second);
            } else {
                continue;  // new in the file, or changed in the calendar too: the next sync decides
            }
            to_stat_.push_back(key);
        }
        // A whole item's line the import placed on a day the sync no
        // longer looks at: the line's owner all the same, left behind as
        // the window's occurrences are (never an event of its own).
        for (const auto& [key, c] : edit.recorded) {
            const int day = c.event.day;
            if ((!edit.whole_item && edit.series_file.empty()) || held.count(key) != 0 ||
                (day >= window_.recurring_from && day <= window_.recurring_to))
                continue;
            SyncRecord next;
            next.file = name;
            next.bytes_hash = content_hash(bytes);
            set_calendar_place(next, c);
            next.vdir_hash = next.calendar_hash;
            pending_[key] = next;
            to_stat_.push_back(key);
        }
        for (const auto& [key, r] : records_)
            if (sync_key_parts(key).uid == uid && held.count(key) == 0 && r.calendar_hash != cleared_here)
                removed_.push_back({key, ""});
    }

    bool write_all() {
        std::vector<std::string> failures;
        if (!calendar_.save(failures)) {
            for (const std::string& f : failures) report_.failed(f);
            report_.failed("nothing synced");
            failed_ = true;
            return false;
        }
        wrote_ = true;
        writer_.commit();
        std::set<std::string> failed_files(writer_.failures().begin(), writer_.failures().end());
        for (const std::string& f : failed_files) {
            report_.failed(vdir_ + "/" + f + ": cannot be written: " + writer_.error());
            failed_ = true;
        }
        std::map<std::string, VdirFile> written;
        for (const VdirFile& f : writer_.written()) written[f.name] = f;
        for (const std::string& uid : to_stat_) {
            SyncRecord& r = pending_[uid];
            const auto w = written.find(r.file);
            if (w == written.end()) {
                pending_.erase(uid);  // not in place: tried again by the next sync
                continue;
            }
            r.size = w->second.size;
            r.mtime_ns = w->second.mtime_ns;
        }
        // The records of lines that moved to make room follow them (every
        // vdir's and the import's), then this round's are written where
        // their lines stand now.
        for (const auto& [day, moved] : calendar_.moved_lines())
            if (!db_.move_lines(day, moved)) return fail_db();
        for (auto& [uid, r] : pending_)
            if (r.kind == RecordKind::appointment) r.place = calendar_.line_now(r.day, r.place);
        // A file that could not be removed keeps its record: the next sync
        // tries again.
        for (const auto& [uid, file] : removed_)
            if (failed_files.count(file) == 0 && !db_.remove_sync(vdir_, uid)) return fail_db();
        for (const auto& [uid, r] : pending_)
            if (!db_.put_sync(vdir_, uid, r)) return fail_db();
        // The files left alone, as they are now.
        for (const auto& [file, left] : stays_alone_) {
            const auto before = left_alone_.find(file);
            if (before != left_alone_.end() && before->second.size == left.size &&
                before->second.mtime_ns == left.mtime_ns && before->second.why == left.why)
                continue;
            if (!db_.put_left_alone(vdir_, file, left)) return fail_db();
        }
        for (const auto& [file, left] : left_alone_)
            if (stays_alone_.count(file) == 0 && !db_.remove_left_alone(vdir_, file)) return fail_db();
        if (!db_.commit()) return fail_db();
        return true;
    }

    std::string vdir_;
    RecordsDb& db_;
    const std::string& version_;  // the program's, in the files it makes
    Report& report_;
    VdirWriter writer_;
    CalendarSide calendar_;
    const std::string data_id_;  // in the UIDs the calendar makes
    // The lines of what was done (true) or left as it is, told once it is
    // done: a sync that writes nothing in the end tells of no change.
    std::vector<std::pair<bool, std::string>> said_;
    SyncRecords records_;
    std::map<std::string, std::vector<std::string>> by_file_;  // file -> the keys of its records
    std::map<std::string, std::string> uid_file_;              // UID -> its file in the vdir
    std::map<std::string, VdirItem> files_;                    // key -> the piece in the vdir
    std::map<std::string, CalendarItem> calendar_items_;
    std::vector<CalendarItem> new_calendar_;
    std::set<std::string> taken_uids_, taken_files_;
    std::map<std::string, SyncRecord> pending_;  // records to write
    std::vector<std::string> to_stat_;           // of pending_: files being written, etag after the commit
    std::vector<std::pair<std::string, std::string>> removed_;  // records to remove, with the file removed ("" none)
    std::map<std::string, RecordsDb::LeftAlone> left_alone_;    // file -> as the last sync left it alone
    std::map<std::string, RecordsDb::LeftAlone> stays_alone_;   // file -> left alone now
    std::map<std::string, FileEdit> edits_;
    std::map<std::string, WholeItem> whole_items_;           // UID -> an imported item that goes to the vdir whole
    std::map<std::string, std::string> series_files_;        // UID -> a calendar series' file, going whole
    std::map<std::pair<int, int>, ImportKey> series_lines_;  // (day, line) -> its series' occurrence
    std::map<std::string, std::vector<std::string>> days_groups_;   // group -> the keys of its days
    std::map<std::string, std::vector<std::string>> cleared_days_;  // group -> its days cleared in the calendar
    std::set<std::string> present_uids_;                            // the UIDs of the vdir's files now
    std::set<std::string> told_alone_;
    std::set<std::string> renamed_;
    std::set<std::string> as_imported_;  // keys of linked lines that hold what the import wrote  // keys of records
                                         // renamed after their series' move
    const IcalWindow window_ = recurring_window();
    SyncCounts counts_;
    bool again_ = false;
    bool force_delete_ = false;
    bool failed_ = false;
    bool wrote_ = false;
};

}  // namespace

SyncEngine::SyncEngine(const DataDir& dir, std::string vdir, std::string version, Report& report)
    : dir_(dir),
      vdir_(std::move(vdir)),
      version_(std::move(version)),
      report_(report),
      data_dir_(resolve_data_dir(dir, report)) {}

SyncResult SyncEngine::run(bool force_delete) {
    SyncResult result;
    if (!ready()) {
        result.failed = true;
        return result;
    }
    remove_vdir_leftovers(vdir_);
    std::set<std::string> told;
    for (int round = 0; round < 2; ++round) {
        RecordsDb db;
        if (!db.open(dir_.state_dir(), data_dir_, true)) {
            report_.failed("the sync status " + db.error());
            result.failed = true;
            break;
        }
        SyncRound sync(dir_, vdir_, db, round > 0, force_delete, version_, report_);
        const bool done = sync.run();
        if (!done) db.rollback();
        result.failed = result.failed || sync.failed();
        // What was written is told and counted, even when its status could
        // not be kept; each line once, though the second round meets again
        // what the first left as it was.
        if (done || sync.wrote()) {
            sync.tell(told);
            result.counts.to_vdir += sync.counts().to_vdir;
            result.counts.to_calendar += sync.counts().to_calendar;
            result.counts.deleted += sync.counts().deleted;
            result.counts.conflicts += sync.counts().conflicts;
            result.counts.cut += sync.counts().cut;
        }
        if (!done || !sync.created_files()) break;
    }
    return result;
}

}  // namespace tulvo
