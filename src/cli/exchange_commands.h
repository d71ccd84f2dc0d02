// The command line of tulvo-exchange: the same options as tulvo's, of
// which it runs --import, --sync and --export.
#pragma once

#include "store/data_dir.h"

namespace tulvo {

// The exit status of the command in `argv` (tulvo's own command line), on
// the data directory `dir`.
int run_exchange_command_line(int argc, char** argv, const DataDir& dir);

}  // namespace tulvo
