#include "alarm/alarm_rules.h"

#include <cstdio>

#include "text/cp437.h"

namespace tulvo {

bool make_arming(const AlarmState& state, std::time_t file_changed, Arming& arming) {
    arming.state = state;
    if (state.year == 0) {
        std::tm written{};
        if (::localtime_r(&file_changed, &written) == nullptr) return false;
        arming.state.year = written.tm_year + 1900;
        arming.state.month = written.tm_mon + 1;
        arming.state.day = written.tm_mday;
    }
    std::tm due{};
    due.tm_year = arming.state.year - 1900;
    due.tm_mon = arming.state.month - 1;
    due.tm_mday = arming.state.day;
    due.tm_hour = state.hour;
    due.tm_min = state.minute;
    due.tm_sec = state.second;
    due.tm_isdst = -1;  // whatever the day's offset is
    arming.due = std::mktime(&due);
    if (arming.due == -1) return false;
    char id[40];
    std::snprintf(id, sizeof id, "%04d-%02d-%02d %02d:%02d:%02d", arming.state.year, arming.state.month,
                  arming.state.day, state.hour, state.minute, state.second);
    arming.id = id;
    return true;
}

AlarmStep alarm_step(std::time_t due, std::time_t now) {
    if (now < due) return AlarmStep::wait;
    const std::time_t late = now - due;
    if (late <= on_time_seconds) return AlarmStep::ring;
    if (late <= missed_ring_seconds) return AlarmStep::ring_missed;
    return AlarmStep::tell_missed;
}

std::string firing_body(const Firing& firing, bool utf8) {
    std::string body = firing.appointment.found ? cp437_text(firing.appointment.text, utf8) : "(appointment not found)";
    if (firing.step == AlarmStep::ring_missed || firing.step == AlarmStep::tell_missed) {
        if (!body.empty()) body += "  ";
        body += "(missed, was due at " + clock_12(firing.hour, firing.minute);
        if (firing.earlier_day) {
            char date[16];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", firing.year, firing.month, firing.day);
            body += std::string(" on ") + date;
        }
        if (firing.step == AlarmStep::tell_missed) body += "; too late to ring";
        body += ")";
    }
    return body;
}

std::string firing_line(const Firing& firing, bool utf8) {
    const std::string body = firing_body(firing, utf8);
    return clock_12(firing.hour, firing.minute) + (body.empty() ? "" : "  " + body);
}

}  // namespace tulvo
