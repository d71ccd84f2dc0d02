#include "platform/terminal_console.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace tulvo {
namespace {

using Clock = std::chrono::steady_clock;

// The terminal console in a child process on a pseudo terminal of its own;
// the test is the terminal.  The child shows "HELLO" and then polls for
// keys until a signal ends it; it never returns into the test.
class ConsoleOnPty {
public:
    // `prepare` runs in the child before the console takes the terminal.
    bool start(void (*prepare)()) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LANG", "C.UTF-8", 1);
            ::unsetenv("LC_ALL");
            ::unsetenv("ESCDELAY");
            ::unsetenv("NO_COLOR");
            if (prepare != nullptr) prepare();
            {
                TerminalConsole terminal;
                const char* text = "HELLO";
                for (int i = 0; text[i] != '\0'; ++i)
                    terminal.store(3, 10 + i, static_cast<uint8_t>(text[i]), 0x1F);
                for (;;) terminal.read_key();
            }
            ::_exit(0);
        }
        return true;
    }

    ~ConsoleOnPty() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        close_master();
    }

    // What the child writes, until `needle` has come or `ms` have passed.
    std::string read_until(const std::string& needle, int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (output_.find(needle) == std::string::npos && Clock::now() < deadline) read_some(50);
        return output_;
    }

    // Reads until nothing has come for `ms`: the child is then asleep.
    void read_until_quiet(int ms) {
        while (read_some(ms)) {
        }
    }

    void forget_output() { output_.clear(); }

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
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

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
    bool ended_ = false;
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
    const size_t message = shown.find("tulvo needs at least 80 x 25; this terminal is 70 x 20");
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

}  // namespace
}  // namespace tulvo
