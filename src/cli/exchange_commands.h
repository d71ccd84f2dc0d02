// The command line of tulvo-exchange: the same options as tulvo's, of
// which it runs --import, --sync and --export.
#pragma once

namespace tulvo {

// The exit status of the command in `argv` (tulvo's own command line).
int run_exchange_command_line(int argc, char** argv);

}  // namespace tulvo
