/*
 * Runs the calendar without its screen: run_command_line parses the arguments into a CommandLine
 * and calls the printer for the chosen command. Parsing first takes each option by itself and
 * checks combinations only at the end, so --days may stand before --agenda. The printers get their
 * data through a DataReader and leave out what is empty; finish then checks that the output was
 * really written. The exit status is 0 for success, 1 when reading or writing failed and 2 for
 * arguments that were refused.
 */
#include "shell/command_line.h"

#include <getopt.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "daysheet/alarm.h"
#include "ical/ical_writer.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "shell/day_entries.h"

// The build passes the project's version; "2.3" is shown as "2.03".
#ifndef TULVO_VERSION_MAJOR
#define TULVO_VERSION_MAJOR 0
#endif
#ifndef TULVO_VERSION_MINOR
#define TULVO_VERSION_MINOR 0
#endif

namespace tulvo {

namespace {

constexpr const char* help_text =
    "The calendar outside its screen.  Without arguments tulvo is the full-screen\n"
    "calendar; with one of these it prints and exits, no terminal needed:\n"
    "\n"
    "  --agenda [YYYY-MM-DD]  the notes and appointments of today, or of that day\n"
    "  --days N               with --agenda: N days from that day on (1-366)\n"
    "  --next                 the next flagged appointment of today after now\n"
    "  --export ics           the notes and appointments as an iCalendar file\n"
    "  --from YYYY-MM-DD      with --export: from that day on\n"
    "  --to YYYY-MM-DD        with --export: up to that day\n"
    "  --help                 this text\n"
    "  --version              the version\n"
    "\n"
    "A day without notes or appointments prints nothing.  The data directory is\n"
    "the one TULVO names (else the current directory); nothing is written to it.\n";

std::string version_text() {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", TULVO_VERSION_MAJOR, TULVO_VERSION_MINOR);
    return text;
}

// An empty string is not a number. Comparing with '0' and '9' keeps the test independent of the
// locale and accepts no sign or space.
bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and does not check for overflow; callers test with is_digits first and pass
// at most four digits.
int to_int(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// YYYY-MM-DD and nothing else: the one form that reads the same everywhere.
bool parse_date(std::string_view text, CalDate& date) {
    // The length is tested first, which makes the two index reads and the substr calls below
    // valid.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    const std::string_view year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
    if (!is_digits(year) || !is_digits(month) || !is_digits(day)) return false;
    // Ten well-formed characters may still name no real day, so the answer of make_date is the
    // result.
    return make_date(to_int(year), to_int(month), to_int(day), date);
}

// The values start at 1 and end at 8, below every printable character. The parser relies on this
// to tell an option number in optopt from a short option's letter.
enum Option : int { opt_agenda = 1, opt_days, opt_next, opt_export, opt_from, opt_to, opt_help, opt_version };

const option long_options[] = {
    {"agenda", optional_argument, nullptr, opt_agenda}, {"days", required_argument, nullptr, opt_days},
    {"next", no_argument, nullptr, opt_next},           {"export", required_argument, nullptr, opt_export},
    {"from", required_argument, nullptr, opt_from},     {"to", required_argument, nullptr, opt_to},
    {"help", no_argument, nullptr, opt_help},           {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// Standard output as text for people: UTF-8 where the locale is UTF-8,
// else ASCII look-alikes, as the terminal console shows the same glyphs.
class TextOut {
public:
    TextOut() {
        // A program starts in the "C" locale, so the user's own has to be set before nl_langinfo
        // can report its character set.
        std::setlocale(LC_CTYPE, "");
        utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    }
    void line(std::string_view cp437) {
        std::string shown = cp437_text(cp437, utf8_);
        shown.push_back('\n');
        std::fwrite(shown.data(), 1, shown.size(), stdout);
    }

private:
    bool utf8_ = false;
};

std::string appointment_text(const SheetAppointment& a, bool aligned) {
    std::string time = a.time;
    // Drops the padding where no column has to line up: " 1:35 pm" becomes "1:35 pm". If the time
    // is all spaces, the search gives npos and the erase empties the string.
    if (!aligned) time.erase(0, time.find_first_not_of(' '));
    std::string text = time + " " + a.flag;
    if (!a.text.empty()) text += " " + a.text;
    return text;
}

// The status once the output is out: a write that failed (a full disk, a
// closed pipe) is reported, as a file that could not be read is.
int finish(int status) {
    // Output is buffered, so some errors show only at the flush; ferror catches those of earlier
    // writes.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tulvo: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}

int print_agenda(const CommandLine& line) {
    // Without a date the range starts today, so --days alone counts from today.
    const CalDate first = line.date_given ? line.date : cal_date_from_tm(console().local_time());
    DataReader reader;
    TextOut out;
    for (int i = 0; i < line.days; ++i) {
        const CalDate date = add_days(first, i);
        const MonthGrid* grid = reader.month(date, true);
        // A month that gives no grid counts as a day without notes; the appointments are still
        // looked up.
        const std::string notes = grid != nullptr ? day_note_text(*grid, date.tm_mday) : "";
        DaySheet sheet;
        std::vector<SheetAppointment> appointments;
        if (reader.day_sheet(date, sheet)) appointments = sheet_appointments(sheet);
        // Skipping comes before the heading, so a range of empty days prints nothing at all.
        if (notes.empty() && appointments.empty()) continue;
        char heading[40];
        // The fields count as in struct tm, years from 1900 and months from 0. tm_wday picks the
        // name, so the date must have it filled in.
        std::snprintf(heading, sizeof heading, "%s %04d-%02d-%02d", day_names[date.tm_wday], date.tm_year + 1900,
                      date.tm_mon + 1, date.tm_mday);
        out.line(heading);
        if (!notes.empty()) out.line("  " + notes);
        for (const SheetAppointment& a : appointments) out.line("  " + appointment_text(a, true));
    }
    return finish(reader.failures() > 0 ? 1 : 0);
}

int print_next() {
    const std::tm now = console().local_time();
    DataReader reader;
    DaySheet sheet;
    if (reader.day_sheet(cal_date_from_tm(now), sheet)) {
        const int line = next_alarm_line(now, sheet);
        // A negative line means there is no such appointment: nothing is printed, and the status
        // is still 0 unless a read failed.
        if (line >= 0) TextOut().line(appointment_text(sheet_appointment(sheet, line), false));
    }
    return finish(reader.failures() > 0 ? 1 : 0);
}

int export_ics(const CommandLine& line) {
    DataReader reader;
    StoredFiles files;
    if (!reader.list(files)) return 1;
    // A bound that was not given becomes an extreme value, so the comparisons below need no case
    // of their own for it.
    const int from = line.from_given ? date_key(line.from) : 0;
    const int to = line.to_given ? date_key(line.to) : 99999999;
    struct Event {
        int key;
        int line;  // 0 for the notes, which come first on their day
        std::string text;
    };
    std::vector<Event> events;
    for (const CalDate& month : files.months) {
        // Passes over months outside the range before their grid is read. The test may let a month
        // through too generously; each day is compared again below.
        if (date_key(month) + 30 < from || date_key(month) > to) continue;
        const MonthGrid* grid = reader.month(month, false);
        if (grid == nullptr) continue;
        const std::time_t revised = reader.month_revised(month);
        CalDate date;
        // The loop ends when make_date refuses the day number, so the month's length is not needed
        // here. The same call fills `date` for the body.
        for (int mday = 1; make_date(month.tm_year + 1900, month.tm_mon + 1, mday, date); ++mday) {
            const int key = date_key(date);
            if (key < from || key > to) continue;
            std::string text = day_note_text(*grid, mday);
            if (!text.empty()) events.push_back({key, 0, ical_note({date, std::move(text), revised})});
        }
    }
    for (const CalDate& day : files.days) {
        const int key = date_key(day);
        DaySheet sheet;
        // The range is tested first, so a sheet outside it is never read.
        if (key < from || key > to || !reader.day_sheet(day, sheet)) continue;
        const std::time_t revised = reader.day_revised(day);
        for (const SheetAppointment& a : sheet_appointments(sheet)) {
            AppointmentTime t;
            // Text that does not parse gives -1, which joins any negative hour from
            // appointment_hour_24 in the one test below.
            const int hour = parse_appointment_time(sheet.lines[a.line], t) ? appointment_hour_24(t) : -1;
            if (hour < 0) {
                char name[32];
                appointment_file_name(day, name);
                // Not a failure to read: the line is there, only no event can be made of it.
                std::fprintf(stderr, "tulvo: %s, line %d: no time of day; not exported\n", name, a.line + 1);
                continue;
            }
            events.push_back({key, a.line, ical_appointment({day, a.line, hour, t.minute, t.flag, a.text, revised})});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.key != b.key ? a.key < b.key : a.line < b.line; });
    // Nothing goes to standard output until all files have been read, so a failed listing leaves
    // it empty.
    std::fputs(ical_begin(version_text()).c_str(), stdout);
    for (const Event& e : events) std::fwrite(e.text.data(), 1, e.text.size(), stdout);
    std::fputs(ical_end().c_str(), stdout);
    return finish(reader.failures() > 0 ? 1 : 0);
}

}  // namespace

// Returns true with `line` filled, or false with a message in `error`; after a failure `line` may
// be partly set and is not to be used.
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& error) {
    auto fail = [&error](std::string message) {
        error = std::move(message);
        return false;
    };
    line = CommandLine{};
    bool agenda = false, next = false, export_ = false, help = false, version = false, days = false;
    opterr = 0;  // the messages are ours, followed by the usage line
    optind = 0;  // GNU getopt starts afresh, so that a second parse sees everything
    int c;
    // The leading colon makes getopt return ':' for a missing value instead of the general '?'. No
    // letters follow it, so every short option is unknown.
    while ((c = getopt_long(argc, argv, ":", long_options, nullptr)) != -1) {
        // optind already points past the word just taken, so this is that word. With a separate
        // value it would be the value, but it is used only in the messages for a missing value or
        // an unknown option.
        const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        switch (c) {
            case opt_agenda:
                agenda = true;
                if (optarg != nullptr) {
                    if (!parse_date(optarg, line.date)) return fail("no such day: '" + std::string(optarg) + "'");
                    line.date_given = true;
                }
                break;
            case opt_days:
                days = true;
                // The length test comes before to_int, so the number is at most 999 and cannot
                // overflow.
                if (!is_digits(optarg) || std::strlen(optarg) > 3 || to_int(optarg) < 1 ||
                    to_int(optarg) > max_agenda_days)
                    return fail("--days takes a number of days from 1 to " + std::to_string(max_agenda_days));
                line.days = to_int(optarg);
                break;
            case opt_next: next = true; break;
            case opt_export:
                if (std::strcmp(optarg, "ics") != 0) return fail("--export writes only ics");
                export_ = true;
                break;
            case opt_from:
            case opt_to: {
                // Both options share one case; c decides which date and which flag are set.
                CalDate& date = c == opt_from ? line.from : line.to;
                if (!parse_date(optarg, date)) return fail("no such day: '" + std::string(optarg) + "'");
                (c == opt_from ? line.from_given : line.to_given) = true;
                break;
            }
            case opt_help: help = true; break;
            case opt_version: version = true; break;
            case ':': return fail("option '" + arg + "' needs a value");
            default:
                // Short options are none of ours: optopt names the letter
                // (argv may still be inside a cluster such as -xy).
                if (optopt > opt_version)
                    return fail("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
                // For a value given to an option that takes none, optopt holds the option's
                // number: --next=1 leaves 3. An unknown long option leaves 0, and the name test
                // keeps the table's end entry, also 0, from matching it.
                for (const option& o : long_options)
                    if (o.name != nullptr && o.val == optopt)
                        return fail("option '--" + std::string(o.name) + "' takes no value");
                return fail("unknown option '" + arg + "'");
        }
    }
    // GNU getopt has moved the words that are no options to the end, so they start at optind
    // wherever they were typed.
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
        line.command = help ? Command::help : Command::version;
        return true;
    }
    // The flags add up as 0 or 1 each, so a sum above 1 means two commands at once.
    if (agenda + next + export_ > 1) return fail("choose one of --agenda, --next and --export");
    if (days && !agenda) return fail("--days goes with --agenda");
    if ((line.from_given || line.to_given) && !export_) return fail("--from and --to go with --export");
    // Equal dates pass and export that single day.
    if (line.from_given && line.to_given && date_key(line.from) > date_key(line.to))
        return fail("--from comes after --to");
    if (!agenda && !next && !export_) return fail("no command given");
    line.command = agenda ? Command::agenda : next ? Command::next : Command::export_ics;
    return true;
}

int run_command_line(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!parse_command_line(argc, argv, line, error)) {
        std::fprintf(stderr, "tulvo: %s\n%s\n", error.c_str(), usage_line);
        return 2;
    }
    switch (line.command) {
        // The texts go through %s, so a percent sign in them would be printed as it stands.
        case Command::help: std::printf("%s\n\n%s", usage_line, help_text); return finish(0);
        case Command::version: std::printf("tulvo %s\n", version_text().c_str()); return finish(0);
        case Command::agenda: return print_agenda(line);
        case Command::next: return print_next();
        case Command::export_ics: return export_ics(line);
    }
    return 2;
}

}  // namespace tulvo
