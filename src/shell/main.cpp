// tulvo: a full-screen desk calendar and appointment book for the terminal;
// with arguments, its command line (shell/command_line.h).
#include <csignal>

#include "platform/terminal_console.h"
#include "shell/command_line.h"
#include "shell/line_console.h"
#include "shell/run_calendar.h"

int main(int argc, char** argv) {
    // Past a file size limit (ulimit -f) a write must fail and be reported
    // as every failed save is, not end the program with the typed notes.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc > 1) {
        tulvo::LineConsole line;
        tulvo::set_console(&line);
        return tulvo::run_command_line(argc, argv);
    }
    tulvo::TerminalConsole terminal;
    tulvo::set_console(&terminal);
    tulvo::run_calendar();
}
