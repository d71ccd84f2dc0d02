// tulvo-alarm: rings every flagged appointment of the day sheets, and the
// alarm that saving today's day sheet sets, at its time, with the
// appointment's text, once, from one notifier per state directory; waits in
// the kernel meanwhile.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "alarm/alarm_keeper.h"
#include "alarm/alarm_loop.h"
#include "alarm/alarm_rules.h"
#include "alarm/notifier_lock.h"
#include "alarm/ringer.h"
#include "args/getopt_words.h"
#include "store/alarm_state.h"
#include "store/data_dir.h"
#include "store/unique_fd.h"

namespace {

// Printed after a mistake on the command line and at the head of the help.
const char* const usage_line =
    "usage: tulvo-alarm [--before MIN] [--exec COMMAND] [--status] | -h|--help | -V|--version";

const char* const help_text =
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
    "  -h, --help      print this help and exit\n"
    "  -V, --version   print the version and exit\n"
    "\n"
    "The day sheets are read from the data directory the alarm file names, else\n"
    "from the one tulvo finds ($TULVO; else the current directory when it holds\n"
    "the calendar's files; else ~/.tulvo); the alarm from\n"
    "$XDG_STATE_HOME/tulvo/alarm (~/.local/state/tulvo/alarm).\n"
    "As a service: systemctl --user enable --now tulvo-alarm\n";

// MIN of --before: whole minutes, 0 to a day.
bool parse_before(const std::string& text, int& minutes) {
    // Four digits at most keep stoi from overflowing, and the digit test refuses signs and blanks.
    // 0005 passes as 5; 1441 gets as far as the last line and is refused there, with minutes
    // already written.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    minutes = std::stoi(text);
    return minutes <= 24 * 60;
}

// The 2 keeps a mistake on the command line apart from the 1 that main returns when it cannot run.
int fail_usage(const std::string& what) {
    std::fprintf(stderr, "tulvo-alarm: %s\n%s\n", what.c_str(), usage_line);
    return 2;
}

constexpr const char* short_options = ":hV";

// The options without a short letter start at 256, above every character code, so none can be
// mistaken for a letter that getopt_long returns.
enum Option : int { opt_help = 'h', opt_version = 'V', opt_exec = 256, opt_status, opt_before };

// The entry of nulls ends the table for getopt_long; long_name passes over it by its null name.
const option long_options[] = {
    {"before", required_argument, nullptr, opt_before}, {"exec", required_argument, nullptr, opt_exec},
    {"status", no_argument, nullptr, opt_status},       {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},     {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
    // All the notifier needs of the locale; loading it would keep its
    // character tables resident all day.  Its messages and the system's are
    // in English, as in the C locale it runs in.
    const bool utf8 = tulvo::utf8_locale_name(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    // A closed output or a size limit fails a write; neither ends the wait.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    bool status = false, help = false, version = false, exec_given = false, before_given = false;
    int before = 0;
    tulvo::RingerSettings settings;
    // The same parsing and the same messages as tulvo's: unique prefixes of
    // the long names, "--" before words that are no options, the usage line
    // after every mistake.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
        const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        switch (c) {
            case opt_help: help = true; break;
            case opt_version: version = true; break;
            case opt_status: status = true; break;
            case opt_exec:
                if (exec_given && settings.command != optarg)
                    return fail_usage(tulvo::given_twice(long_options, opt_exec));
                exec_given = true;
                settings.command = optarg;
                break;
            case opt_before: {
                int minutes = 0;
                if (!parse_before(optarg, minutes))
                    return fail_usage("--before takes minutes from 0 to 1440, not " + std::string(optarg));
                if (before_given && minutes != before) return fail_usage(tulvo::given_twice(long_options, opt_before));
                before_given = true;
                before = minutes;
                break;
            }
            default: return fail_usage(tulvo::getopt_mistake(c, arg, long_options, short_options));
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
    // The data directory when the alarm file names none, and the state
    // directory of the alarm file, the lock and the marks: decided here,
    // once.
    const tulvo::DataDir dir = tulvo::data_dir_from(std::getenv("TULVO"), std::getenv("TULVO_SHARE_DIR"),
                                                    std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (dir.state_dir().empty()) {
        std::fputs("tulvo-alarm: no state directory: set HOME or XDG_STATE_HOME\n", stderr);
        return 1;
    }

    settings.utf8 = utf8;
    if (status) {
        tulvo::Ringer ringer(settings);
        tulvo::AlarmKeeper keeper(dir, ringer, before);
        std::string text;
        const bool good = keeper.describe(std::time(nullptr), utf8, text);
        std::fputs(text.c_str(), stdout);
        return good ? 0 : 1;
    }

    // The kernel lets go of the lock when this process ends, however it
    // ends.  It is no file of the state directory: a state directory that
    // cannot be written still gets its one notifier, which rings (and says
    // once that it cannot record what rang).
    const tulvo::NotifierLock lock = tulvo::take_notifier_lock(dir.state_dir());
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
    tulvo::AlarmKeeper keeper(dir, ringer, before);
    return tulvo::run_alarm_loop(keeper, ringer, ::isatty(STDOUT_FILENO) != 0, utf8);
}
