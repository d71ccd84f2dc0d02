#include "alarm/alarm_keeper.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "calendar/cal_date.h"

namespace tulvo {

namespace {

const char* const prefix = "tulvo-alarm: ";

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string date_text(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

}  // namespace

void AlarmKeeper::report(const std::string& line) {
    // The same trouble found again at the next look is not news.
    if (line == last_problem_) return;
    last_problem_ = line;
    output_.problem(prefix + line);
}

void AlarmKeeper::reload() {
    const std::string path = alarm_file_path();
    AlarmState state;
    std::time_t changed = 0;
    const AlarmRead read = read_alarm_file(path, state, changed);
    const int error = errno;
    held_ = Held::bad;
    switch (read) {
        case AlarmRead::none:
            held_ = Held::none;
            last_problem_.clear();
            return;
        case AlarmRead::unreadable:
            report("cannot read " + path + ": " + (error == EINVAL ? "not a plain file" : std::strerror(error)));
            return;
        case AlarmRead::malformed: report(path + ": not an alarm (the first line must be a time HH:MM:SS)"); return;
        case AlarmRead::armed: break;
    }
    if (!make_arming(state, changed, arming_)) {
        report(path + ": the alarm's date and time are no local time");
        return;
    }
    held_ = Held::armed;
    last_problem_.clear();
    // The record on disk, or this notifier's memory where the record could
    // not be written.
    spent_ = read_spent_alarm() == arming_.id || rung_ == arming_.id;
    // Said now, not first at the alarm time, so there is time to mend it.
    if (!spent_ && !state.data_dir.empty() && !is_directory(state.data_dir))
        report("the data directory " + state.data_dir + " is not there");
}

Firing AlarmKeeper::firing_at(AlarmStep step, std::time_t now) {
    Firing firing;
    firing.step = step;
    const AlarmState& state = arming_.state;
    firing.hour = state.hour;
    firing.minute = state.minute;
    firing.year = state.year;
    firing.month = state.month;
    firing.day = state.day;
    std::tm today{};
    if (::localtime_r(&now, &today) != nullptr)
        firing.earlier_day = date_text(state.year, state.month, state.day) <
                             date_text(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);

    // The sheet of the day the alarm was due, as it is now.
    std::tm due{};
    ::localtime_r(&arming_.due, &due);
    DaySheet sheet{};
    std::string path, why;
    switch (read_alarm_sheet(state.data_dir, cal_date_from_tm(due), sheet, path, why)) {
        case SheetRead::read:
            firing.appointment = alarm_appointment(sheet, alarm_appointment_line(sheet, state.hour, state.minute));
            break;
        case SheetRead::no_sheet: break;
        case SheetRead::no_directory: report("the data directory " + path + " is not there"); break;
        case SheetRead::unreadable: report("cannot read " + path + ": " + why); break;
        case SheetRead::too_long: report("the path " + path + " is longer than 50 characters"); break;
    }
    return firing;
}

std::time_t AlarmKeeper::step(std::time_t now) {
    if (held_ != Held::armed || spent_) return -1;
    const AlarmStep step = alarm_step(arming_.due, now);
    if (step == AlarmStep::wait) return arming_.due;
    const Firing firing = firing_at(step, now);
    // Recorded as rung before it rings: a notifier stopped while ringing
    // does not ring the same alarm again when it is started.
    spent_ = true;
    rung_ = arming_.id;
    if (!write_spent_alarm(arming_.id)) report("cannot record the rung alarm in " + alarm_state_dir() + "/alarm.spent");
    output_.ring(firing);
    return -1;
}

bool AlarmKeeper::describe(std::time_t now, bool utf8, std::string& text) {
    reload();
    if (held_ == Held::none) {
        text = "no alarm is set\n";
        return true;
    }
    if (held_ == Held::bad) return false;
    const AlarmStep step = alarm_step(arming_.due, now);
    const Firing firing = firing_at(step == AlarmStep::wait ? AlarmStep::ring : step, now);
    const AlarmState& s = arming_.state;
    char head[96];
    std::snprintf(head, sizeof head, "alarm %02d:%02d:%02d on %s, %s", s.hour, s.minute, s.second,
                  date_text(s.year, s.month, s.day).c_str(), firing.appointment.loud ? "loud" : "quiet");
    const char* state = spent_                           ? "has rung"
                        : step == AlarmStep::wait        ? "waiting"
                        : step == AlarmStep::ring        ? "due now"
                        : step == AlarmStep::ring_missed ? "missed, rings when the notifier runs"
                                                         : "missed, too late to ring";
    text = std::string(head) + ": " + state + "\n" + firing_line(firing, utf8) + "\n";
    return true;
}

}  // namespace tulvo
