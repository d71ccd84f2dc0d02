// tulvo-alarm: rings every flagged appointment of the day sheets, and the
// alarm that saving today's day sheet sets, at its time, with the
// appointment's text, once, from one notifier per state directory; waits in
// the kernel meanwhile.
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "alarm/alarm_keeper.h"
#include "alarm/alarm_loop.h"
#include "alarm/ringer.h"
#include "store/alarm_marks.h"
#include "store/alarm_state.h"
#include "store/unique_fd.h"

namespace {

const char* const usage =
    "Usage: tulvo-alarm [--before MIN] [--exec COMMAND]\n"
    "       tulvo-alarm [--before MIN] --status | --help | --version\n"
    "\n"
    "Rings every appointment flagged y or Y on the day sheets of today and the\n"
    "days ahead, and the alarm that saving today's day sheet in tulvo sets, each\n"
    "once, at its time: the bell on the terminal, the time and the appointment's\n"
    "text on standard output, and a desktop notification (through notify-send,\n"
    "when a session bus is there).  A loud alarm (flag Y) rings every few seconds\n"
    "for a minute, or until a key.  One notifier runs per state directory.\n"
    "\n"
    "  --before MIN    ring MIN minutes (0-1440) before the appointment's time\n"
    "  --exec COMMAND  also run COMMAND (with /bin/sh -c) when an alarm rings; it\n"
    "                  finds the details in TULVO_ALARM_TIME, TULVO_ALARM_TEXT and\n"
    "                  TULVO_ALARM_LOUD\n"
    "  --status        print the alarms of the next 24 hours and what each would\n"
    "                  show, and exit\n"
    "  --help          print this help and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "The day sheets are read from the data directory the alarm file names, else\n"
    "from $TULVO; the alarm from $XDG_STATE_HOME/tulvo/alarm\n"
    "(~/.local/state/tulvo/alarm).\n"
    "As a service: systemctl --user enable --now tulvo-alarm\n";

// MIN of --before: whole minutes, 0 to a day.
bool parse_before(const std::string& text, int& minutes) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    minutes = std::stoi(text);
    return minutes <= 24 * 60;
}

int fail_usage(const char* what) {
    std::fprintf(stderr, "tulvo-alarm: %s\nTry 'tulvo-alarm --help'.\n", what);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // A closed output or a size limit fails a write; neither ends the wait.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    bool status = false;
    int before = 0;
    tulvo::RingerSettings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("tulvo-alarm %d.%02d\n", TULVO_VERSION_MAJOR, TULVO_VERSION_MINOR);
            return 0;
        }
        if (arg == "--status") {
            status = true;
        } else if (arg == "--exec" && i + 1 < argc) {
            settings.command = argv[++i];
        } else if (arg.rfind("--exec=", 0) == 0) {
            settings.command = arg.substr(7);
        } else if (arg == "--exec") {
            return fail_usage("--exec needs a command");
        } else if (arg == "--before" || arg.rfind("--before=", 0) == 0) {
            std::string value;
            if (arg == "--before") {
                if (i + 1 >= argc) return fail_usage("--before needs a number of minutes");
                value = argv[++i];
            } else {
                value = arg.substr(9);
            }
            if (!parse_before(value, before))
                return fail_usage(("--before takes minutes from 0 to 1440, not " + value).c_str());
        } else {
            return fail_usage(("unknown argument: " + arg).c_str());
        }
    }
    if (tulvo::alarm_state_dir().empty()) {
        std::fputs("tulvo-alarm: no state directory: set HOME or XDG_STATE_HOME\n", stderr);
        return 1;
    }

    settings.utf8 = utf8;
    if (status) {
        tulvo::Ringer ringer(settings);
        tulvo::AlarmKeeper keeper(ringer, before);
        std::string text;
        const bool good = keeper.describe(std::time(nullptr), utf8, text);
        std::fputs(text.c_str(), stdout);
        return good ? 0 : 1;
    }

    // The kernel lets go of the lock when this process ends, however it ends.
    const tulvo::NotifierLock lock = tulvo::take_notifier_lock();
    if (!lock.held) {
        if (lock.why.empty())
            std::fprintf(stderr,
                         lock.holder > 0 ? "tulvo-alarm: another notifier is running (pid %ld)\n"
                                         : "tulvo-alarm: another notifier is running\n",
                         lock.holder);
        else
            std::fprintf(stderr, "tulvo-alarm: %s\n", lock.why.c_str());
        return 1;
    }
    // The bell goes to the controlling terminal, also when standard output
    // goes to a file; without one (as a service), to standard output when
    // that is a terminal.
    const tulvo::UniqueFd tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
    settings.bell_fd = tty ? tty.get() : ::isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1;
    tulvo::Ringer ringer(settings);
    tulvo::AlarmKeeper keeper(ringer, before);
    return tulvo::run_alarm_loop(keeper, ringer, ::isatty(STDOUT_FILENO) != 0, utf8);
}
