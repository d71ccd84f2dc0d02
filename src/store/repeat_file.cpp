/*
 * Keeps the list of repeating appointments and puts their occurrences on the day sheets. An update
 * takes the directory's lock, reads the list into a RepeatFile, alters series and sheets in
 * memory, and has save_all write both in one batch. WRITTEN tells how far a series has been
 * carried out; a top-up goes on from there to a year after today and notes days without room in
 * MISSED. Sheet lines carry no mark of their series: line_holds_series knows them by day, time and
 * text.
 */
#include "store/repeat_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "calendar/appointment_time.h"
#include "store/calendar_places.h"
#include "store/data_dir.h"
#include "store/name_memo.h"

namespace tulvo {

namespace {

constexpr const char* file_heading =
    "; Repeating appointments, one a line:\n"
    "; UID FIRST RULE UNTIL TIME FLAG WRITTEN MISSED TEXT\n";
constexpr int series_fields = 8;  // the words before the text

bool is_note(const std::string& line) {
    const size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos || line[start] == ';';
}

bool read_day(const std::string& word, int& key) {
    CalDate date;
    if (read_date_text(word, date) != DateText::ok) return false;
    key = date_key(date);
    return true;
}

// Takes exactly HH:MM: "09:30" gives 9 and 30, while "9:30" fails on its length and "24:00" on its
// hour.
bool read_time(const std::string& word, int& hour, int& minute) {
    if (word.size() != 5 || word[2] != ':') return false;
    for (const size_t i : {0U, 1U, 3U, 4U})
        if (word[i] < '0' || word[i] > '9') return false;
    hour = (word[0] - '0') * 10 + (word[1] - '0');
    minute = (word[3] - '0') * 10 + (word[4] - '0');
    return hour <= 23 && minute <= 59;
}

// Steps through the calendar date, so that month and year ends come out right; a key that is no
// date still yields a greater key.
int next_day(int key) {
    CalDate date;
    if (!date_of_key(key, date)) return key + 1;
    return date_key(add_days(date, 1));
}

// The series' time and text read from a sheet line: its time on the
// 24-hour clock (-1 for none) and its text without the spaces around it.
struct LineReading {
    int minutes = -1;
    std::string text;
};
LineReading read_line_of_sheet(const char* line) {
    LineReading r;
    AppointmentTime t;
    const int hour = appointment_hour_24(line, t);
    if (hour != no_time_of_day) r.minutes = hour * 60 + t.minute;
    // Without this check a line shorter than the text column would be read past its end.
    if (std::strlen(line) > static_cast<size_t>(appointment_text_column)) {
        r.text = line_content(line + appointment_text_column);
        // For text of spaces only, find_first_not_of gives npos; min turns that into the whole
        // length, and the text becomes empty.
        r.text.erase(0, std::min(r.text.size(), r.text.find_first_not_of(' ')));
    }
    return r;
}

// The flag is not compared, and a line without a time reads as -1, which no time of day equals.
bool holds_time_and_text(const Series& s, const DaySheet& sheet) {
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
        const LineReading r = read_line_of_sheet(sheet.lines[i]);
        if (r.minutes == s.hour * 60 + s.minute && r.text == s.text) return true;
    }
    return false;
}

// The binary search needs `missed` in ascending order; read_series_line and top_up_file sort it
// after adding days.
bool is_missed(const Series& s, int day) { return std::binary_search(s.missed.begin(), s.missed.end(), day); }

// Sheets read once and written together.
class Sheets {
public:
    explicit Sheets(const DataDir& dir) : dir_(dir) {}

    // The day's sheet: its file, else the template; with `file_only` a day
    // without a file gives null, as does a day neither could be read for.
    DaySheet* get(int day, bool file_only) {
        // A sheet already held is returned without regard to `file_only`, so one Sheets object
        // should be used with one value of it throughout. The pointer stays good while other days
        // are added, because a std::map does not move its entries.
        auto found = sheets_.find(day);
        if (found != sheets_.end()) return &found->second.sheet;
        CalDate date;
        if (!date_of_key(day, date)) return nullptr;
        Entry entry;
        const DaySheetSource source = read_day_sheet(dir_, date, entry.sheet);
        if (source == DaySheetSource::none || source == DaySheetSource::path_too_long) return nullptr;
        if (file_only && source != DaySheetSource::day_file) return nullptr;
        return &sheets_.emplace(day, entry).first->second.sheet;
    }
    // The day must have come from get() before; at() throws for a day that is not held.
    void changed(int day) { sheets_.at(day).changed = true; }
    bool any_changed() const {
        return std::any_of(sheets_.begin(), sheets_.end(), [](const auto& e) { return e.second.changed; });
    }
    // Stops at the first failure, with later sheets unwritten; it is the batch around it in
    // save_all that keeps a partial set from being committed.
    FileResult save() const {
        for (const auto& [day, entry] : sheets_) {
            if (!entry.changed) continue;
            CalDate date;
            date_of_key(day, date);
            FileResult saved = save_day_sheet(dir_, date, entry.sheet);
            if (!saved) return saved;
        }
        return FileStatus::ok;
    }

private:
    struct Entry {
        DaySheet sheet{};
        bool changed = false;
    };
    const DataDir& dir_;
    std::map<int, Entry> sheets_;
};

// The sheets and the file saved together: in the batch in progress, else
// in one of their own, committed under the directory's lock.
FileResult save_all(const DataDir& dir, const Sheets& sheets, const RepeatFile& file) {
    // With a batch already in progress the caller commits it, so success here means only that the
    // writes were accepted into it.
    const bool own = dir.batch() == nullptr;
    if (own) dir.begin_batch();
    FileResult result = sheets.save();
    if (result) result = save_repeat_file(dir, file);
    if (own) {
        // The commit is skipped after any failure, but end_batch runs either way, so that no batch
        // of ours stays open.
        if (result) result = dir.commit_batch();
        dir.end_batch();
    }
    return result;
}

}  // namespace

// The pointer leads into `lines` and is lost when entries are added or erased. With a UID given
// twice, the first line wins.
Series* RepeatFile::find(const std::string& uid) {
    for (RepeatLine& line : lines)
        if (line.is_series && line.series.uid == uid) return &line.series;
    return nullptr;
}

std::string series_line(const Series& s) {
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", s.hour, s.minute);
    std::string missed;
    for (const int day : s.missed) missed += (missed.empty() ? "" : ",") + key_text(day);
    // Every field must be one non-empty word, or the reader would count the words wrongly: "-"
    // stands for no end, no flag and no missed days. WRITTEN is never put out earlier than FIRST.
    std::string line = s.uid + ' ' + key_text(s.first) + ' ' + repeat_word(s.rule) + ' ' +
                       (s.until != 0 ? key_text(s.until) : "-") + ' ' + time + ' ' +
                       (alarm_flag(s.flag) != ' ' ? s.flag : '-') + ' ' + key_text(std::max(s.written, s.first)) + ' ' +
                       (missed.empty() ? "-" : missed) + ' ' + s.text;
    return line;
}

bool read_series_line(const std::string& line, Series& s, std::string& why) {
    std::vector<std::string> words;
    size_t at = 0;
    // Takes eight words and leaves the rest of the line whole, so the text may hold spaces. In "u1
    // FIRST RULE - 09:30 - WRITTEN - Staff meeting" the eighth word is the last "-", and the text
    // is "Staff meeting".
    while (static_cast<int>(words.size()) < series_fields) {
        const size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const size_t end = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    std::string text = at < line.size() ? line.substr(at) : "";
    text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
    text.erase(text.find_last_not_of(' ') + 1);
    if (static_cast<int>(words.size()) < series_fields || text.empty()) {
        why = "not the nine fields UID FIRST RULE UNTIL TIME FLAG WRITTEN MISSED TEXT";
        return false;
    }
    // Built apart from `s`, which is assigned only after every field has passed; a rejected line
    // leaves the caller's series as it was.
    Series r;
    r.uid = words[0];
    if (!read_day(words[1], r.first)) return why = "no first day: " + words[1], false;
    const std::optional<Repeat> rule = repeat_of_word(words[2]);
    if (!rule) return why = "no such rule: " + words[2], false;
    r.rule = *rule;
    // "-" leaves `until` at 0, which the rest of the code takes as no end.
    if (words[3] != "-" && !read_day(words[3], r.until)) return why = "no end day: " + words[3], false;
    if (r.until != 0 && r.until < r.first) return why = "ends before it starts", false;
    if (!read_time(words[4], r.hour, r.minute)) return why = "no time (HH:MM): " + words[4], false;
    if (words[5].size() != 1) return why = "no flag: " + words[5], false;
    r.flag = alarm_flag(words[5][0]);
    if (!read_day(words[6], r.written)) return why = "no day written up to: " + words[6], false;
    if (words[7] != "-") {
        std::istringstream days(words[7]);
        std::string day;
        while (std::getline(days, day, ',')) {
            int key = 0;
            if (!read_day(day, key)) return why = "no missed day: " + day, false;
            r.missed.push_back(key);
        }
        // The list may have been typed in any order, but is_missed searches it as sorted.
        std::sort(r.missed.begin(), r.missed.end());
    }
    r.text = text;
    s = std::move(r);
    return true;
}

RepeatFile read_repeat_file(const DataDir& dir) {
    RepeatFile file;
    OpenedFile stream = dir.open(repeat_file_name, "rt");
    if (!stream) {
        if (stream.path_too_long) {
            file.result = FileStatus::path_too_long;
        } else if (stream.error != ENOENT) {
            std::string path;
            dir.file_path(repeat_file_name, path);
            file.result = FileResult::failure(std::string(repeat_file_name) + ": " + why_unreadable(path));
        }
        return file;
    }
    file.exists = true;
    std::string line;
    int number = 0;
    // Every line is kept with its raw text, notes and unreadable ones too, so that saving the list
    // does not lose them. Notes count in `number`, which therefore matches what an editor shows.
    auto take = [&] {
        ++number;
        RepeatLine entry;
        entry.raw = line;
        if (!is_note(line)) {
            entry.is_series = read_series_line(line, entry.series, entry.problem);
            if (!entry.is_series)
                file.problems.push_back(std::string(repeat_file_name) + " line " + std::to_string(number) + ": " +
                                        entry.problem);
        }
        file.lines.push_back(std::move(entry));
        line.clear();
    };
    for (int c = stream->get(); c >= 0; c = stream->get()) {
        if (c == '\n') {
            take();
        } else {
            // Raw lines are written back through c_str(), where a NUL would cut them short.
            line.push_back(c != 0 ? static_cast<char>(c) : ' ');
        }
    }
    // A last line without a line end counts too; the next save gives it one.
    if (!line.empty()) take();
    stream->close();
    return file;
}

FileResult save_repeat_file(const DataDir& dir, const RepeatFile& file) {
    OpenedFile stream = dir.open(repeat_file_name, "wt");
    if (!stream) return stream.result();
    // An existing file has its heading among `lines` as notes, so writing it again would double
    // it.
    if (!file.exists) stream->write(file_heading);
    for (const RepeatLine& line : file.lines) {
        stream->write(line.is_series ? series_line(line.series).c_str() : line.raw.c_str());
        stream->put('\n');
    }
    return stream->close_result();
}

std::string new_series_uid() {
    std::random_device random;
    // Two 32-bit draws fill the 64 bits. The result has no spaces, as the UID must remain a single
    // word in the file.
    const uint64_t value = (static_cast<uint64_t>(random()) << 32) ^ random();
    char uid[32];
    std::snprintf(uid, sizeof uid, "tulvo-%016llx", static_cast<unsigned long long>(value));
    return uid;
}

bool line_holds_series(const Series& s, int day, const char* line) {
    // The first day counts without a look at the rule, WRITTEN or MISSED. Any other day must be
    // one the series has reached and the rule falls on, and must not have been missed for want of
    // room.
    if (day != s.first && (day > s.written || !repeats_on(s.rule, s.first, day) || is_missed(s, day))) return false;
    if (s.until != 0 && day > s.until) return false;
    const LineReading r = read_line_of_sheet(line);
    // Both times are minutes since midnight, 09:30 being 570. A line whose time or text was
    // changed by hand no longer belongs to the series.
    return r.minutes == s.hour * 60 + s.minute && r.text == s.text;
}

const Series* series_of_line(const RepeatFile& file, int day, const char* line) {
    for (const RepeatLine& entry : file.lines)
        if (entry.is_series && line_holds_series(entry.series, day, line)) return &entry.series;
    return nullptr;
}

std::vector<SeriesDay> series_days(const DataDir& dir, const Series& s) {
    std::vector<SeriesDay> days;
    for (const int day : repeat_days(s.rule, s.first, s.until, s.first, std::max(s.written, s.first))) {
        if (is_missed(s, day)) {
            days.push_back({day, Occurrence::missed});
            continue;
        }
        CalDate date;
        DaySheet sheet{};
        // Cleared stands unless the day's own file shows otherwise, so a day without a file, or
        // with the appointment moved to another time, counts as cleared.
        Occurrence state = Occurrence::cleared;
        if (date_of_key(day, date) && read_day_sheet(dir, date, sheet) == DaySheetSource::day_file)
            for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
                if (line_holds_series(s, day, sheet.lines[i])) {
                    state = Occurrence::kept;
                    break;
                }
                const LineReading r = read_line_of_sheet(sheet.lines[i]);
                // Other text at the series' time means edited, but the search goes on: a later
                // line that still holds the series makes the day kept.
                if (r.minutes == s.hour * 60 + s.minute && !r.text.empty()) state = Occurrence::edited;
            }
        days.push_back({day, state});
    }
    return days;
}

namespace {

// The top-up of the series of `file` as read (under the lock), saved with
// the sheets it wrote; `file_changed` when the file is to be saved anyway.
void top_up_file(const DataDir& dir, RepeatFile& file, const CalDate& today, int skip_day, bool file_changed,
                 RepeatReport& report) {
    const int horizon = one_year_after(date_key(today));
    Sheets sheets(dir);
    for (RepeatLine& line : file.lines) {
        if (!line.is_series) continue;
        Series& s = line.series;
        const int end = s.until != 0 ? std::min(s.until, horizon) : horizon;
        // Already carried out to its end or to the horizon; as today moves on, so does the
        // horizon, and the series is taken up again.
        if (std::max(s.written, s.first) >= end) continue;
        int written = end;
        // Starts after the later of WRITTEN and FIRST, so the first day itself is never written
        // here.
        for (const int day : repeat_days(s.rule, s.first, s.until, next_day(std::max(s.written, s.first)), end)) {
            if (day == skip_day) {
                // The open sheet: this day and the rest wait for the next top-up.
                CalDate date;
                date_of_key(day, date);
                // WRITTEN stops the day before the open sheet. For a weekly series written to the
                // 1st with the 15th open, the 8th is filled, WRITTEN becomes the 14th, and the
                // next top-up begins with the 15th.
                written = std::max(s.first, date_key(add_days(date, -1)));
                break;
            }
            DaySheet* sheet = sheets.get(day, false);
            // A day that holds it already (WRITTEN lowered by hand) is not
            // given a second copy.
            if (sheet != nullptr && holds_time_and_text(s, *sheet)) continue;
            const LinePlace place =
                sheet != nullptr ? put_appointment(*sheet, s.hour, s.minute, s.flag, s.text) : LinePlace{};
            if (place.line < 0) {
                // WRITTEN still moves past this day, so it is not tried again; MISSED keeps
                // line_holds_series from taking a like line there for the series.
                s.missed.push_back(day);
                report.no_room.push_back({day, s.text});
                continue;
            }
            sheets.changed(day);
            ++report.written;
        }
        std::sort(s.missed.begin(), s.missed.end());
        // Also moves on when no sheet changed, for instance when the rule has no day in the span,
        // so that the span is not gone through again.
        if (written > s.written) {
            s.written = written;
            file_changed = true;
        }
    }
    if (file_changed || sheets.any_changed()) report.result = save_all(dir, sheets, file);
}

}  // namespace

bool repeat_file_may_exist(const DataDir& dir) {
    std::string path;
    const FileResult located = locate_data_file(dir, repeat_file_name, repeat_file_memo_name, path);
    // A failed lookup counts as yes: only a clear answer that there is no file gives false.
    return !located || !path.empty();
}

RepeatReport top_up_repeats(const DataDir& dir, const CalDate& today, int skip_day) {
    RepeatReport report;
    // Taken before the file is read and held until it is saved, so that another holder of the lock
    // cannot change the list in between.
    const DataDirLock lock(dir);
    RepeatFile file = read_repeat_file(dir);
    report.problems = file.problems;
    // A directory whose paths leave no room for the file's name holds no
    // series: nothing to top up, and no reason to end the calendar.
    if (!file.result.path_too_long()) report.result = file.result;
    if (!file.result || !file.exists) return report;
    top_up_file(dir, file, today, skip_day, false, report);
    return report;
}

// The new series and its first days are written together: a failure
// leaves neither the series nor a sheet.
RepeatReport start_repeat(const DataDir& dir, const CalDate& today, Series series) {
    RepeatReport report;
    const DataDirLock lock(dir);
    RepeatFile file = read_repeat_file(dir);
    report.problems = file.problems;
    report.result = file.result;
    if (!file.result) return report;
    // Marks the first day as done: the top-up begins with the day after it and leaves the first
    // day's own line alone.
    series.written = series.first;
    RepeatLine line;
    line.is_series = true;
    line.series = std::move(series);
    file.lines.push_back(std::move(line));
    // No day is skipped, and `true` has the file saved even when no sheet needed a line.
    top_up_file(dir, file, today, 0, true, report);
    return report;
}

RepeatReport stop_repeat(const DataDir& dir, const std::string& uid, int from, int skip_day) {
    RepeatReport report;
    const DataDirLock lock(dir);
    RepeatFile file = read_repeat_file(dir);
    report.problems = file.problems;
    report.result = file.result;
    if (!file.result) return report;
    Series* s = file.find(uid);
    if (s == nullptr) {
        report.result = FileResult::failure("no series " + uid + " in " + repeat_file_name);
        return report;
    }
    DaySheet model{};
    // The template supplies what an emptied line should look like; when it cannot be opened,
    // cleared_line is given null instead.
    const bool have_model = [&] {
        OpenedFile stream = dir.open_or_shipped(day_template_name, "rt");
        if (!stream) return false;
        read_day_sheet_from(*stream, CalDate{}, model);
        stream->close();
        return true;
    }();
    Sheets sheets(dir);
    for (const int day : repeat_days(s->rule, s->first, s->until, from, std::max(s->written, s->first))) {
        // These days count neither as cleared nor as kept: the open sheet is not touched here, and
        // a missed day never got a line.
        if (day == skip_day || is_missed(*s, day)) continue;
        DaySheet* sheet = sheets.get(day, true);
        bool found = false;
        // At most one line a day is cleared. A day with no sheet file, or whose line was edited,
        // falls through to `kept`.
        for (int i = first_appointment_line; sheet != nullptr && i < day_sheet_lines && !found; ++i) {
            if (!line_holds_series(*s, day, sheet->lines[i])) continue;
            const std::string cleared = cleared_line(have_model ? &model : nullptr, i);
            std::snprintf(sheet->lines[i], sizeof sheet->lines[i], "%s", cleared.c_str());
            sheets.changed(day);
            found = true;
        }
        ++(found ? report.cleared : report.kept);
    }
    if (from <= s->first) {
        // Finds the same first match as file.find, so there is always a line to erase. After this
        // `s` points at no valid series and must not be used.
        file.lines.erase(std::find_if(file.lines.begin(), file.lines.end(),
                                      [&](const RepeatLine& l) { return l.is_series && l.series.uid == uid; }));
    } else {
        CalDate date;
        date_of_key(from, date);
        s->until = date_key(add_days(date, -1));
        // WRITTEN must not lie past the new end, and missed days from `from` on go with the days
        // that were dropped; lower_bound relies on their order.
        s->written = std::min(s->written, s->until);
        s->missed.erase(std::lower_bound(s->missed.begin(), s->missed.end(), from), s->missed.end());
    }
    report.result = save_all(dir, sheets, file);
    return report;
}

}  // namespace tulvo
