// The notifier's memory between events: the alarm the calendar armed (the
// state file), the flagged lines of the day sheets of today and the days
// ahead, and the step that rings what is due at a given time.  The event
// loop tells it what changed and what time it is; it answers when to look
// again.  Everything it shows goes through an AlarmOutput, so tests watch
// it with a settable clock.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alarm/alarm_rules.h"
#include "calendar/cal_date.h"
#include "store/data_dir.h"

namespace tulvo {

class AlarmOutput {
public:
    virtual ~AlarmOutput() = default;
    // The alarm goes off: bell, line, notification, command, as the
    // firing asks.
    virtual void ring(const Firing& firing) = 0;
    // One line for standard error: bad input that the notifier lives with.
    virtual void problem(const std::string& line) = 0;
};

// One alarm to ring: a flagged line of a sheet, or the calendar's alarm when
// no flagged line is at its time.
struct PlannedAlarm {
    CalDate date;              // the appointment's day
    int hour = 0, minute = 0;  // the appointment's time, 24-hour clock
    std::time_t moment = -1;   // when it rings (--before counted)
    int line = -1;             // 4-24; -1 for the calendar's alarm that no line matches
    bool armed = false;        // the calendar armed this one
    AlarmAppointment appointment;
    std::string mark;        // its mark in the state directory
    std::string armed_mark;  // a line the calendar armed: the calendar alarm's own mark
};

class AlarmKeeper {
public:
    // `before`: minutes ahead of the appointment's time that it rings.
    // `dir`: the data directory when the alarm file names none, and the
    // state directory of the alarm file and the marks.
    AlarmKeeper(const DataDir& dir, AlarmOutput& output, int before = 0)
        : dir_(dir), output_(output), before_(before) {}

    // Reads the alarm file, and every sheet of the data directory from the
    // day before `now` on: at the start, whenever the alarm file may have
    // changed, and when the directory's changes were too many to follow.
    // `watch` is told the data directory before its sheets are read, so
    // that a sheet saved meanwhile is seen.
    void reload(std::time_t now, const std::function<void(const std::string&)>& watch = {});
    // The file `name` of the data directory was written, replaced or
    // removed: its sheet is read again (a name that is no day sheet is
    // passed over).
    void sheet_changed(const std::string& name);
    // The directory the sheets are read from, for the loop to watch.
    const std::string& data_dir() const { return data_dir_; }
    const std::string& state_dir() const { return dir_.state_dir(); }

    // Rings what is due at `now`, each alarm once (its mark is made in the
    // state directory first), and returns when to look again, or -1 when
    // nothing waits.
    std::time_t step(std::time_t now);

    // Every alarm known, in the order they ring.
    const std::vector<PlannedAlarm>& plan() const;

    // What --status prints: the alarms of the next 24 hours, each with its
    // state and the line it shows.  False when the alarm file is no alarm
    // (the problem went to the output).
    bool describe(std::time_t now, bool utf8, std::string& text);
    // What a notifier started in a terminal says first:
    // "waiting: 3:10 pm First one (today)", or "no alarm ahead".
    std::string waiting_line(std::time_t now, bool utf8) const;

private:
    enum class Held { none, armed, bad };
    struct Flagged {
        int line, hour, minute;
        std::time_t moment;  // the appointment's, on the calendar's second
        AlarmAppointment appointment;
    };
    struct Sheet {
        CalDate date;
        std::vector<Flagged> flagged;
    };
    struct FileStamp {
        bool exists = false;
        unsigned long long dev = 0, ino = 0, size = 0;
        long long mtime_ns = 0, ctime_ns = 0;
        bool operator==(const FileStamp&) const = default;
    };

    void read_alarm_state();
    void read_sheet(const std::string& name, const CalDate& date);
    Firing firing_of(const PlannedAlarm& alarm, AlarmStep step, std::time_t now) const;
    bool spent(const PlannedAlarm& alarm) const;
    // A bad file is said once until the file changes.
    void report(const std::string& path, const std::string& line);
    void reported_fine(const std::string& path) { reported_.erase(path); }
    static FileStamp stamp_of(const std::string& path);

    const DataDir& dir_;
    AlarmOutput& output_;
    int before_;
    Held held_ = Held::none;
    Arming arming_;
    std::string data_dir_;
    int first_key_ = 0;            // the first day read (date_key)
    std::map<int, Sheet> sheets_;  // by date_key
    mutable std::vector<PlannedAlarm> plan_;
    mutable bool planned_ = false;  // plan_ holds what sheets_ and the alarm file say
    std::set<std::string> rung_;    // marks this notifier has rung or passed over
    std::map<std::string, FileStamp> reported_;
    std::chrono::year_month_day pruned_on_{};
};

}  // namespace tulvo
