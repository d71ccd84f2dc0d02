/*
 * Turns the day's alarm into a short text file and reads it back. On the way out, write_alarm_file
 * decodes the BCD time, adds today's date and the absolute data directory, and hands the state to
 * write_alarm_state, which formats it and creates the directories before writing. On the way in,
 * read_alarm_file fetches a bounded number of bytes with read_small_file, lets parse_alarm_state
 * judge them and sorts the outcome into an AlarmRead. The two directions share nothing but the
 * file's format, so a change to format_alarm_state must stay readable by parse_alarm_state.
 */
#include "store/alarm_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/data_dir.h"
#include "store/data_file.h"
#include "store/unique_fd.h"

namespace tulvo {

namespace {

// More than any alarm file holds: a larger one is read as no alarm rather
// than read whole.
constexpr size_t max_state_bytes = 8192;

// -1 for a byte that is not two decimal digits.
int from_bcd(uint8_t value) {
    // 0x59 splits into 5 and 9 and gives 59. Without the nibble check 0x1A would pass as 20, a
    // believable but wrong hour.
    const int high = value >> 4;
    const int low = value & 0x0F;
    if (high > 9 || low > 9) return -1;
    return high * 10 + low;
}

// Tries the full path first and climbs only when a parent is missing (ENOENT): each call makes its
// parent by recursion and then tries its own level again. The climb stops at a path without a
// slash or directly under the root. EEXIST is accepted both times, since another process may make
// the directory in between.
bool make_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    if (!make_directory(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of `count` digits at `at`, or -1.
int digits(const std::string& text, size_t at, size_t count) {
    // Signs and blanks are refused along with letters, so "+5" gives -1. Callers ask for four
    // digits at most, so the value cannot overflow.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!is_digit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The size test comes first and makes the fixed positions valid. The fields are set even when the
// result is false, so the caller must pass a state it can throw away. "24:00:00" and a second of
// 60 are refused.
bool parse_time(const std::string& line, AlarmState& state) {
    if (line.size() != 8 || line[2] != ':' || line[5] != ':') return false;
    state.hour = digits(line, 0, 2);
    state.minute = digits(line, 3, 2);
    state.second = digits(line, 6, 2);
    return state.hour >= 0 && state.hour <= 23 && state.minute >= 0 && state.minute <= 59 && state.second >= 0 &&
           state.second <= 59;
}

bool parse_date(const std::string& value, AlarmState& state) {
    if (value.size() != 10 || value[4] != '-' || value[7] != '-') return false;
    const int year = digits(value, 0, 4), month = digits(value, 5, 2), day = digits(value, 8, 2);
    // A failed year is -1 and falls under the 1900 limit. Month and day are tested here because
    // the casts below would turn -1 into a huge unsigned number. ok() then refuses dates such as
    // 1990-02-30.
    if (year < 1900 || month < 0 || day < 0) return false;
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return false;
    state.armed_on = date;
    return true;
}

// Where the calendar opens its files, as an absolute path; "" when the
// current directory cannot be named.
std::string absolute_data_dir(const DataDir& data) {
    // A relative "calendar" under /home/ann becomes /home/ann/calendar, and an empty path becomes
    // the current directory itself. Trailing slashes are dropped, but "/" alone is kept.
    std::string dir = data.path();
    if (dir.empty() || dir[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return "";
        dir = dir.empty() ? std::string(cwd) : std::string(cwd) + "/" + dir;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

bool write_state_file(const std::string& dir, const std::string& name, const std::string& text) {
    if (dir.empty() || !make_directory(dir)) return false;
    // A notifier sees the old file or the new one, never half of one; a
    // failed write leaves the old file as it was.
    auto file = DataFile::open(dir + "/" + name, "wb");
    // The write counts only once close() has succeeded too, so an error that shows up at closing
    // is also reported as false.
    return file && file->write(text.data(), text.size()) && file->close();
}

}  // namespace

std::string alarm_file_path(const std::string& state_dir) { return state_dir.empty() ? "" : state_dir + "/alarm"; }

FileResult make_state_dir(const std::string& state_dir) {
    if (state_dir.empty()) return FileResult::failure("no state directory: set HOME or XDG_STATE_HOME");
    if (!make_directory(state_dir)) return FileResult::from_errno();
    return FileStatus::ok;
}

std::string format_alarm_state(const AlarmState& state) {
    char line[64];
    std::snprintf(line, sizeof line, "%02d:%02d:%02d\n", state.hour, state.minute, state.second);
    std::string text = line;
    // Both further lines are left out when there is nothing to say, not written empty:
    // parse_alarm_state refuses "armed" or "data" without a value, which would spoil the whole
    // alarm.
    if (state.armed_on) {
        std::snprintf(line, sizeof line, "armed %04d-%02u-%02u\n", static_cast<int>(state.armed_on->year()),
                      static_cast<unsigned>(state.armed_on->month()), static_cast<unsigned>(state.armed_on->day()));
        text += line;
    }
    if (!state.data_dir.empty() && state.data_dir.find('\n') == std::string::npos)
        text += "data " + state.data_dir + "\n";
    return text;
}

bool write_alarm_state(const std::string& state_dir, const AlarmState& state) {
    return write_state_file(state_dir, "alarm", format_alarm_state(state));
}

bool write_alarm_file(const DataDir& data, uint8_t hours_bcd, uint8_t minutes_bcd, uint8_t seconds_bcd) {
    AlarmState state;
    // 0x10, 0x00 and 0x02 give 10:00:02. A byte that is no BCD arrives as -1 and is caught by the
    // tests below zero, before any file is touched.
    state.hour = from_bcd(hours_bcd);
    state.minute = from_bcd(minutes_bcd);
    state.second = from_bcd(seconds_bcd);
    if (state.hour < 0 || state.hour > 23 || state.minute < 0 || state.minute > 59 || state.second < 0 ||
        state.second > 59)
        return false;
    // The date tells a notifier started tomorrow that this alarm was
    // today's, and the directory where today's sheet is, whatever the
    // notifier's own environment says.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm counts years from 1900 and months from 0, so 90 and 5 stand for June 1990. If the
    // conversion fails, the alarm is still written, without its date.
    if (::localtime_r(&now, &local) != nullptr)
        state.armed_on = std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    state.data_dir = absolute_data_dir(data);
    return write_alarm_state(data.state_dir(), state);
}

bool parse_alarm_state(const std::string& text, AlarmState& state, std::string* why) {
    const auto refuse = [why](const char* reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (text.find('\0') != std::string::npos) return refuse("not an alarm (it holds a NUL byte)");
    // Lines are collected in a local state and copied out only at the end, so a refused text
    // leaves the caller's state as it was.
    AlarmState read;
    size_t at = 0;
    bool first = true;
    // The test of first sends an empty text through the loop once, where it is refused for lacking
    // a time. After the last line at lies at or past the end, so a closing newline adds no empty
    // line.
    while (at < text.size() || first) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // A file with CR LF line ends is accepted; with the CR left on, the time would be nine
        // characters long and refused.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            if (!parse_time(line, read)) return refuse("not an alarm (the first line must be a time HH:MM:SS)");
            first = false;
            continue;
        }
        const size_t space = line.find(' ');
        // Only the first space separates, so a directory with spaces in its name stays whole. A
        // line without a space is all key with an empty value. When a key is repeated, the last
        // value stands.
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "armed") {
            if (!parse_date(value, read))
                return refuse("not an alarm (the line \"armed\" must hold a date YYYY-MM-DD)");
        } else if (key == "data") {
            if (value.empty() || value[0] != '/')
                return refuse("not an alarm (the line \"data\" must hold an absolute directory)");
            read.data_dir = value;
        }
    }
    state = read;
    return true;
}

FileResult read_small_file(const std::string& path, size_t limit, std::string& text, std::time_t* changed) {
    // Non-blocking, so that a FIFO in the file's place cannot hold the
    // reader; it is then refused as no plain file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return FileResult::from_errno();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return FileResult::from_errno();
    if (!S_ISREG(st.st_mode)) return {FileStatus::failed, "not a plain file", EINVAL};
    if (changed != nullptr) *changed = st.st_mtime;
    // The caller's text is left alone until the file has proved to be a plain one; a failure after
    // this point can leave part of the file in it.
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileResult::from_errno();
        if (n == 0) return FileStatus::ok;
        text.append(buffer, static_cast<size_t>(n));
        // Counted on the bytes read, not on st_size, so a file that grows meanwhile is still
        // stopped. Exactly limit bytes pass, and the excess held is never more than one buffer.
        if (text.size() > limit) return FileResult::from_errno(EFBIG);
    }
}

AlarmFileRead read_alarm_file(const std::string& path) {
    AlarmFileRead read;
    std::string text;
    const FileResult result = read_small_file(path, max_state_bytes, text, &read.changed);
    // Success is folded in as 0 so that one switch covers every outcome. ENOENT returns the
    // untouched default, kind none, because a missing file is no error here.
    switch (result.ok() ? 0 : result.error()) {
        case 0: break;
        case ENOENT: return read;
        case EFBIG:
            read.kind = AlarmRead::malformed;
            read.why = "not an alarm (larger than " + std::to_string(max_state_bytes) + " bytes, which no alarm is)";
            return read;
        default:
            read.kind = AlarmRead::unreadable;
            read.why = result.why();
            return read;
    }
    // On a refusal read.state keeps its defaults, a time of 00:00:00, so callers must look at kind
    // before they use it.
    read.kind = parse_alarm_state(text, read.state, &read.why) ? AlarmRead::armed : AlarmRead::malformed;
    return read;
}

}  // namespace tulvo
