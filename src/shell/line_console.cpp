#include "shell/line_console.h"

#include <cstdio>
#include <cstdlib>

namespace tulvo {

KeyEvent LineConsole::read_key() { std::abort(); }
KeyEvent LineConsole::wait_key() { std::abort(); }

std::tm LineConsole::local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void LineConsole::exit_program(int status, const char* message) {
    // What was printed before comes first, as on a terminal.
    std::fflush(stdout);
    if (message != nullptr) std::fputs(message, stdout);
    std::fflush(stdout);
    std::exit(status);
}

}  // namespace tulvo
