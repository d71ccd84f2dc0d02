// Helpers shared by the day sheet tests: dates, appointment files as the
// program writes them, the shipped template, and a file size limit that makes
// writes fail part-way as on a full disk.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "calendar/cal_date.h"
#include "support/fixture.h"

namespace tulvo::testing {

inline CalDate make_date(int mday, int mon, int year, int wday) {
    CalDate d;
    d.tm_mday = static_cast<int16_t>(mday);
    d.tm_mon = static_cast<int16_t>(mon);
    d.tm_year = static_cast<int16_t>(year);
    d.tm_wday = static_cast<int16_t>(wday);
    return d;
}

// Friday 15 June 1990, the day MemoryConsole's clock shows.
inline CalDate june_15_1990() { return make_date(15, 5, 90, 5); }

inline std::string pad78(const std::string& line) {
    std::string out = line.substr(0, 78);
    out.resize(78, ' ');
    return out;
}

// A DOS text file: each line, padded to 78 when `pad`, then CR LF; Ctrl-Z last.
inline std::string dos_file(const std::vector<std::string>& lines, bool pad = true) {
    std::string out;
    for (const auto& line : lines) out += (pad ? pad78(line) : line) + "\r\n";
    return out + "\x1A";
}

inline std::string shipped_template() { return read_file(std::string(TULVO_SOURCE_DIR) + "/data/MODEL.APT"); }

// Record i (0-24) of a file in the form dos_file writes, without its CR LF.
inline std::string record(const std::string& file, int i) { return file.substr(static_cast<size_t>(i) * 80, 78); }

// Files may grow to `bytes` while it lives; writes past that fail (EFBIG)
// instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit old_ {};
    void (*old_handler_)(int) = nullptr;
};

}  // namespace tulvo::testing
