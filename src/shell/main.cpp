// tulvo: a full-screen desk calendar and appointment book for the terminal.
#include "platform/terminal_console.h"
#include "shell/run_calendar.h"

int main() {
    tulvo::TerminalConsole terminal;
    tulvo::set_console(&terminal);
    tulvo::run_calendar();
}
