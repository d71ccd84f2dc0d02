#include "cli/exchange_launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "store/data_dir.h"

// Where the build put the exchange program; a build that says nothing (a
// tool compiling this file on its own) looks under the usual prefix.
#ifndef TULVO_LIBEXEC_FROM_BIN
#define TULVO_LIBEXEC_FROM_BIN "../libexec/tulvo"
#endif
#ifndef TULVO_INSTALL_LIBEXEC_DIR
#define TULVO_INSTALL_LIBEXEC_DIR "/usr/local/libexec/tulvo"
#endif

namespace tulvo {

namespace {

constexpr const char* exchange_name = "tulvo-exchange";

}  // namespace

std::vector<std::string> exchange_program_paths() {
    const std::string bin = running_program_dir();
#ifdef TULVO_BUILD_DIR
    if (!bin.empty() && bin == TULVO_BUILD_DIR) return {std::string(TULVO_BUILD_DIR) + "/" + exchange_name};
#endif
    std::vector<std::string> paths;
    if (!bin.empty()) paths.push_back(bin + "/" TULVO_LIBEXEC_FROM_BIN "/" + exchange_name);
    paths.push_back(std::string(TULVO_INSTALL_LIBEXEC_DIR) + "/" + exchange_name);
    return paths;
}

int run_exchange_program(char** argv) {
    std::fflush(nullptr);
    std::string tried;
    int error = ENOENT;
    for (const std::string& path : exchange_program_paths()) {
        ::execv(path.c_str(), argv);
        // A program that is not there is looked for further; one that is
        // there but cannot be run is what the user needs to hear of.
        tried += (tried.empty() ? "" : ", ") + path;
        if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            std::fprintf(stderr, "tulvo: cannot run %s: %s\n", path.c_str(), std::strerror(error));
            return 1;
        }
    }
    std::fprintf(stderr, "tulvo: cannot run %s (not in %s): %s; --import, --sync and --export need it\n", exchange_name,
                 tried.c_str(), std::strerror(error));
    return 1;
}

}  // namespace tulvo
