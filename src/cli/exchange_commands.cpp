/*
 * Parses the command line that tulvo passed on and runs the exchange command it names.
 */
#include "cli/exchange_commands.h"

#include <cstdio>
#include <string>

#include "cli/export_ics.h"
#include "cli/import.h"
#include "cli/options.h"
#include "cli/sync.h"

namespace tulvo {

int run_exchange_command_line(int argc, char** argv, const DataDir& dir) {
    CommandLine line;
    if (!parse_command_line_or_say(argc, argv, line)) return 2;
    switch (line.command) {
        case Command::export_ics: return export_ics(dir, line);
        case Command::import_ics: return import_ics(dir, line);
        case Command::sync: return sync_vdir(dir, line);
        // The shared parser accepts tulvo's other commands as well, so they get this far and end
        // with the message and status 2.
        default: break;
    }
    std::fputs("tulvo-exchange: runs tulvo's --import, --sync and --export; run tulvo for the others\n", stderr);
    return 2;
}

}  // namespace tulvo
