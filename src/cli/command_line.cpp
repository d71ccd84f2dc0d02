/*
 * Parses the arguments once and hands the result to the one command they name. Help, version and
 * the data directory's name are printed here; agenda, next and search run in this process with the
 * DataDir that was passed in. The exchange commands instead get the raw argv, because another
 * program takes over and reads it again. The value returned is the exit status on every path.
 */
#include "cli/command_line.h"

#include <cstdio>
#include <string>

#include "cli/agenda.h"
#include "cli/exchange_launch.h"
#include "cli/next.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/search.h"

namespace tulvo {

namespace {

// The last line stops at "Here that is:" because run_command_line prints the directory right after
// it; text added at the end would part the two. The options are listed by hand, so a change to
// what the parser accepts has to be made here as well.
constexpr const char* help_text =
    "The calendar outside its screen.  Without arguments tulvo is the full-screen\n"
    "calendar; with one of these it prints and exits, no terminal needed:\n"
    "\n"
    "  -a, --agenda [YYYY-MM-DD]  the notes and appointments of today, or of that\n"
    "                             day, the appointments in the order of their times\n"
    "  -d, --days N               with --agenda: N days from that day on (1-366)\n"
    "  -n, --next                 the next flagged appointment of today after now\n"
    "  -x, --export ics           the notes and appointments as an iCalendar file\n"
    "      --search WORD          the days whose notes or appointments hold WORD\n"
    "                             (small and capital letters alike); status 1 when\n"
    "                             none does\n"
    "      --import FILE          the events of an iCalendar file (- for standard\n"
    "                             input) into the day sheets and the month notes\n"
    "      --dry-run              with --import: what would be written, nothing\n"
    "                             written\n"
    "      --from YYYY-MM-DD      with --export, --search and --import: from that\n"
    "                             day on\n"
    "      --to YYYY-MM-DD        with --export, --search and --import: up to that\n"
    "                             day\n"
    "      --sync DIR             the data directory and the vdir DIR (one .ics file\n"
    "                             an event, as vdirsyncer keeps it) in step, both\n"
    "                             ways\n"
    "      --force-delete         with --sync: when one side holds none of the items\n"
    "                             of the last sync, delete them on the other (else\n"
    "                             refused)\n"
    "      --where                the data directory, as the rule below finds it\n"
    "  -h, --help                 this text\n"
    "  -V, --version              the version\n"
    "\n"
    "A day without notes or appointments prints nothing.  The data directory is\n"
    "the one TULVO names; else the current directory when it holds the\n"
    "calendar's files (a month, a day sheet, MODEL.APT, spec.day, TULVO.CFG);\n"
    "else ~/.tulvo, made by the first save.  Only --import and --sync write to\n"
    "it.  Here that is:\n";

}  // namespace

int run_command_line(int argc, char** argv, const DataDir& dir) {
    CommandLine line;
    // A bad argument ends with status 2 before any command has touched the data directory, and
    // before the exchange program is looked for.
    if (!parse_command_line_or_say(argc, argv, line)) return 2;
    switch (line.command) {
        // The help text is passed as an argument, not as the format, so a percent sign in it would
        // print as it stands.
        case Command::help: std::printf("%s\n\n%s  %s\n", usage_line, help_text, dir.where().c_str()); return finish(0);
        case Command::where: std::printf("%s\n", dir.where().c_str()); return finish(0);
        case Command::version: std::printf("tulvo %s\n", version_text().c_str()); return finish(0);
        case Command::agenda: return print_agenda(dir, line);
        case Command::next: return print_next(dir);
        case Command::search: return search_days(dir, line);
        // These need libical and SQLite: the exchange program runs them.
        case Command::export_ics:
        case Command::import_ics:
        // Reached again only when the program could not be started; the status is then 1.
        case Command::sync: return run_exchange_program(argv);
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new Command; until it has a case, it ends here like a bad argument.
    return 2;
}

}  // namespace tulvo
