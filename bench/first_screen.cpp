// The first screen on a data directory, timed on a pseudo terminal of its
// own: from the start of the program until the year overview has arrived,
// then from Enter until the month view has.  Each run starts the program
// afresh; the median, minimum and maximum of the runs are printed in
// milliseconds.  The program's clock and state directory are the caller's
// business (FAKETIME, LD_PRELOAD and XDG_STATE_HOME are handed on).
//   first_screen path-to-tulvo data-dir runs label month-title
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Reads until `text` has arrived; false after five seconds without it.
bool read_until(int fd, const char* text) {
    std::string screen;
    char buffer[4096];
    const double deadline = now_ms() + 5000;
    while (screen.find(text) == std::string::npos) {
        if (now_ms() > deadline) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        screen.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Reads what arrives until nothing has come for `quiet_ms`.
void drain(int fd, int quiet_ms) {
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0 || read(fd, buffer, sizeof buffer) <= 0) return;
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char* label, const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%s, %s: median %.2f ms, min %.2f ms, max %.2f ms (%zu runs)\n", label, what, median(v), v.front(),
                v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s path-to-tulvo data-dir runs label month-title\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[3]);
    std::vector<double> first, month;
    for (int run = 0; run < runs; ++run) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        int master = -1;
        const double start = now_ms();
        const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid < 0) return 1;
        if (pid == 0) {
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            setenv("TZ", "UTC", 1);
            unsetenv("LC_ALL");
            unsetenv("ESCDELAY");
            setenv("TULVO", argv[2], 1);
            execl(argv[1], argv[1], static_cast<char*>(nullptr));
            _exit(127);
        }
        if (!read_until(master, "Quarle Calendar")) {
            std::fprintf(stderr, "the first screen did not come\n");
            return 1;
        }
        first.push_back(now_ms() - start);
        drain(master, 100);  // the program now sleeps for a key

        const double enter = now_ms();
        if (write(master, "\r", 1) != 1) return 1;
        if (!read_until(master, argv[5])) {
            std::fprintf(stderr, "the month view did not come\n");
            return 1;
        }
        month.push_back(now_ms() - enter);
        drain(master, 100);
        if (write(master, "\x1b", 1) != 1) return 1;
        drain(master, 100);
        if (write(master, "\x1b", 1) != 1) return 1;
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
    }
    print(argv[4], "start to the first screen (year overview)", first);
    print(argv[4], "Enter to the month view", month);
    std::printf("%s: %.3f %.3f\n", "medians", median(first), median(month));
    return 0;
}
