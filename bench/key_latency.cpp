// How fast the program reacts to keys, on a pseudo terminal of its own (no
// terminal emulator in between): Tab on the year overview until the redrawn
// highlight starts to arrive, and a lone Esc until the process has ended.
// Each run starts the program afresh with an empty data directory; the
// median, minimum and maximum of the runs are printed in milliseconds.
//   key_latency path-to-tulvo [runs [TERM]]
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Reads what arrives until nothing has come for `quiet_ms`; returns it.
std::string read_until_quiet(int fd, int quiet_ms) {
    std::string out;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) return out;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return out;
        out.append(buffer, static_cast<size_t>(n));
    }
}

void print(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%s: median %.2f ms, min %.2f ms, max %.2f ms (%zu runs)\n", what, values[values.size() / 2],
                values.front(), values.back(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s path-to-tulvo [runs [TERM]]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    const char* term = argc > 3 ? argv[3] : "xterm-256color";
    std::vector<double> tab_ms, esc_ms;
    for (int run = 0; run < runs; ++run) {
        std::string dir = (std::filesystem::temp_directory_path() / "tulvo-bench-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) return 1;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0) return 1;
        if (pid == 0) {
            setenv("TERM", term, 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            unsetenv("ESCDELAY");
            unsetenv("NO_COLOR");
            setenv("TULVO", dir.c_str(), 1);
            setenv("XDG_STATE_HOME", dir.c_str(), 1);
            execl(argv[1], argv[1], static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string screen;
        const double deadline = now_ms() + 5000;
        while (screen.find("Quarle Calendar") == std::string::npos) {
            if (now_ms() > deadline) {
                std::fprintf(stderr, "the first screen did not come\n");
                return 1;
            }
            screen += read_until_quiet(master, 50);
        }
        read_until_quiet(master, 100);  // the program now sleeps for a key

        double start = now_ms();
        if (write(master, "\t", 1) != 1) return 1;
        pollfd p{master, POLLIN, 0};
        poll(&p, 1, 2000);
        tab_ms.push_back(now_ms() - start);
        read_until_quiet(master, 100);

        start = now_ms();
        if (write(master, "\x1b", 1) != 1) return 1;
        int status = 0;
        waitpid(pid, &status, 0);
        esc_ms.push_back(now_ms() - start);
        close(master);
        std::filesystem::remove_all(dir);
    }
    std::printf("%s: ", term);
    print("Tab to the first byte of the redraw", tab_ms);
    std::printf("%s: ", term);
    print("lone Esc to the end of the process", esc_ms);
    return 0;
}
