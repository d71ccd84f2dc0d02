#include "alarm/alarm_loop.h"

#include <malloc.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "store/alarm_state.h"
#include "store/unique_fd.h"

namespace tulvo {

namespace {

constexpr int loud_bells = loud_ring_seconds / loud_bell_seconds;  // the first one included

std::timespec realtime_now() {
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// The alarm timer at the moment `wake`, or stopped for -1.  Absolute on the
// real-time clock, so that a clock set forward or back, or a resume, ends
// the wait at once; `relative` waits the rest of the way on a timer that
// runs with the time since now, for a clock that the kernel's timer does
// not share (see the loop).
void set_alarm_timer(int fd, std::time_t wake, bool relative) {
    itimerspec spec{};
    int flags = 0;
    if (wake >= 0 && relative) {
        const std::timespec now = realtime_now();
        long long ns = (static_cast<long long>(wake) - now.tv_sec) * 1000000000LL - now.tv_nsec;
        if (ns < 1) ns = 1;
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000LL);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000LL);
    } else if (wake >= 0) {
        spec.it_value.tv_sec = wake;
        flags = TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET;
    }
    ::timerfd_settime(fd, flags, &spec, nullptr);
}

// A loud alarm: the bell every few seconds for a minute, or until a key.
class LoudRing {
public:
    LoudRing(Ringer& ringer, int timer) : ringer_(ringer), timer_(timer) {}
    ~LoudRing() { stop(); }

    bool ringing() const { return ringing_; }
    int key_fd() const { return ringing_ && raw_ ? STDIN_FILENO : -1; }

    void start() {
        if (!ringer_.has_terminal()) return;  // no terminal, nothing to repeat the bell on
        bells_ = 1;                           // the firing rang the first
        if (!ringing_) take_keys();
        ringing_ = true;
        itimerspec spec{};
        spec.it_value.tv_sec = loud_bell_seconds;
        spec.it_interval.tv_sec = loud_bell_seconds;
        ::timerfd_settime(timer_, 0, &spec, nullptr);
    }

    void next_bells(uint64_t due) {
        for (uint64_t i = 0; i < due && bells_ < loud_bells; ++i, ++bells_) ringer_.bell();
        if (bells_ >= loud_bells) stop();
    }

    void stop() {
        if (!ringing_) return;
        ringing_ = false;
        itimerspec off{};
        ::timerfd_settime(timer_, 0, &off, nullptr);
        if (raw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        raw_ = false;
    }

private:
    // A key reaches the notifier only through a terminal where it runs in
    // the foreground; the terminal is given back as it was when the ring
    // ends.  Typed-ahead input would end the ring at once: it is dropped.
    void take_keys() {
        if (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        raw_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }

    Ringer& ringer_;
    int timer_;
    bool ringing_ = false;
    bool raw_ = false;
    int bells_ = 0;
    termios saved_{};
};

// What the notifier watches with one inotify descriptor: the state
// directory (the alarm file) and the data directory (the day sheets).  A
// directory that is removed is watched again when it is there.
class Watches {
public:
    struct Changes {
        bool alarm_file = false;         // the alarm file may have changed
        bool everything = false;         // events were lost: read it all again
        std::vector<std::string> names;  // files of the data directory that changed
    };

    Watches(int inotify, Ringer& ringer, std::string state_dir)
        : inotify_(inotify), ringer_(ringer), state_dir_(std::move(state_dir)) {}

    void watch_state() {
        const std::string& dir = state_dir_;
        drop(state_wd_);
        std::string why;
        if (const FileResult made = make_state_dir(dir); !made) {
            why = made.why();
        } else {
            state_wd_ = add(dir, IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
            if (state_wd_ < 0) why = std::strerror(errno);
        }
        if (state_wd_ < 0)
            ringer_.problem("tulvo-alarm: cannot watch " + dir + ": " + why +
                            "; changes of the alarm are seen at the next start");
    }

    // The data directory `dir`, unless it is already the one watched.  One
    // that is not there yet is waited for in its parent.
    void watch_data(const std::string& dir) {
        if (dir == data_dir_ && data_wd_ >= 0) return;
        drop(data_wd_);
        drop(parent_wd_);
        data_dir_ = dir;
        // Sheets are replaced by a rename, written in place, or removed.
        data_wd_ = add(dir, IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
        if (data_wd_ >= 0) return;
        const int error = errno;
        if (error == ENOENT) {
            std::string parent = dir;
            while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
            const size_t slash = parent.rfind('/');
            awaited_ = slash == std::string::npos ? parent : parent.substr(slash + 1);
            parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
            parent_wd_ = add(parent, IN_CREATE | IN_MOVED_TO);
            return;  // the keeper said that it is not there
        }
        // One that is there but cannot be watched is said here, once for
        // each directory.
        if (error != ENOTDIR && dir != data_said_) {
            data_said_ = dir;
            ringer_.problem("tulvo-alarm: cannot watch " + dir + ": " + std::strerror(error) +
                            "; changes of its day sheets are seen when the alarm file changes");
        }
    }

    Changes drain() {
        alignas(inotify_event) char buffer[8192];
        Changes changes;
        bool state_lost = false, data_lost = false;
        for (;;) {
            const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) changes.everything = changes.alarm_file = true;
                const bool gone = event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
                // One directory may be more than one of these (TULVO set to
                // the state directory): each looks at the event.
                if (event->wd == state_wd_) {
                    if (gone) state_lost = changes.alarm_file = true;
                    // The writer's temporary files, the lock and the marks
                    // have other names.
                    if (event->len > 0 && std::strcmp(event->name, "alarm") == 0) changes.alarm_file = true;
                }
                if (event->wd == data_wd_) {
                    if (gone) data_lost = changes.everything = true;
                    if (event->len > 0) changes.names.emplace_back(event->name);
                }
                if (event->wd == parent_wd_ && event->len > 0 && awaited_ == event->name)
                    changes.everything = true;  // the data directory is there now
            }
        }
        if (state_lost) watch_state();
        if (data_lost) {
            data_wd_ = -1;
            watch_data(data_dir_);
        }
        return changes;
    }

private:
    // A directory watched twice has one watch: the masks add up, and it
    // is dropped only when nothing else watches it.
    int add(const std::string& dir, uint32_t mask) {
        return ::inotify_add_watch(inotify_, dir.c_str(),
                                   mask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD);
    }
    void drop(int& wd) {
        const int dropped = wd;
        wd = -1;
        if (dropped >= 0 && dropped != state_wd_ && dropped != data_wd_ && dropped != parent_wd_)
            ::inotify_rm_watch(inotify_, dropped);
    }

    int inotify_;
    Ringer& ringer_;
    std::string state_dir_;
    int state_wd_ = -1, data_wd_ = -1, parent_wd_ = -1;
    std::string data_dir_, data_said_;
    std::string awaited_;  // the data directory's name in its parent, while it is not there
};

void reap_children() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

}  // namespace

int run_alarm_loop(AlarmKeeper& keeper, Ringer& ringer, bool announce, bool utf8) {
    sigset_t handled;
    sigemptyset(&handled);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&handled, sig);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    const UniqueFd signals(::signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC));
    const UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const UniqueFd alarm_timer(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
    const UniqueFd bell_timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!signals || !inotify || !alarm_timer || !bell_timer) {
        ringer.problem(std::string("tulvo-alarm: cannot wait for the alarm: ") + std::strerror(errno));
        return 1;
    }
    Watches watches(inotify.get(), ringer, keeper.state_dir());
    watches.watch_state();
    LoudRing loud(ringer, bell_timer.get());

    const auto watch_data = [&watches](const std::string& dir) { watches.watch_data(dir); };
    keeper.reload(realtime_now().tv_sec, watch_data);
    std::time_t wake = -1;
    bool early = false;
    for (;;) {
        const std::time_t now = realtime_now().tv_sec;
        wake = keeper.step(now);
        if (announce) {
            // Said once, after what was due has rung.
            ringer.say(keeper.waiting_line(now, utf8));
            announce = false;
        }
        if (ringer.take_loud_request()) loud.start();
        set_alarm_timer(alarm_timer.get(), wake, early);
        early = false;

        // The sheets read and the lines built since the last wait are freed:
        // their pages go back to the system rather than stay resident.
        ::malloc_trim(0);
        pollfd fds[5] = {{signals.get(), POLLIN, 0},
                         {inotify.get(), POLLIN, 0},
                         {alarm_timer.get(), POLLIN, 0},
                         {bell_timer.get(), POLLIN, 0},
                         {loud.key_fd(), POLLIN, 0}};
        if (::poll(fds, 5, -1) < 0) {
            if (errno == EINTR) continue;
            ringer.problem(std::string("tulvo-alarm: poll: ") + std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            bool end = false;
            while (::read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGCHLD)
                    reap_children();
                else
                    end = true;
            }
            if (end) return 0;  // LoudRing gives the terminal back
        }
        if (fds[1].revents & POLLIN) {
            const Watches::Changes changes = watches.drain();
            if (changes.alarm_file || changes.everything) {
                keeper.reload(realtime_now().tv_sec, watch_data);
            } else {
                for (const std::string& name : changes.names) keeper.sheet_changed(name);
            }
        }
        if (fds[2].revents & POLLIN) {
            uint64_t expired = 0;
            // ECANCELED: the clock was set or the machine resumed; the next
            // step sees the new time either way.  An expiry before the
            // moment comes from a clock the kernel's timer does not share
            // (a process whose time is shifted, as under a test clock): the
            // rest of the wait is measured from now instead.
            if (::read(alarm_timer.get(), &expired, sizeof expired) == static_cast<ssize_t>(sizeof expired) &&
                wake >= 0 && realtime_now().tv_sec < wake)
                early = true;
        }
        if (fds[3].revents & POLLIN) {
            uint64_t due = 0;
            if (::read(bell_timer.get(), &due, sizeof due) == static_cast<ssize_t>(sizeof due)) loud.next_bells(due);
        }
        if (fds[4].fd >= 0 && fds[4].revents != 0) {
            char keys[64];
            (void)!::read(STDIN_FILENO, keys, sizeof keys);
            loud.stop();
        }
    }
}

}  // namespace tulvo
