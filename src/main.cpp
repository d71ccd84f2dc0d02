// tulvo: a full-screen desk calendar and appointment book for the terminal;
// with arguments, its command line (cli/command_line.h).  main() only
// chooses between the two.
#include <csignal>

#include "app/run_calendar.h"
#include "cli/command_line.h"

int main(int argc, char** argv) {
    // Past a file size limit (ulimit -f) a write must fail and be reported
    // as every failed save is, not end the program with the typed notes.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc > 1) return tulvo::run_command_line(argc, argv);
    tulvo::run_full_screen();
}
