// The command line's options: one table, one parser.  The commands
// themselves live one to a file beside it.
#pragma once

#include <string>

#include "calendar/cal_date.h"

namespace tulvo {

enum class Command { agenda, next, export_ics, search, import_ics, sync, where, help, version };

struct CommandLine {
    Command command = Command::help;
    bool date_given = false;  // --agenda's day; else today
    CalDate date{};
    int days = 1;                               // --days
    bool from_given = false, to_given = false;  // --export's and --search's days
    CalDate from{}, to{};
    std::string word;           // --search, as given (the locale's encoding)
    std::string import_file;    // --import: a path, or "-" for standard input
    bool dry_run = false;       // --dry-run: what --import would write, nothing written
    std::string vdir;           // --sync: the vdir kept in step with the data directory
    bool force_delete = false;  // --force-delete: a side that lost every item loses them on the other too
};

constexpr int max_agenda_days = 366;
constexpr const char* usage_line =
    "usage: tulvo [-a|--agenda [YYYY-MM-DD] [-d|--days N] | -n|--next | -x|--export ics [--from YYYY-MM-DD] "
    "[--to YYYY-MM-DD] | --search WORD [--from YYYY-MM-DD] [--to YYYY-MM-DD] | --import FILE|- [--dry-run] "
    "[--from YYYY-MM-DD] [--to YYYY-MM-DD] | --sync DIR [--force-delete] | --where | -h|--help | -V|--version]";

// False, with what is wrong in `error`, for arguments that make no command.
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& error);
// The same, saying what is wrong and the usage line on standard error, as
// tulvo and tulvo-exchange both do before they exit with status 2.
bool parse_command_line_or_say(int argc, char** argv, CommandLine& line);

// "2.03" for the project's version 2.3.
std::string version_text();

}  // namespace tulvo
