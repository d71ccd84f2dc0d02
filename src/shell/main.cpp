// tulvo: a full-screen desk calendar and appointment book for the terminal.
#include <csignal>

#include "platform/terminal_console.h"
#include "shell/run_calendar.h"

int main() {
    // Past a file size limit (ulimit -f) a write must fail and be reported
    // as every failed save is, not end the program with the typed notes.
    std::signal(SIGXFSZ, SIG_IGN);
    tulvo::TerminalConsole terminal;
    tulvo::set_console(&terminal);
    tulvo::run_calendar();
}
