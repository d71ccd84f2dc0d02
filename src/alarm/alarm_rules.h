// When the notifier rings an alarm and what it says then: pure functions of
// the alarm state and the time, so that every rule is tested with any clock
// and the event loop only carries them out.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

#include "alarm/appointment.h"
#include "store/alarm_state.h"

namespace tulvo {

// Up to this long after its time an alarm rings as on time: a timer wakes
// within milliseconds, so only a notifier started late or a machine that
// slept through the time is later than that.
constexpr int on_time_seconds = 10;
// Up to this long after its time a missed alarm still rings, saying so;
// later it is only reported, once.
constexpr int missed_ring_seconds = 15 * 60;

// One setting of the calendar's alarm: the state, the day it is due on (for
// an older file without its date, the day the file was written) and the
// moment that is.
struct Arming {
    AlarmState state;
    std::chrono::year_month_day day;
    std::time_t due = -1;
};

// False when the state names no local time that exists.
bool make_arming(const AlarmState& state, std::time_t file_changed, Arming& arming);

enum class AlarmStep {
    wait,         // not yet due
    ring,         // due now
    ring_missed,  // missed by up to missed_ring_seconds: rings, saying so
    tell_missed,  // missed by more: said once, no ring
};

// The moment of a local day and time of day; -1 when there is none.
std::time_t local_moment(std::chrono::year_month_day day, int hour, int minute, int second);
// The local day of a moment.
std::chrono::year_month_day local_day(std::time_t moment);

// What an alarm due at `due` that has not rung asks for at `now`.
AlarmStep alarm_step(std::time_t due, std::time_t now);

// The alarm as it goes off: what, when it was due, and what the sheet says.
struct Firing {
    AlarmStep step = AlarmStep::ring;
    int hour = 0, minute = 0;         // the appointment's time, 24-hour clock
    std::chrono::year_month_day day;  // the appointment's day
    bool earlier_day = false;         // due on a day before today
    int before = 0;                   // rings this many minutes ahead of the time
    AlarmAppointment appointment;
    bool loud() const { return appointment.loud && step != AlarmStep::tell_missed; }
    bool rings() const { return step != AlarmStep::tell_missed; }
};

// "Dentist", "(appointment not found)", with --before "Dentist  (in 5 min)",
// and for a missed alarm "Dentist  (missed, was due at 10:00 am)".
std::string firing_body(const Firing& firing, bool utf8);
// The line the notifier prints: "10:00 am  Dentist".
std::string firing_line(const Firing& firing, bool utf8);

// Whether the locale of these variables (LC_ALL, else LC_CTYPE, else LANG,
// as setlocale reads them) is UTF-8, by its name: "C.UTF-8", "de_DE.utf8".
bool utf8_locale_name(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace tulvo
