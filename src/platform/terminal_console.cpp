// Placeholder until the terminal console lands.
#include "platform/terminal_console.h"
#include <cstdio>
#include <cstdlib>
namespace tulvo {
// The object holds no state of its own: each method answers by itself, so calls may come in any
// order.
TerminalConsole::TerminalConsole() = default;
TerminalConsole::~TerminalConsole() = default;
int TerminalConsole::video_mode() { return 3; }
KeyEvent TerminalConsole::read_key() { return KeyEvent{1, 27}; }
KeyEvent TerminalConsole::wait_key() { return KeyEvent{1, 27}; }
// localtime hands back a pointer to storage that a later call may overwrite, so the value is
// copied out at once.
std::tm TerminalConsole::local_time() { std::time_t t = std::time(nullptr); return *std::localtime(&t); }
void TerminalConsole::cancel_alarm() {}
void TerminalConsole::set_alarm(uint8_t, uint8_t, uint8_t) {}
void TerminalConsole::exit_program(int status, const char* message) {
    if (message) std::fputs(message, stdout);
    // std::exit flushes stdout, so a message without a newline still comes out.
    std::exit(status);
}
}  // namespace tulvo
