// The command line of tulvo, for the calendar outside its screen: the day's
// agenda, the next alarm and the iCalendar export, printed without a
// terminal; help and version.  `tulvo` without arguments is the full-screen
// calendar, which main() starts.
#pragma once

#include <string>

#include "calendar/cal_date.h"

namespace tulvo {

enum class Command { agenda, next, export_ics, help, version };

struct CommandLine {
    Command command = Command::help;
    bool date_given = false;  // --agenda's day; else today
    CalDate date{};
    int days = 1;             // --days
    bool from_given = false, to_given = false;
    CalDate from{}, to{};
};

constexpr int max_agenda_days = 366;
constexpr const char* usage_line =
    "usage: tulvo [--agenda [YYYY-MM-DD] [--days N] | --next | --export ics [--from YYYY-MM-DD] "
    "[--to YYYY-MM-DD] | --help | --version]";

// False, with what is wrong in `error`, for arguments that make no command.
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& error);

// Runs the command of the arguments (there is at least one) with the
// active console; the result is the exit status: 0, 1 when a file could not
// be read or the output not written, 2 for a bad argument.
int run_command_line(int argc, char** argv);

}  // namespace tulvo
