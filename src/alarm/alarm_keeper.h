// The notifier's memory between events: the alarm as the state file last
// said, whether that setting has rung, and the step that applies the rules
// at a given time.  The event loop tells it that the file changed and what
// time it is; it answers when to look again.  Everything it shows goes
// through an AlarmOutput, so tests watch it with a settable clock.
#pragma once

#include <ctime>
#include <string>

#include "alarm/alarm_rules.h"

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

class AlarmKeeper {
public:
    explicit AlarmKeeper(AlarmOutput& output) : output_(output) {}

    // Reads the alarm file and the record of what has rung, as they are
    // now: at the start, and whenever the file may have changed.
    void reload();

    // Rings what is due at `now` (once per setting: it is then recorded as
    // rung) and returns when to look again, or -1 when nothing waits.
    std::time_t step(std::time_t now);

    // What --status prints: the alarm and its state, then the line it
    // shows.  False for an alarm file that is no alarm (the problem went
    // to the output).
    bool describe(std::time_t now, bool utf8, std::string& text);

private:
    enum class Held { none, armed, bad };

    Firing firing_at(AlarmStep step, std::time_t now);
    void report(const std::string& line);

    AlarmOutput& output_;
    Held held_ = Held::none;
    Arming arming_;
    bool spent_ = false;
    std::string rung_;  // the last setting this notifier rang
    std::string last_problem_;
};

}  // namespace tulvo
