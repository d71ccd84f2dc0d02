/*
 * Keeps one file per alarm, so that the file's existence is the whole record of who rings it. The
 * mark functions build a name that starts with the day; claim_alarm_mark makes the directories and
 * then creates the file under that name, while alarm_mark_exists only looks. prune_alarm_marks
 * reads the day back out of each name through mark_day. Nothing is held in memory between calls:
 * the directory is the only shared state.
 */
#include "store/alarm_marks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/alarm_state.h"
#include "store/unique_fd.h"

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
    // All six conversions must succeed, so a name that stops after the day is refused.
    // "1990-06-15_10.00_line07" gives 1990, 6, 15 and '_'; "." and ".." fail on length alone.
    if (std::strlen(name) < 11 || std::sscanf(name, "%4d%c%2u%c%2u%c", &y, &dash1, &m, &dash2, &d, &after) != 6 ||
        dash1 != '-' || dash2 != '-' || after != '_')
        return {};
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// The state directory comes first, because mkdir makes one level only. A directory that is already
// there counts as success.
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

// The result starts as failed, so each early return needs to fill in only the reason.
MarkResult claim_alarm_mark(const std::string& state_dir, const std::string& mark) {
    MarkResult result;
    if (state_dir.empty()) {
        result.why = "no state directory";
        return result;
    }
    if (!make_marks_dir(state_dir, result.why)) return result;
    // O_EXCL makes the test and the creation one step; a separate look beforehand would let two
    // callers both find no mark.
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
    // lstat does not follow a symbolic link, so a dangling one counts as a mark, just as O_EXCL
    // refuses to create over it.
    return !dir.empty() && ::lstat((dir + "/" + mark).c_str(), &st) == 0;
}

int prune_alarm_marks(const std::string& state_dir, std::chrono::year_month_day first_kept) {
    const std::string dir = alarm_marks_dir(state_dir);
    DIR* listing = dir.empty() ? nullptr : ::opendir(dir.c_str());
    if (listing == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::chrono::year_month_day day = mark_day(entry->d_name);
        // ok() is tested before the conversion, which needs a real date, and so spares names that
        // are no marks. With first_kept 1990-06-15, a mark of the 14th goes and one of the 15th
        // stays.
        if (day.ok() && std::chrono::sys_days{day} < std::chrono::sys_days{first_kept} &&
            ::unlinkat(::dirfd(listing), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace tulvo
