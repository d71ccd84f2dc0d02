// tulvo-exchange: the program that tulvo runs for --import, --sync and
// --export (cli/exchange_launch.h); main() only hands the command line on.
#include <csignal>
#include <cstdlib>

#include "cli/exchange_commands.h"
#include "store/data_dir.h"

int main(int argc, char** argv) {
    // Past a file size limit (ulimit -f) a write must fail and be reported,
    // not end the program halfway through a batch.
    std::signal(SIGXFSZ, SIG_IGN);
    // The same environment as tulvo's, and so the same data directory.
    const tulvo::DataDir dir = tulvo::data_dir_from(std::getenv("TULVO"), std::getenv("TULVO_SHARE_DIR"),
                                                    std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    return tulvo::run_exchange_command_line(argc, argv, dir);
}
