// tulvo-alarm: rings the alarm that saving today's day sheet sets, at its
// time, with the appointment's text; waits in the kernel meanwhile.
#include <getopt.h>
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

const char* const usage_line = "usage: tulvo-alarm [--exec COMMAND] [--status] | -h|--help | -V|--version";

const char* const help_text =
    "Waits for the alarm that saving today's day sheet in tulvo sets, and at its\n"
    "time rings the bell, prints the time and the appointment's text, and shows a\n"
    "desktop notification (through notify-send, when a session bus is there).\n"
    "A loud alarm (flag Y) rings every few seconds for a minute, or until a key.\n"
    "\n"
    "  --exec COMMAND  also run COMMAND (with /bin/sh -c) when the alarm rings; it\n"
    "                  finds the details in TULVO_ALARM_TIME, TULVO_ALARM_TEXT and\n"
    "                  TULVO_ALARM_LOUD\n"
    "  --status        print the alarm that is set and what it would show, and exit\n"
    "  -h, --help      print this help and exit\n"
    "  -V, --version   print the version and exit\n"
    "\n"
    "The alarm is read from $XDG_STATE_HOME/tulvo/alarm (~/.local/state/tulvo/alarm).\n"
    "As a service: systemctl --user enable --now tulvo-alarm\n";

int fail_usage(const std::string& what) {
    std::fprintf(stderr, "tulvo-alarm: %s\n%s\n", what.c_str(), usage_line);
    return 2;
}

enum Option : int { opt_help = 'h', opt_version = 'V', opt_exec = 256, opt_status };

const option long_options[] = {
    {"exec", required_argument, nullptr, opt_exec},
    {"status", no_argument, nullptr, opt_status},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

const char* long_name(int val) {
    for (const option& o : long_options)
        if (o.name != nullptr && o.val == val) return o.name;
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // A closed output or a size limit fails a write; neither ends the wait.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    bool status = false, help = false, version = false, exec_given = false;
    tulvo::RingerSettings settings;
    // The same parsing and the same messages as tulvo's: unique prefixes of
    // the long names, "--" before words that are no options, the usage line
    // after every mistake.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":hV", long_options, nullptr)) != -1) {
        const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        switch (c) {
            case opt_help: help = true; break;
            case opt_version: version = true; break;
            case opt_status: status = true; break;
            case opt_exec:
                if (exec_given && settings.command != optarg)
                    return fail_usage("option '--exec' given twice with different values");
                exec_given = true;
                settings.command = optarg;
                break;
            case ':':
                if (arg.rfind("--", 0) == 0) return fail_usage("option '" + arg + "' needs a value");
                return fail_usage("option '-" + std::string(1, static_cast<char>(optopt)) + "' needs a value");
            default:
                if (arg.rfind("--", 0) == 0) {
                    if (optopt != 0)
                        return fail_usage("option '--" + std::string(long_name(optopt)) + "' takes no value");
                    return fail_usage("unknown option '" + arg + "'");
                }
                return fail_usage("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
        }
    }
    if (optind < argc) return fail_usage("unexpected argument '" + std::string(argv[optind]) + "'");
    if (help) {
        std::printf("%s\n\n%s", usage_line, help_text);
        return 0;
    }
    if (version) {
        std::printf("tulvo-alarm %d.%02d\n", TULVO_VERSION_MAJOR, TULVO_VERSION_MINOR);
        return 0;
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
