// What the alarm does when it goes off: the bell on the notifier's terminal,
// the line on standard output, a desktop notification through notify-send
// (when one is on PATH and a session bus is there) and the user's command.
// Children are started and left running; the event loop reaps them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "alarm/alarm_keeper.h"

namespace tulvo {

struct RingerSettings {
    int bell_fd = -1;              // the terminal that gets the bell (the controlling one); -1 for none
    int out_fd = STDOUT_FILENO;    // the alarm's line
    int error_fd = STDERR_FILENO;  // problems
    bool utf8 = true;              // whether the line is UTF-8
    std::string command;           // --exec; "" for none
};

class Ringer : public AlarmOutput {
public:
    explicit Ringer(RingerSettings settings) : settings_(std::move(settings)) {}

    void ring(const Firing& firing) override;
    void problem(const std::string& line) override;
    // One line on the alarm's output that is no alarm ("waiting: ...").
    void say(const std::string& line);

    // One BEL on the terminal, if there is one.
    void bell() const;
    bool has_terminal() const { return settings_.bell_fd >= 0; }
    // True once after a loud alarm went off: the loop then repeats the bell.
    bool take_loud_request();

private:
    RingerSettings settings_;
    bool loud_requested_ = false;
};

// The arguments of notify-send for the firing: urgency (critical for a loud
// alarm), the application's name, the summary and the body.
std::vector<std::string> notification_arguments(const Firing& firing);

// Whether a session bus can be reached: DBUS_SESSION_BUS_ADDRESS is set, or
// the user's bus socket is in XDG_RUNTIME_DIR.
bool session_bus_present();

// A child started: its process id, 0 when there was nothing to start, and
// when it could not be started, why (an errno value; else 0).
struct Started {
    pid_t pid = 0;
    int error = 0;
};

// Starts notify-send; nothing is started without a session bus or without
// notify-send on PATH.
Started start_notification(const Firing& firing);

// The environment of the alarm's command: `base` without any earlier
// TULVO_ALARM_* variables, then TULVO_ALARM_TIME ("10:00 am"),
// TULVO_ALARM_TEXT (UTF-8, "" when not found) and TULVO_ALARM_LOUD ("1"/"0").
std::vector<std::string> alarm_environment(char* const* base, const Firing& firing);

// Starts `command` as /bin/sh -c COMMAND.  The alarm's details go in the
// environment only, never into the command's text, so nothing an
// appointment says is ever read as shell code.
Started start_alarm_command(const std::string& command, const Firing& firing);

}  // namespace tulvo
