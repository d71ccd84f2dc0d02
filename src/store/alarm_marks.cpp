#include "store/alarm_marks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/alarm_state.h"

namespace tulvo {

namespace {

std::string day_text(std::chrono::year_month_day day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

// The day a mark's name begins with; not ok() for a name that is no mark.
std::chrono::year_month_day mark_day(const char* name) {
    int y = 0;
    unsigned m = 0, d = 0;
    char dash1 = 0, dash2 = 0, after = 0;
    if (std::strlen(name) < 11 || std::sscanf(name, "%4d%c%2u%c%2u%c", &y, &dash1, &m, &dash2, &d, &after) != 6 ||
        dash1 != '-' || dash2 != '-' || after != '_')
        return {};
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

bool make_marks_dir(const std::string& state_dir, std::string& why) {
    if (const FileResult made = make_state_dir(state_dir); !made) {
        why = made.why();
        return false;
    }
    const std::string dir = alarm_marks_dir(state_dir);
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
    why = std::strerror(errno);
    return false;
}

}  // namespace

std::string alarm_marks_dir(const std::string& state_dir) {
    return state_dir.empty() ? state_dir : state_dir + "/rung";
}

std::string line_alarm_mark(std::chrono::year_month_day day, int hour, int minute, int line) {
    char text[32];
    std::snprintf(text, sizeof text, "_%02d.%02d_line%02d", hour, minute, line);
    return day_text(day) + text;
}

std::string armed_alarm_mark(std::chrono::year_month_day day, int hour, int minute, int second) {
    char text[32];
    std::snprintf(text, sizeof text, "_%02d.%02d.%02d_armed", hour, minute, second);
    return day_text(day) + text;
}

MarkResult claim_alarm_mark(const std::string& state_dir, const std::string& mark) {
    MarkResult result;
    if (state_dir.empty()) {
        result.why = "no state directory";
        return result;
    }
    if (!make_marks_dir(state_dir, result.why)) return result;
    UniqueFd fd(
        ::open((alarm_marks_dir(state_dir) + "/" + mark).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd) {
        result.claim = MarkClaim::claimed;
    } else if (errno == EEXIST) {
        result.claim = MarkClaim::taken;
    } else {
        result.why = std::strerror(errno);
    }
    return result;
}

bool alarm_mark_exists(const std::string& state_dir, const std::string& mark) {
    const std::string dir = alarm_marks_dir(state_dir);
    struct stat st;
    return !dir.empty() && ::lstat((dir + "/" + mark).c_str(), &st) == 0;
}

int prune_alarm_marks(const std::string& state_dir, std::chrono::year_month_day first_kept) {
    const std::string dir = alarm_marks_dir(state_dir);
    DIR* listing = dir.empty() ? nullptr : ::opendir(dir.c_str());
    if (listing == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::chrono::year_month_day day = mark_day(entry->d_name);
        if (day.ok() && std::chrono::sys_days{day} < std::chrono::sys_days{first_kept} &&
            ::unlinkat(::dirfd(listing), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

NotifierLock take_notifier_lock(const std::string& state_dir) {
    NotifierLock lock;
    if (const FileResult made = make_state_dir(state_dir); !made) {
        lock.why = "cannot make the state directory " + state_dir + ": " + made.why();
        return lock;
    }
    const std::string path = state_dir + "/alarm.lock";
    lock.fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.fd) {
        lock.why = "cannot open " + path + ": " + std::strerror(errno);
        return lock;
    }
    if (::flock(lock.fd.get(), LOCK_EX | LOCK_NB) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(lock.fd.get(), 0) == 0) (void)!::pwrite(lock.fd.get(), pid.data(), pid.size(), 0);
        lock.held = true;
        return lock;
    }
    if (errno != EWOULDBLOCK) {
        lock.why = "cannot lock " + path + ": " + std::strerror(errno);
        lock.fd.reset();
        return lock;
    }
    // The holder writes its id right after it took the lock: a notifier
    // that comes in between waits for it a moment.
    for (int tries = 0; tries < 50 && lock.holder == 0; ++tries) {
        char text[32] = {};
        const ssize_t n = ::pread(lock.fd.get(), text, sizeof text - 1, 0);
        if (n > 0) lock.holder = std::strtol(text, nullptr, 10);
        if (lock.holder == 0) {
            const timespec pause{0, 2000000};
            ::nanosleep(&pause, nullptr);
        }
    }
    lock.fd.reset();
    return lock;
}

}  // namespace tulvo
