// The commands that exchange items with elsewhere (--import, --sync,
// --export) are a program of their own, tulvo-exchange, installed in
// libexec: only it links libical and SQLite, so that the calendar and its
// other commands never load them.  tulvo runs it with the user's command
// line as it was given.
#pragma once

#include <string>
#include <vector>

namespace tulvo {

// Where tulvo-exchange is looked for, in order: a program run from its
// build tree runs the build tree's; an installed one the one beside it
// (<bin>/../libexec/tulvo, wherever the tree was installed), then the one
// under the prefix it was built for.
std::vector<std::string> exchange_program_paths();

// Replaces this process with tulvo-exchange and `argv`; returns only when
// none could be run, with status 1 after saying why on standard error.
int run_exchange_program(char** argv);

}  // namespace tulvo
