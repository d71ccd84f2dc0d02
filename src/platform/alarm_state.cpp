#include "platform/alarm_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/data_file.h"

namespace tulvo {

namespace {

// -1 for a byte that is not two decimal digits.
int from_bcd(uint8_t value) {
    const int high = value >> 4;
    const int low = value & 0x0F;
    if (high > 9 || low > 9) return -1;
    return high * 10 + low;
}

bool make_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    if (!make_directory(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string state_directory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is to be ignored, as for every XDG directory.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/tulvo";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/tulvo";
    return "";
}

}  // namespace

std::string alarm_file_path() {
    const std::string dir = state_directory();
    return dir.empty() ? dir : dir + "/alarm";
}

bool write_alarm_file(uint8_t hours_bcd, uint8_t minutes_bcd, uint8_t seconds_bcd) {
    const int hours = from_bcd(hours_bcd);
    const int minutes = from_bcd(minutes_bcd);
    const int seconds = from_bcd(seconds_bcd);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
        return false;
    const std::string dir = state_directory();
    if (dir.empty() || !make_directory(dir)) return false;

    char line[16];
    const int length = std::snprintf(line, sizeof line, "%02d:%02d:%02d\n", hours, minutes, seconds);
    // A notifier sees the old file or the new one, never half of one; a
    // failed write leaves the old alarm set.
    auto file = DataFile::open(dir + "/alarm", "wb");
    return file && file->write(line, static_cast<size_t>(length)) && file->close();
}

}  // namespace tulvo
