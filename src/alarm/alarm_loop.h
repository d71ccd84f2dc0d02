// The notifier's one thread.  It sleeps in poll() with no timeout until one
// of these has something to say:
//   - inotify on the state directory: the alarm file was replaced, written
//     or removed; and on the data directory: a day sheet was saved or
//     removed;
//   - a timerfd on the real-time clock, set to the alarm's moment, which
//     the kernel also ends when the clock is set or the machine resumes
//     (TFD_TIMER_CANCEL_ON_SET): the rules are then applied to the new time;
//   - a signalfd: SIGTERM, SIGINT, SIGHUP and SIGQUIT end the notifier,
//     SIGCHLD reaps notify-send and the --exec command;
//   - while a loud alarm rings, a timer for the next bell and the terminal,
//     where a key stops it.
// Nothing wakes it while nothing changes.
#pragma once

#include "alarm/alarm_keeper.h"
#include "alarm/ringer.h"

namespace tulvo {

// Seconds between the bells of a loud alarm, and how long it rings.
constexpr int loud_bell_seconds = 5;
constexpr int loud_ring_seconds = 60;

// Runs until a signal ends it; the exit status (0 after a signal, 1 when
// the kernel would not give what the loop needs).  `announce`: say once
// what it waits for (a notifier started in a terminal).
int run_alarm_loop(AlarmKeeper& keeper, Ringer& ringer, bool announce, bool utf8);

}  // namespace tulvo
