// When the notifier rings an alarm and what it says then: pure functions of
// the alarm state and the time, so that every rule is tested with any clock
// and the event loop only carries them out.
#pragma once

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

// One setting of the alarm: the state with the date it is due on (for an
// older file without its date, the day the file was written), the moment
// that is, and the words that tell it from every other setting.
struct Arming {
    AlarmState state;
    std::time_t due = -1;
    std::string id;  // "1990-06-15 10:00:02"
};

// False when the state names no local time that exists.
bool make_arming(const AlarmState& state, std::time_t file_changed, Arming& arming);

enum class AlarmStep {
    wait,         // not yet due
    ring,         // due now
    ring_missed,  // missed by up to missed_ring_seconds: rings, saying so
    tell_missed,  // missed by more: said once, no ring
};

// What an arming that has not rung asks for at `now`.
AlarmStep alarm_step(std::time_t due, std::time_t now);

// The alarm as it goes off: what, when it was due, and what the sheet says.
struct Firing {
    AlarmStep step = AlarmStep::ring;
    int hour = 0, minute = 0;          // 24-hour clock
    int year = 0, month = 0, day = 0;  // the day it was due
    bool earlier_day = false;          // due on a day before today
    AlarmAppointment appointment;
    bool loud() const { return appointment.loud && step != AlarmStep::tell_missed; }
    bool rings() const { return step != AlarmStep::tell_missed; }
};

// "Dentist", "(appointment not found)", and for a missed alarm
// "Dentist  (missed, was due at 10:00 am)".
std::string firing_body(const Firing& firing, bool utf8);
// The line the notifier prints: "10:00 am  Dentist".
std::string firing_line(const Firing& firing, bool utf8);

}  // namespace tulvo
