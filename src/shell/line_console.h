// The console of the command line: no screen and no keyboard, the system
// clock, no alarm.  It is there so that the one fatal error of the readers,
// a data file path over the limit, ends a command exactly as it ends the
// full-screen program: the message on standard output and status 1.
#pragma once

#include "platform/console.h"

namespace tulvo {

class LineConsole : public Console {
public:
    int video_mode() override { return monochrome_mode; }
    // Nothing of the command line waits for keys: a call is a programming error.
    KeyEvent read_key() override;
    KeyEvent wait_key() override;
    std::tm local_time() override;
    // The command line only reads: it never arms the alarm.
    void cancel_alarm() override {}
    bool set_alarm(uint8_t, uint8_t, uint8_t) override { return false; }
    [[noreturn]] void exit_program(int status, const char* message) override;
};

}  // namespace tulvo
