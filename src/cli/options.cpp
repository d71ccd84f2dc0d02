/*
 * Turns argv into a CommandLine in three steps: a getopt_long loop checks each option's value as
 * it is met, a second loop takes the leftover words, and the checks after it settle which command
 * was meant and whether the other options go with it. The first mistake ends the parse with its
 * message in `error`. The enum, the short string and the long table have to agree, because the
 * switch goes by the value getopt_long returns.
 */
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include "args/getopt_words.h"
#include "calendar/cal_date.h"

// The build passes the project's version; "2.3" is shown as "2.03".
#ifndef TULVO_VERSION_MAJOR
#define TULVO_VERSION_MAJOR 0
#endif
#ifndef TULVO_VERSION_MINOR
#define TULVO_VERSION_MINOR 0
#endif

namespace tulvo {

namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// No check for digits or overflow here: the caller tests is_digits and a length of at most three
// first, so the largest value is 999.
int to_int(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

bool parse_date(std::string_view text, CalDate& date) { return read_date_text(text, date) == DateText::ok; }

// The options that have a short form are named by their letter.
enum Option : int {
    opt_agenda = 'a',
    opt_days = 'd',
    opt_next = 'n',
    opt_export = 'x',
    opt_help = 'h',
    opt_version = 'V',
    // Options without a letter start above any character value, so they cannot collide with a
    // short option or with the '?' and ':' that getopt_long returns for mistakes.
    opt_from = 256,
    opt_to,
    opt_search,
    opt_import,
    opt_sync,
    opt_dry_run,
    opt_where,
    opt_force_delete,
};

// The leading ':' makes getopt_long return ':' for a missing value, apart from '?' for an unknown
// option. 'a::' takes a value only when attached, as in -a2027-01-04; a separate word is left for
// the second loop of parse_command_line.
constexpr const char* short_options = ":a::d:nx:hV";

// The null third field makes getopt_long return the fourth, so long and short forms reach the same
// case. A new option needs an enumerator, a row here and a case in the switch; the row of zeros
// ends the table and stays last.
const option long_options[] = {
    {"agenda", optional_argument, nullptr, opt_agenda},
    {"days", required_argument, nullptr, opt_days},
    {"next", no_argument, nullptr, opt_next},
    {"export", required_argument, nullptr, opt_export},
    {"from", required_argument, nullptr, opt_from},
    {"to", required_argument, nullptr, opt_to},
    {"search", required_argument, nullptr, opt_search},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {"import", required_argument, nullptr, opt_import},
    {"dry-run", no_argument, nullptr, opt_dry_run},
    {"sync", required_argument, nullptr, opt_sync},
    {"where", no_argument, nullptr, opt_where},
    {"force-delete", no_argument, nullptr, opt_force_delete},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

std::string version_text() {
    // Two ints of at most 11 characters each, the dot and the terminating null come to 24 bytes,
    // so nothing is cut off.
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", TULVO_VERSION_MAJOR, TULVO_VERSION_MINOR);
    return text;
}

// `line` is reset first, so nothing carries over from an earlier parse. After a false return it
// may be partly filled and is not to be used.
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& error) {
    auto fail = [&error](std::string message) {
        error = std::move(message);
        return false;
    };
    line = CommandLine{};
    bool agenda = false, next = false, export_ = false, search = false, import = false, sync = false, help = false,
         version = false, days = false, where = false;
    // An option given twice must say the same both times: which of two
    // values was meant cannot be told.
    std::map<int, std::string> values;
    // emplace keeps the first value, so a repeat passes only if it equals that one. Callers pass a
    // normalized form where spellings can differ: --days 7 and --days 07 both give "7".
    auto once = [&values](int option, const std::string& value) {
        const auto [at, added] = values.emplace(option, value);
        return added || at->second == value;
    };
    auto twice = [&fail](int option) { return fail(given_twice(long_options, option)); };
    opterr = 0;  // the messages are ours, followed by the usage line
    optind = 0;  // GNU getopt starts afresh, so that a second parse sees everything
    int c;
    while ((c = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
        const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        switch (c) {
            case opt_agenda:
                agenda = true;
                if (optarg != nullptr) {
                    CalDate date;
                    if (!parse_date(optarg, date)) return fail("no such day: '" + std::string(optarg) + "'");
                    // --agenda compares with line.date instead of using `once`, because its value
                    // is optional: a bare -a beside one with a day is no contradiction.
                    if (line.date_given && date_key(date) != date_key(line.date)) return twice(c);
                    line.date = date;
                    line.date_given = true;
                }
                break;
            case opt_days:
                days = true;
                // The order matters: to_int runs only on one to three digits. 007 is taken as 7,
                // while 0007 is refused for its length.
                if (!is_digits(optarg) || std::strlen(optarg) > 3 || to_int(optarg) < 1 ||
                    to_int(optarg) > max_agenda_days)
                    return fail("--days takes a number of days from 1 to " + std::to_string(max_agenda_days));
                if (!once(c, std::to_string(to_int(optarg)))) return twice(c);
                line.days = to_int(optarg);
                break;
            case opt_next: next = true; break;
            case opt_export:
                if (std::strcmp(optarg, "ics") != 0) return fail("--export writes only ics");
                export_ = true;
                break;
            case opt_import:
                if (optarg[0] == '\0') return fail("--import needs a file, or - for standard input");
                if (!once(c, optarg)) return twice(c);
                import = true;
                line.import_file = optarg;
                break;
            case opt_sync:
                if (optarg[0] == '\0') return fail("--sync needs the vdir, a directory");
                if (!once(c, optarg)) return twice(c);
                sync = true;
                line.vdir = optarg;
                break;
            case opt_dry_run: line.dry_run = true; break;
            case opt_force_delete: line.force_delete = true; break;
            case opt_from:
            case opt_to: {
                // The day is parsed straight into its field of `line`; the given flag is set only
                // after it proved valid and agrees with an earlier one.
                CalDate& date = c == opt_from ? line.from : line.to;
                if (!parse_date(optarg, date)) return fail("no such day: '" + std::string(optarg) + "'");
                if (!once(c, std::to_string(date_key(date)))) return twice(c);
                (c == opt_from ? line.from_given : line.to_given) = true;
                break;
            }
            case opt_search:
                if (*optarg == '\0') return fail("--search needs a word");
                if (!once(c, optarg)) return twice(c);
                search = true;
                line.word = optarg;
                break;
            case opt_help: help = true; break;
            case opt_version: version = true; break;
            case opt_where: where = true; break;
            default: return fail(getopt_mistake(c, arg, long_options, short_options));
        }
    }
    // GNU getopt normally moves words that are not options to the end, so in `-a 2027-01-04 -d 3`
    // the day is met here after -d was read. Only one such word is taken: date_given then sends
    // the next one to the error.
    for (int i = optind; i < argc; ++i) {
        // `--agenda 2027-01-04`: an optional value comes as a word of its own.
        if (agenda && !line.date_given) {
            if (!parse_date(argv[i], line.date)) return fail("no such day: '" + std::string(argv[i]) + "'");
            line.date_given = true;
            continue;
        }
        return fail("unexpected argument '" + std::string(argv[i]) + "'");
    }
    // Help and version answer whatever else was asked, as is usual.
    if (help || version) {
        // Mistakes found in the loops above have already returned, so --help beside an invalid day
        // still fails. With both flags set, help wins.
        line.command = help ? Command::help : Command::version;
        return true;
    }
    // Each bool counts as 0 or 1, so the sum is the number of different commands asked for;
    // repeating one does not raise it.
    if (agenda + next + export_ + search + import + sync + where > 1)
        return fail("choose one of --agenda, --next, --export, --search, --import, --sync and --where");
    if (days && !agenda) return fail("--days goes with --agenda");
    if ((line.from_given || line.to_given) && !export_ && !search && !import)
        return fail("--from and --to go with --export, --search and --import");
    if (line.dry_run && !import) return fail("--dry-run goes with --import");
    if (line.force_delete && !sync) return fail("--force-delete goes with --sync");
    // Equal days pass, as a range of one day. With only one end given there is nothing to compare.
    if (line.from_given && line.to_given && date_key(line.from) > date_key(line.to))
        return fail("--from comes after --to");
    // Comes after the checks on companion options, so a lone --dry-run is told what it goes with
    // rather than that no command was given.
    if (!agenda && !next && !export_ && !search && !import && !sync && !where) return fail("no command given");
    // Exactly one flag is set by now, so the order of this chain decides nothing and sync is what
    // remains.
    line.command = where     ? Command::where
                   : agenda  ? Command::agenda
                   : next    ? Command::next
                   : export_ ? Command::export_ics
                   : search  ? Command::search
                   : import  ? Command::import_ics
                             : Command::sync;
    return true;
}

bool parse_command_line_or_say(int argc, char** argv, CommandLine& line) {
    std::string error;
    if (parse_command_line(argc, argv, line, error)) return true;
    std::fprintf(stderr, "tulvo: %s\n%s\n", error.c_str(), usage_line);
    return false;
}

}  // namespace tulvo
