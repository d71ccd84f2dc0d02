// tulvo: a full-screen desk calendar and appointment book for the terminal;
// with arguments, its command line (cli/command_line.h).  main() decides
// where the calendar lives, once, and chooses between the two.
#include <csignal>
#include <cstdlib>

#include "app/run_calendar.h"
#include "cli/command_line.h"
#include "store/data_dir.h"

int main(int argc, char** argv) {
    // Past a file size limit (ulimit -f) a write must fail and be reported
    // as every failed save is, not end the program with the typed notes.
    std::signal(SIGXFSZ, SIG_IGN);
    const tulvo::DataDir dir = tulvo::data_dir_from(std::getenv("TULVO"), std::getenv("TULVO_SHARE_DIR"),
                                                    std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (argc > 1) return tulvo::run_command_line(argc, argv, dir);
    return tulvo::run_full_screen(dir);
}
