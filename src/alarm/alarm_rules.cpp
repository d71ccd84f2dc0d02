/*
 * Turns local dates into moments and back, decides from lateness how an alarm goes off, and words
 * the result. make_arming fixes the due moment of a calendar setting, alarm_step compares such a
 * moment with the time passed in, and firing_body words the chosen step, which firing_line puts
 * behind the clock time. No function reads the clock or keeps anything between calls, though the
 * conversions depend on the process's time zone.
 */
#include "alarm/alarm_rules.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/cp437.h"

namespace tulvo {

std::time_t local_moment(std::chrono::year_month_day day, int hour, int minute, int second) {
    if (!day.ok()) return -1;
    std::tm t{};
    t.tm_year = static_cast<int>(day.year()) - 1900;
    t.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    t.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;  // whatever the day's offset is
    return std::mktime(&t);
}

std::chrono::year_month_day local_day(std::time_t moment) {
    std::tm t{};
    // On failure the empty date has month 0, which is not ok(), so local_moment answers -1 for it
    // and make_arming returns false.
    if (::localtime_r(&moment, &t) == nullptr) return {};
    return std::chrono::year_month_day{std::chrono::year{t.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(t.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(t.tm_mday)}};
}

bool make_arming(const AlarmState& state, std::time_t file_changed, Arming& arming) {
    arming.state = state;
    arming.day = state.armed_on ? *state.armed_on : local_day(file_changed);
    arming.due = local_moment(arming.day, state.hour, state.minute, state.second);
    return arming.due != -1;
}

AlarmStep alarm_step(std::time_t due, std::time_t now) {
    // With due at 1000, 999 waits, 1000 to 1010 rings, 1011 to 1900 rings as missed and 1901 only
    // tells: both limits are inclusive.
    if (now < due) return AlarmStep::wait;
    const std::time_t late = now - due;
    if (late <= on_time_seconds) return AlarmStep::ring;
    if (late <= missed_ring_seconds) return AlarmStep::ring_missed;
    return AlarmStep::tell_missed;
}

std::string firing_body(const Firing& firing, bool utf8) {
    std::string body = firing.appointment.found ? cp437_text(firing.appointment.text, utf8) : "(appointment not found)";
    // Only an on-time ring counts the minutes ahead; a missed one names the appointment's time
    // instead.
    if (firing.step == AlarmStep::ring && firing.before > 0) {
        if (!body.empty()) body += "  ";
        body += "(in " + std::to_string(firing.before) + " min)";
    }
    if (firing.step == AlarmStep::ring_missed || firing.step == AlarmStep::tell_missed) {
        if (!body.empty()) body += "  ";
        body += "(missed, was due at " + clock_12(firing.hour, firing.minute);
        if (firing.earlier_day) {
            char date[16];
            std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(firing.day.year()),
                          static_cast<unsigned>(firing.day.month()), static_cast<unsigned>(firing.day.day()));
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

bool utf8_locale_name(const char* lc_all, const char* lc_ctype, const char* lang) {
    const char* name = nullptr;
    // The first non-empty variable decides alone: LC_ALL=C gives false even when LANG is
    // en_US.UTF-8.
    for (const char* given : {lc_all, lc_ctype, lang}) {
        if (given != nullptr && given[0] != '\0') {
            name = given;
            break;
        }
    }
    const char* codeset = name != nullptr ? std::strchr(name, '.') : nullptr;
    if (codeset == nullptr) return false;
    std::string plain;
    // Case is folded, hyphens and underscores are dropped and an @ modifier ends the name, so
    // "de_DE.UTF-8@euro" yields "utf8".
    for (const char* p = codeset + 1; *p != '\0' && *p != '@'; ++p)
        if (*p != '-' && *p != '_') plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    return plain == "utf8";
}

}  // namespace tulvo
