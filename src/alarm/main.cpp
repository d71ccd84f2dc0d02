// tulvo-alarm: rings the alarm that saving today's day sheet sets, at its
// time, with the appointment's text; waits in the kernel meanwhile.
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
#include "store/alarm_state.h"

namespace {

const char* const usage =
    "Usage: tulvo-alarm [--exec COMMAND]\n"
    "       tulvo-alarm --status | --help | --version\n"
    "\n"
    "Waits for the alarm that saving today's day sheet in tulvo sets, and at its\n"
    "time rings the bell, prints the time and the appointment's text, and shows a\n"
    "desktop notification (through notify-send, when a session bus is there).\n"
    "A loud alarm (flag Y) rings every few seconds for a minute, or until a key.\n"
    "\n"
    "  --exec COMMAND  also run COMMAND (with /bin/sh -c) when the alarm rings; it\n"
    "                  finds the details in TULVO_ALARM_TIME, TULVO_ALARM_TEXT and\n"
    "                  TULVO_ALARM_LOUD\n"
    "  --status        print the alarm that is set and what it would show, and exit\n"
    "  --help          print this help and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "The alarm is read from $XDG_STATE_HOME/tulvo/alarm (~/.local/state/tulvo/alarm).\n"
    "As a service: systemctl --user enable --now tulvo-alarm\n";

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
        } else {
            return fail_usage(("unknown argument: " + arg).c_str());
        }
    }
    if (tulvo::alarm_state_dir().empty()) {
        std::fputs("tulvo-alarm: no state directory: set HOME or XDG_STATE_HOME\n", stderr);
        return 1;
    }

    settings.utf8 = utf8;
    settings.bell_fd = ::isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1;
    tulvo::Ringer ringer(settings);
    tulvo::AlarmKeeper keeper(ringer);
    if (status) {
        std::string text;
        if (!keeper.describe(std::time(nullptr), utf8, text)) return 1;
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    return tulvo::run_alarm_loop(keeper, ringer);
}
