#include "term/terminal_console.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store/data_dir.h"

namespace tulvo {
namespace {

using Clock = std::chrono::steady_clock;

std::string describe(KeyEvent key) {
    char text[24];
    std::snprintf(text, sizeof text, "%s 0x%02X", key.kind == KeyKind::character ? "char" : "ext", key.code);
    return text;
}

using Keys = std::vector<std::string>;

// The terminal console in a child process on a pseudo terminal of its own;
// the test is the terminal.  The child shows "HELLO" and then polls for
// keys until a signal ends it; it never returns into the test.  Each key it
// reads goes, described, to a pipe that the test reads with keys().
class ConsoleOnPty {
public:
    // `prepare` runs in the child before the console takes the terminal,
    // `on_key` with every key it reads.
    bool start(void (*prepare)(), int rows = 25, int cols = 80, void (*on_key)(KeyEvent) = nullptr) {
        int report[2];
        if (::pipe(report) != 0) return false;
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::close(report[0]);
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::unsetenv("LC_ALL");
            ::unsetenv("ESCDELAY");
            ::unsetenv("NO_COLOR");
            ::unsetenv("LINES");
            ::unsetenv("COLUMNS");
            if (prepare != nullptr) prepare();
            {
                const DataDir dir;
                TerminalConsole terminal(dir);
                const char* text = "HELLO";
                for (int i = 0; text[i] != '\0'; ++i) terminal.store(3, 10 + i, static_cast<uint8_t>(text[i]), 0x1F);
                for (;;) {
                    const KeyEvent key = terminal.read_key();
                    if (key.kind == KeyKind::none) continue;
                    const std::string line = describe(key) + "\n";
                    if (::write(report[1], line.data(), line.size()) < 0) ::_exit(3);
                    if (on_key != nullptr) on_key(key);
                }
            }
            ::_exit(0);
        }
        ::close(report[1]);
        keys_ = report[0];
        return true;
    }

    ~ConsoleOnPty() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        close_master();
        if (keys_ >= 0) ::close(keys_);
    }

    // Bytes as the terminal sends them when keys are pressed.
    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The keys the child has read, until it has been quiet for `quiet_ms`.
    // What it shows meanwhile is read too, so that it never waits on a full
    // terminal.
    Keys keys(int quiet_ms) {
        std::string text;
        char buffer[256];
        for (;;) {
            pollfd ready[2] = {{keys_, POLLIN, 0}, {master_, POLLIN, 0}};
            if (::poll(ready, 2, quiet_ms) <= 0) break;
            if ((ready[1].revents & POLLIN) != 0) read_some(0);
            if ((ready[0].revents & POLLIN) == 0) continue;
            const ssize_t n = ::read(keys_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        Keys lines;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    // What the child writes, until `needle` has come or `ms` have passed.
    std::string read_until(const std::string& needle, int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (output_.find(needle) == std::string::npos && Clock::now() < deadline) read_some(50);
        return output_;
    }

    // Reads until nothing has come for `ms`: the child is then asleep.
    void read_until_quiet(int ms) {
        while (read_some(ms)) {}
    }

    void forget_output() { output_.clear(); }
    const std::string& output() const { return output_; }

    void resize(int rows, int cols) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        ::ioctl(master_, TIOCSWINSZ, &size);  // the kernel tells the child with SIGWINCH
    }

    void close_master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // Whether the child ended within `ms`; `status` as waitpid gives it.
    bool wait_end(int ms, int& status) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            rusage usage{};
            if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
                ended_ = true;
                peak_kb_ = usage.ru_maxrss;
                return true;
            }
            read_some(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The most memory the child ever held, in KiB, once it has ended.
    long peak_kb() const { return peak_kb_; }

    pid_t pid() const { return pid_; }

    // The modes of the terminal (the master side shares the slave's).
    bool get_modes(termios& modes) const { return ::tcgetattr(master_, &modes) == 0; }
    bool set_modes(const termios& modes) const { return ::tcsetattr(master_, TCSANOW, &modes) == 0; }

    // Whether the child is stopped, as the kernel reports it.
    bool stopped(int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    bool read_some(int ms) {
        if (master_ < 0) return false;
        pollfd ready{master_, POLLIN, 0};
        if (::poll(&ready, 1, ms) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int keys_ = -1;
    bool ended_ = false;
    long peak_kb_ = 0;
    std::string output_;
};

// A terminal that goes away (a closed window) while the program ignores the
// hangup signal, as under nohup: the poll keeps reporting the hangup, and
// the program must end rather than poll it over and over.
TEST(TerminalConsole, EndsWhenTheTerminalIsGoneThoughHangupIsIgnored) {
    ConsoleOnPty child;
    ASSERT_TRUE(child.start([] { std::signal(SIGHUP, SIG_IGN); }));
    ASSERT_NE(child.read_until("HELLO", 5000).find("HELLO"), std::string::npos);
    child.read_until_quiet(100);
    child.close_master();
    int status = 0;
    ASSERT_TRUE(child.wait_end(5000, status)) << "the program lives on without its terminal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
}

// A terminal that shrinks keeps, or moves, what it showed as it likes; the
// message about its size must not stand among leftovers of the screen.
TEST(TerminalConsole, SizeMessageIsShownOnAClearedTerminal) {
    ConsoleOnPty child;
    ASSERT_TRUE(child.start(nullptr));
    ASSERT_NE(child.read_until("HELLO", 5000).find("HELLO"), std::string::npos);
    child.read_until_quiet(100);
    child.forget_output();

    child.resize(20, 70);
    const std::string shown = child.read_until("this terminal is 70 x 20", 5000);
    const size_t message = shown.find("tulvo needs at least 80 x 24; this terminal is 70 x 20");
    ASSERT_NE(message, std::string::npos) << shown;
    // xterm's clear: home, then erase the whole display.
    const size_t clear = shown.find("\033[H\033[2J");
    EXPECT_LT(clear, message) << "no clear before the message";

    ::kill(child.pid(), SIGTERM);
    int status = 0;
    EXPECT_TRUE(child.wait_end(5000, status));
}

// A stop that ncurses does not see (SIGSTOP, a debugger) hands the terminal
// to the shell, which sets its own modes: echo, whole lines, Ctrl-C as a
// signal.  Going on, the program takes its own modes back and shows its
// screen again, instead of running in the shell's modes where Ctrl-C would
// end it and keys would come only with Enter.
TEST(TerminalConsole, TakesItsModesAndScreenBackAfterAStop) {
    ConsoleOnPty child;
    ASSERT_TRUE(child.start(nullptr));
    ASSERT_NE(child.read_until("HELLO", 5000).find("HELLO"), std::string::npos);
    child.read_until_quiet(100);

    ::kill(child.pid(), SIGSTOP);
    ASSERT_TRUE(child.stopped(5000));
    termios modes{};
    ASSERT_TRUE(child.get_modes(modes));
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the program's own modes before the stop";
    modes.c_lflag |= ICANON | ECHO | ISIG;  // as the shell leaves them
    ASSERT_TRUE(child.set_modes(modes));
    child.forget_output();

    ::kill(child.pid(), SIGCONT);
    EXPECT_NE(child.read_until("HELLO", 5000).find("HELLO"), std::string::npos) << "the screen is not shown again";
    child.read_until_quiet(100);
    ASSERT_TRUE(child.get_modes(modes));
    EXPECT_EQ(modes.c_lflag & ICANON, 0u) << "keys would come only with Enter";
    EXPECT_EQ(modes.c_lflag & ECHO, 0u) << "keys would be echoed";
    EXPECT_EQ(modes.c_lflag & ISIG, 0u) << "Ctrl-C would end the program";

    ::kill(child.pid(), SIGTERM);
    int status = 0;
    EXPECT_TRUE(child.wait_end(5000, status));
}

// A key's bytes as a terminal sends them: an Esc, and `rest` `rest_at_ms`
// later, with a signal (a resize, going on after a stop) at `signal_at_ms`
// when `sig` is set.  The signal must not cut the wait for the rest of a
// key short; only bytes further apart than the Esc delay (25 ms) are an Esc
// and then typing.  An Esc with a whole key close behind is both keys.
TEST(TerminalConsole, KeysStayWholeThroughSignalsAndSplitOnlyAfterTheEscDelay) {
    const Keys page_down{"ext 0x51"};
    const Keys esc_and_typing{"char 0x1B", "char 0x5B", "char 0x36", "char 0x7E"};
    const Keys esc_and_right{"char 0x1B", "ext 0x4D"};
    const struct {
        int sig;
        int signal_at_ms;
        int rest_at_ms;
        const char* rest;
        const Keys& expected;
    } cases[] = {
        {0, 0, 8, "[6~", page_down},
        {SIGWINCH, 4, 8, "[6~", page_down},
        {SIGCONT, 4, 8, "[6~", page_down},
        {0, 0, 80, "[6~", esc_and_typing},
        {SIGWINCH, 4, 80, "[6~", esc_and_typing},
        {0, 0, 10, "\033OC", esc_and_right},  // xterm's Right in keypad mode
        {SIGWINCH, 4, 10, "\033OC", esc_and_right},
    };
    ConsoleOnPty child;
    ASSERT_TRUE(child.start(nullptr));
    ASSERT_NE(child.read_until("HELLO", 5000).find("HELLO"), std::string::npos);
    child.read_until_quiet(100);
    for (const auto& c : cases) {
        for (int round = 0; round < 3; ++round) {
            const auto sent = Clock::now();
            child.type("\033");
            if (c.sig != 0) {
                std::this_thread::sleep_until(sent + std::chrono::milliseconds(c.signal_at_ms));
                ::kill(child.pid(), c.sig);
            }
            std::this_thread::sleep_until(sent + std::chrono::milliseconds(c.rest_at_ms));
            child.type(c.rest);
            EXPECT_EQ(child.keys(100), c.expected)
                << "signal " << c.sig << " at " << c.signal_at_ms << " ms, the rest at " << c.rest_at_ms << " ms";
        }
    }
    ::kill(child.pid(), SIGTERM);
    int status = 0;
    EXPECT_TRUE(child.wait_end(5000, status));
}

// What a handler installed before the program (a sanitizer's, a debugger's,
// a crash reporter's) sees of a crash.  The child crashes on a key: `!`
// writes to a page it may not touch, `a` aborts.
namespace crash {

char* forbidden_page = nullptr;

void say(const char* text) {
    ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
}

void with_info(int sig, siginfo_t* info, void* context) {
    char text[96];
    std::snprintf(text, sizeof text, "PREVIOUS %d code %d %s %s\r\n", sig, info->si_code,
                  info->si_addr == forbidden_page ? "at-page" : "elsewhere",
                  context != nullptr ? "context" : "no-context");
    say(text);
    ::_exit(42);
}

void plain(int sig) {
    char text[64];
    std::snprintf(text, sizeof text, "PREVIOUS %d plain\r\n", sig);
    say(text);
    ::_exit(43);
}

void map_forbidden_page() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    forbidden_page = page == MAP_FAILED ? nullptr : static_cast<char*>(page);
}

void install_with_info() {
    map_forbidden_page();
    struct sigaction action {};
    action.sa_sigaction = with_info;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
}

void install_plain() {
    map_forbidden_page();
    std::signal(SIGABRT, plain);
}

void install_default() {
    map_forbidden_page();
    std::signal(SIGSEGV, SIG_DFL);  // also where a sanitizer has its own
}

void crash_on_key(KeyEvent key) {
    if (key.kind != KeyKind::character) return;
    if (key.code == '!') *static_cast<volatile char*>(forbidden_page) = 1;
    if (key.code == 'a') std::abort();
}

}  // namespace crash

TEST(TerminalConsole, ACrashGoesToTheHandlerThatWasThereBefore) {
    const std::string fault_details =
        "PREVIOUS " + std::to_string(SIGSEGV) + " code " + std::to_string(SEGV_ACCERR) + " at-page context";
    const struct {
        void (*install)();
        const char* key;
        std::string report;  // what the previous handler says; empty for none
        int exit_status;     // -1: ended by the signal itself
        int sig;
    } cases[] = {
        {crash::install_with_info, "!", fault_details, 42, SIGSEGV},
        {crash::install_plain, "a", "PREVIOUS " + std::to_string(SIGABRT) + " plain", 43, SIGABRT},
        {crash::install_default, "!", "", -1, SIGSEGV},
    };
    for (const auto& c : cases) {
        ConsoleOnPty child;
        ASSERT_TRUE(child.start(c.install, 25, 80, crash::crash_on_key));
        ASSERT_NE(child.read_until("HELLO", 5000).find("HELLO"), std::string::npos);
        child.read_until_quiet(100);
        child.forget_output();
        child.type(c.key);
        int status = 0;
        ASSERT_TRUE(child.wait_end(5000, status)) << c.key;
        child.read_until_quiet(100);
        const std::string& shown = child.output();
        if (c.exit_status >= 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_status)
                << "the previous handler did not run for " << c.key << ": status " << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
        }
        const size_t given_back = shown.find("\033[?1049l");  // xterm's rmcup
        EXPECT_NE(given_back, std::string::npos) << "the terminal was not given back on " << c.key;
        if (!c.report.empty()) {
            const size_t report = shown.find(c.report);
            EXPECT_NE(report, std::string::npos) << shown;
            EXPECT_LT(given_back, report) << "the terminal was given back after the handler ran";
        }
    }
}

// A program that sized its screen by the terminal would need gigabytes for
// the largest; the address space is kept to what an ordinary terminal needs,
// so that trying ends at once instead of taking the machine's memory.  (An
// address sanitizer reserves terabytes up front: there the peak is enough.)
void limit_address_space() {
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit limit{512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

// Any size the kernel can report is held: the program needs no more memory
// on the largest terminal than on an 80 x 25 one, and tells the real size of
// one too small in one dimension.
TEST(TerminalConsole, AHugeTerminalCostsWhatAnOrdinaryOneDoes) {
    const struct {
        int rows;
        int cols;
        const char* shown;
    } cases[] = {
        {25, 80, "HELLO"},
        {10000, 10000, "HELLO"},
        {65535, 65535, "HELLO"},
        {20, 65535, "tulvo needs at least 80 x 24; this terminal is 65535 x 20"},
        {65535, 70, "tulvo needs at least 80 x 24; this terminal is 70 x 65535"},
    };
    long ordinary_kb = 0;
    for (const auto& c : cases) {
        ConsoleOnPty child;
        ASSERT_TRUE(child.start(limit_address_space, c.rows, c.cols));
        EXPECT_NE(child.read_until(c.shown, 5000).find(c.shown), std::string::npos) << c.cols << " x " << c.rows;
        child.read_until_quiet(100);
        ::kill(child.pid(), SIGTERM);
        int status = 0;
        ASSERT_TRUE(child.wait_end(5000, status));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.cols << " x " << c.rows << ": " << status;
        if (ordinary_kb == 0)
            ordinary_kb = child.peak_kb();
        else
            EXPECT_LT(child.peak_kb(), ordinary_kb + 16 * 1024) << c.cols << " x " << c.rows;
    }
}

}  // namespace
}  // namespace tulvo
