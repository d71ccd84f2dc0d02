/*
 * Works out from the flagged lines of the day sheets and from the armed alarm's state file which
 * alarms lie ahead, and rings them when their moment comes. reload() reads the state file first,
 * because that decides the data directory, then the sheets; sheet_changed() rereads a single one.
 * Each read drops the cached plan, and plan() merges both sources into one list sorted by moment.
 * step() walks that list, rings what is due and returns the moment of the next alarm, or -1 for
 * none. Marks, in memory and as files in the state directory, keep an alarm from ringing again.
 */
#include "alarm/alarm_keeper.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "calendar/appointment_time.h"
#include "store/alarm_marks.h"
#include "store/alarm_state.h"
#include "store/data_dir.h"
#include "store/data_file.h"
#include "store/day_sheet.h"

namespace tulvo {

namespace {

const char* const prefix = "tulvo-alarm: ";
constexpr int day_seconds = 24 * 60 * 60;
// A flagged line rings at the second the calendar arms the clock for.
constexpr int line_alarm_second = 2;

// An empty directory gives the bare name, since a leading slash would make the path absolute.
std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string date_text(std::chrono::year_month_day day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

// Counting in sys_days carries over month and year ends: 2024-03-01 with -1 gives 2024-02-29.
std::chrono::year_month_day days_after(std::chrono::year_month_day day, int days) {
    return std::chrono::year_month_day{std::chrono::sys_days{day} + std::chrono::days{days}};
}

}  // namespace

// When stat fails the stamp keeps its defaults, so a file that stays missing looks unchanged. The
// change time is included because a chmod alters it but neither size nor modification time.
AlarmKeeper::FileStamp AlarmKeeper::stamp_of(const std::string& path) {
    FileStamp stamp;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = static_cast<unsigned long long>(st.st_size);
    stamp.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.ctime_ns = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return stamp;
}

// Says a thing once per state of the file. The path alone is the key, so a different message about
// the same unchanged file is dropped too.
void AlarmKeeper::report(const std::string& path, const std::string& line) {
    const FileStamp stamp = stamp_of(path);
    const auto known = reported_.find(path);
    if (known != reported_.end() && known->second == stamp) return;
    reported_[path] = stamp;
    output_.problem(prefix + line);
}

void AlarmKeeper::read_alarm_state() {
    planned_ = false;
    const std::string path = alarm_file_path(dir_.state_dir());
    const AlarmFileRead read = read_alarm_file(path);
    // Bad until shown otherwise: the early returns for an unreadable or malformed file, and for a
    // time make_arming() refuses, leave it so, and describe() then returns false.
    held_ = Held::bad;
    switch (read.kind) {
        case AlarmRead::none:
            held_ = Held::none;
            reported_fine(path);
            return;
        case AlarmRead::unreadable: report(path, "cannot read " + path + ": " + read.why); return;
        case AlarmRead::malformed: report(path, path + ": " + read.why); return;
        case AlarmRead::armed: break;
    }
    if (!make_arming(read.state, read.changed, arming_)) {
        report(path, path + ": the alarm's date and time are no local time");
        return;
    }
    held_ = Held::armed;
    reported_fine(path);
}

void AlarmKeeper::reload(std::time_t now, const std::function<void(const std::string&)>& watch) {
    read_alarm_state();
    // The directory the calendar that armed the alarm saves in; else the
    // notifier's own, as the calendar finds it.
    if (held_ == Held::armed && !arming_.state.data_dir.empty()) {
        data_dir_ = arming_.state.data_dir;
    } else {
        data_dir_ = dir_.path();
        if (data_dir_.empty()) data_dir_ = ".";
    }
    // Called before the listing, so that a caller that starts watching here can also hear of a
    // sheet saved while the others are being read.
    if (watch) watch(data_dir_);
    const std::chrono::year_month_day yesterday = days_after(local_day(now), -1);
    // The earliest day whose sheets are read; sheet_changed() applies the same limit later.
    first_key_ = yesterday.ok() ? date_key(from_ymd(yesterday)) : 0;
    // Emptied before the listing can fail: without a readable directory only the armed alarm is
    // left to plan, not sheets from an earlier load.
    sheets_.clear();
    planned_ = false;
    std::vector<SheetFile> files;
    if (const FileResult listed = list_day_sheets(data_dir_, first_key_, files); !listed) {
        report(data_dir_, listed.error() == ENOENT
                              ? "the data directory " + data_dir_ + " is not there"
                              : "cannot read the data directory " + data_dir_ + ": " + listed.why());
        return;
    }
    reported_fine(data_dir_);
    for (const SheetFile& file : files) read_sheet(file.name, file.date);
    // The calendar's alarm of an earlier day shows that day's text.
    if (held_ == Held::armed && date_key(from_ymd(arming_.day)) < first_key_) {
        char name[32];
        const CalDate day = from_ymd(arming_.day);
        appointment_file_name(day, name);
        // No such sheet is no error: the armed alarm then enters the plan as an entry of its own,
        // without a line's text.
        const std::string on_disk = find_name_ignoring_case(data_dir_, name);
        if (!on_disk.empty()) read_sheet(on_disk, day);
    }
}

// Takes a bare file name in the data directory and ignores names that are no day sheet's. It
// serves for removed sheets as well, as read_sheet() forgets the day before it tries to open the
// file. Days before the limit count only if the armed alarm belongs to them.
void AlarmKeeper::sheet_changed(const std::string& name) {
    CalDate date;
    if (!appointment_file_day(name, date)) return;
    const int key = date_key(date);
    if (key < first_key_ && !(held_ == Held::armed && key == date_key(from_ymd(arming_.day)))) return;
    read_sheet(name, date);
}

void AlarmKeeper::read_sheet(const std::string& name, const CalDate& date) {
    const std::string path = join(data_dir_, name);
    const int key = date_key(date);
    // Dropped first, so that the early return for a removed or unreadable file leaves the day
    // without alarms.
    sheets_.erase(key);
    planned_ = false;
    std::unique_ptr<DataFile> file = DataFile::open(path, "rt");
    if (!file) {
        struct stat st;
        // lstat rather than stat: a symbolic link that points nowhere is still there, and is
        // reported as unreadable instead of passing for a removed file.
        if (::lstat(path.c_str(), &st) != 0)  // removed: nothing of it rings
            reported_fine(path);
        else
            report(path, "cannot read " + path + ": " + why_unreadable(path));
        return;
    }
    DaySheet sheet{};
    read_day_sheet_from(*file, date, sheet);
    file->close();
    Sheet read;
    read.date = date;
    std::string trouble;
    for (int line = first_appointment_line; line < day_sheet_lines; ++line) {
        AppointmentTime time;
        if (!parse_appointment_time(sheet.lines[line], time) || alarm_of(time.flag) == Alarm::none) continue;
        const int hour = appointment_hour_24(time);
        if (hour < 0) {
            // Only the first bad line is named, counted from 1 at first_appointment_line; the good
            // lines around it are still planned.
            if (trouble.empty())
                trouble = path + ": line " + std::to_string(line - first_appointment_line + 1) +
                          " is flagged for an alarm, but \"" + std::string(sheet.lines[line], 8) +
                          "\" is no time of day";
            continue;
        }
        read.flagged.push_back({line, hour, time.minute,
                                local_moment(to_ymd(date), hour, time.minute, line_alarm_second),
                                alarm_appointment(sheet, line)});
    }
    if (trouble.empty())
        reported_fine(path);
    else
        report(path, trouble);
    if (!read.flagged.empty()) sheets_[key] = std::move(read);
}

// Built on the first call after a change, then reused. The reference is to the cache itself, which
// is refilled in place, so ringing an alarm must not lead to a reload and a new plan while step()
// is still walking the list.
const std::vector<PlannedAlarm>& AlarmKeeper::plan() const {
    if (planned_) return plan_;
    std::vector<PlannedAlarm>& alarms = plan_;
    alarms.clear();
    for (const auto& [key, sheet] : sheets_) {
        const std::chrono::year_month_day day = to_ymd(sheet.date);
        for (const Flagged& f : sheet.flagged) {
            PlannedAlarm a;
            a.date = sheet.date;
            a.hour = f.hour;
            a.minute = f.minute;
            // Tested before the lead time comes off: with a lead of 5 minutes, -1 would turn into
            // -301 and pass for a very old alarm.
            if (f.moment == -1) continue;
            // before_ is in minutes: at 10, a line for 9:00 gets the moment 8:50:02.
            a.moment = f.moment - before_ * 60;
            a.line = f.line;
            a.appointment = f.appointment;
            a.mark = line_alarm_mark(day, f.hour, f.minute, f.line);
            alarms.push_back(std::move(a));
        }
    }
    if (held_ == Held::armed) {
        const AlarmState& s = arming_.state;
        const std::string mark = armed_alarm_mark(arming_.day, s.hour, s.minute, s.second);
        // The first flagged line at the alarm's time is the one the calendar
        // armed: it rings once, as that line.
        const auto line = std::find_if(alarms.begin(), alarms.end(), [&](const PlannedAlarm& a) {
            return to_ymd(a.date) == arming_.day && a.hour == s.hour && a.minute == s.minute;
        });
        if (line != alarms.end()) {
            // The line keeps its own moment and mark and gains the armed mark, so step() can see
            // that either of the two has rung.
            line->armed = true;
            line->armed_mark = mark;
        } else {
            // No flagged line at that time, perhaps because the flag was taken off: the alarm
            // stands alone, timed by arming_.due. Its mark is the armed one, and armed_mark stays
            // empty.
            PlannedAlarm a;
            a.date = from_ymd(arming_.day);
            a.hour = s.hour;
            a.minute = s.minute;
            a.moment = arming_.due - before_ * 60;
            a.armed = true;
            a.mark = mark;
            alarms.push_back(std::move(a));
        }
    }
    // step() stops at the first alarm that still waits and describe() at the first more than a day
    // ahead, so both depend on this order. Alarms of the same moment go by line number.
    std::stable_sort(alarms.begin(), alarms.end(), [](const PlannedAlarm& a, const PlannedAlarm& b) {
        if (a.moment != b.moment) return a.moment < b.moment;
        return a.line < b.line;
    });
    planned_ = true;
    return alarms;
}

Firing AlarmKeeper::firing_of(const PlannedAlarm& alarm, AlarmStep step, std::time_t now) const {
    Firing firing;
    firing.step = step;
    firing.hour = alarm.hour;
    firing.minute = alarm.minute;
    firing.day = to_ymd(alarm.date);
    // Judged by the local date, not by elapsed hours: an alarm for 23:59 handled at 0:01 is
    // already of an earlier day.
    firing.earlier_day = std::chrono::sys_days{firing.day} < std::chrono::sys_days{local_day(now)};
    firing.before = before_;
    firing.appointment = alarm.appointment;
    return firing;
}

// Only looks and claims nothing, so listing alarms does not stop them from ringing. Either mark is
// enough; memory is asked first, and it also covers alarms whose mark file could not be written.
bool AlarmKeeper::spent(const PlannedAlarm& alarm) const {
    const auto marked = [this](const std::string& mark) {
        return !mark.empty() && (rung_.count(mark) != 0 || alarm_mark_exists(dir_.state_dir(), mark));
    };
    return marked(alarm.mark) || marked(alarm.armed_mark);
}

std::time_t AlarmKeeper::step(std::time_t now) {
    const std::chrono::year_month_day today = local_day(now);
    if (today != pruned_on_) {
        // Marks are needed as long as what they mark could still ring: from
        // yesterday on (a missed alarm of late last night).
        prune_alarm_marks(dir_.state_dir(), days_after(today, -1));
        pruned_on_ = today;
    }
    for (const PlannedAlarm& alarm : plan()) {
        if (rung_.count(alarm.mark) != 0 || (!alarm.armed_mark.empty() && rung_.count(alarm.armed_mark) != 0)) continue;
        const AlarmStep step = alarm_step(alarm.moment, now);
        // The list is sorted, so nothing after this one is due yet. The returned moment has the
        // lead time already taken off.
        if (step == AlarmStep::wait) return alarm.moment;
        // Long missed: the calendar's alarm of today or yesterday is told of
        // once, a flagged line only on its own day.
        const std::chrono::year_month_day day = to_ymd(alarm.date);
        // On 10 May an armed alarm of 9 May is still told of and one of 8 May is dropped, while a
        // flagged line of 9 May is dropped as well.
        if (step == AlarmStep::tell_missed &&
            (alarm.armed ? std::chrono::sys_days{day} < std::chrono::sys_days{days_after(today, -1)} : day != today)) {
            // Remembered in memory only, with no mark file: a notifier started afresh comes to the
            // same answer from the dates.
            rung_.insert(alarm.mark);
            continue;
        }
        // A line the calendar armed whose alarm rang without it (the flag was
        // off then) has rung.
        if (!alarm.armed_mark.empty() && alarm_mark_exists(dir_.state_dir(), alarm.armed_mark)) {
            rung_.insert(alarm.mark);
            continue;
        }
        // Claimed before it rings: of notifiers sharing the directory only
        // the one that made the mark rings, and a notifier stopped while
        // ringing does not ring the same alarm again when it is started.
        const MarkResult claim = claim_alarm_mark(dir_.state_dir(), alarm.mark);
        rung_.insert(alarm.mark);
        // Another notifier, or an earlier run of this one, has the alarm. A failed claim is
        // reported below but still rings, and then only rung_ holds off a repeat, in this process
        // alone.
        if (claim.claim == MarkClaim::taken) continue;
        if (claim.claim == MarkClaim::failed)
            report(alarm_marks_dir(dir_.state_dir()),
                   "cannot record the rung alarm in " + alarm_marks_dir(dir_.state_dir()) + ": " + claim.why);
        if (!alarm.armed_mark.empty()) {
            // The line's own mark has settled who rings, so this result does not matter. The mark
            // is for later: if the flag is taken off, the armed alarm becomes an entry of its own
            // and is found to have rung.
            claim_alarm_mark(dir_.state_dir(), alarm.armed_mark);
            rung_.insert(alarm.armed_mark);
        }
        output_.ring(firing_of(alarm, step, now));
    }
    return -1;
}

bool AlarmKeeper::describe(std::time_t now, bool utf8, std::string& text) {
    reload(now);
    text.clear();
    for (const PlannedAlarm& alarm : plan()) {
        if (alarm.moment > now + day_seconds) break;
        // Flagged lines missed by more than the ringing window are left out; the armed alarm is
        // listed however old it is.
        if (!alarm.armed && alarm.moment < now - missed_ring_seconds) continue;
        const bool rung = spent(alarm);
        const AlarmStep step = alarm_step(alarm.moment, now);
        // The text for an alarm that waits or has rung is made as if it were ringing on time; the
        // state is told separately below.
        const Firing firing = firing_of(alarm, rung || step == AlarmStep::wait ? AlarmStep::ring : step, now);
        std::tm at{};
        ::localtime_r(&alarm.moment, &at);
        // This is the time of ringing, not of the appointment: with a lead of 10 minutes a 9:00
        // line shows 08:50:02.
        char head[96];
        std::snprintf(head, sizeof head, "alarm %02d:%02d:%02d on %s, %s", at.tm_hour, at.tm_min, at.tm_sec,
                      date_text(local_day(alarm.moment)).c_str(), alarm.appointment.loud ? "loud" : "quiet");
        const char* state = rung                             ? "has rung"
                            : step == AlarmStep::wait        ? "waiting"
                            : step == AlarmStep::ring        ? "due now"
                            : step == AlarmStep::ring_missed ? "missed, rings when the notifier runs"
                                                             : "missed, too late to ring";
        text += std::string(head) + ": " + state + "\n" + firing_line(firing, utf8) + "\n";
    }
    if (text.empty()) text = "no alarm in the next 24 hours\n";
    // False tells of a bad state file only; the text is filled in either way, with the alarms from
    // the sheets.
    return held_ != Held::bad;
}

// Names the first alarm ahead that has not rung. Unlike describe() it does not reload, so it
// speaks from the last state read.
std::string AlarmKeeper::waiting_line(std::time_t now, bool utf8) const {
    const std::chrono::year_month_day today = local_day(now);
    for (const PlannedAlarm& alarm : plan()) {
        if (alarm.moment <= now || spent(alarm)) continue;
        Firing firing = firing_of(alarm, AlarmStep::ring, now);
        // The line gives the appointment's own time, so the lead must not enter the text.
        firing.before = 0;
        const std::chrono::year_month_day day = firing.day;
        // Goes by the appointment's day, not the moment's: with a lead of 10 minutes, a 0:05 line
        // that rings at 23:55:02 tonight is "tomorrow".
        const std::string when = day == today                  ? "today"
                                 : day == days_after(today, 1) ? "tomorrow"
                                                               : "on " + date_text(day);
        const std::string body = firing_body(firing, utf8);
        return "waiting: " + clock_12(firing.hour, firing.minute) + (body.empty() ? "" : " " + body) + " (" + when +
               ")";
    }
    return "no alarm ahead";
}

}  // namespace tulvo
