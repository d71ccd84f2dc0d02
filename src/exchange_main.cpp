// tulvo-exchange: the program that tulvo runs for --import, --sync and
// --export (cli/exchange_launch.h); main() only hands the command line on.
#include <csignal>

#include "cli/exchange_commands.h"

int main(int argc, char** argv) {
    // Past a file size limit (ulimit -f) a write must fail and be reported,
    // not end the program halfway through a batch.
    std::signal(SIGXFSZ, SIG_IGN);
    return tulvo::run_exchange_command_line(argc, argv);
}
