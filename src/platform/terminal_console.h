// The console on a real terminal, through ncursesw.
#pragma once

#include "platform/console.h"

namespace tulvo {

class TerminalConsole : public Console {
public:
    TerminalConsole();
    ~TerminalConsole() override;

    int video_mode() override;
    KeyEvent read_key() override;
    KeyEvent wait_key() override;
    std::tm local_time() override;
    void cancel_alarm() override;
    void set_alarm(uint8_t hours_bcd, uint8_t minutes_bcd, uint8_t seconds_bcd) override;
    // Callers may rely on it not coming back and need no code after the call. A null message is
    // allowed and prints nothing; status becomes the exit status of the process.
    [[noreturn]] void exit_program(int status, const char* message) override;
};

}  // namespace tulvo
