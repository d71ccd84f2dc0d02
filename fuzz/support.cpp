/*
 * Gives a fuzz process a directory of its own for data files, fills and empties it, and turns raw
 * input bytes into dates, parts and expected text. The directory is made by the first call that
 * needs its name, which also registers its removal at exit. start_input() has to come before
 * write_data(), since it deletes whatever the directory holds. A failed check ends in fail(),
 * which aborts without running exit handlers, so that directory stays until a later process sweeps
 * it up.
 */
#include "support.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "screen/colours.h"
#include "screen/text_screen.h"

namespace tulvo::fuzz {

namespace {

constexpr const char* dir_prefix = "tulvo-fuzz-";

// A process that crashed (the fuzzer's findings) or was killed leaves its
// directory behind; it bears the process id, so the next run can tell.
void remove_stale_dirs(const std::string& base) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(dir_prefix, 0) != 0) continue;
        // The number ends at the next dash: "tulvo-fuzz-1234-abcdef" gives 1234. A name without
        // digits gives 0, which must not reach kill(), where 0 means the whole process group.
        const long pid = std::strtol(name.c_str() + std::strlen(dir_prefix), nullptr, 10);
        // Signal 0 only asks whether the process exists. EPERM would mean it lives under another
        // user, so ESRCH alone counts as gone.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ignored);
    }
}

std::string make_data_dir() {
    struct stat st;
    const std::string base =
        ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    remove_stale_dirs(base);
    std::string dir = base + "/" + dir_prefix + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so `dir` holds the real path
    // afterwards.
    if (::mkdtemp(dir.data()) == nullptr) fail("cannot create the data directory", dir);
    return dir;
}

void remove_data_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(data_dir(), ignored);
}

}  // namespace

const DataDir& data() {
    // No shipped template or spec.day stands in for a file the input lacks,
    // and there is no state directory.
    static const DataDir* const dir = new DataDir(data_dir());
    return *dir;
}

const std::string& data_dir() {
    // Never destroyed: the removal at exit still needs the name.
    static const std::string* const dir = [] {
        auto* d = new std::string(make_data_dir());
        std::atexit(remove_data_dir);
        return d;
    }();
    return *dir;
}

void clear_data_dir() {
    std::error_code ignored;
    // Only the entries go; the directory itself stays, because its name is worked out once and
    // kept.
    for (const auto& entry : std::filesystem::directory_iterator(data_dir(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

void write_data(const std::string& name, std::string_view bytes) {
    const std::string path = data_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail("cannot write a data file", path);
    // Opening with "wb" has already made or emptied the file, so empty input leaves an empty file.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) fail("short write", path);
    std::fclose(f);
}

void reset_shared_state() {
    reset_colours();
    set_attribute(7);
}

void start_input() {
    clear_data_dir();
    reset_shared_state();
}

std::vector<std::string_view> split_parts(std::string_view input, size_t max_parts) {
    constexpr std::string_view separator = "@@\n";
    std::vector<std::string_view> parts;
    // With max_parts 2, "a@@\nb@@\nc" gives "a" and "b@@\nc". There is at least one part, even for
    // empty input, and the parts are views into the caller's bytes.
    while (parts.size() + 1 < max_parts) {
        const size_t at = input.find(separator);
        if (at == std::string_view::npos) break;
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    parts.push_back(input);
    return parts;
}

std::string text_mode(std::string_view raw) {
    raw = raw.substr(0, raw.find('\x1A'));
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A CR goes only when an LF follows directly: CR CR LF becomes CR LF, and a lone CR stays.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        out.push_back(raw[i]);
    }
    return out;
}

CalDate date_from_bytes(uint8_t month, uint8_t day, uint8_t year) {
    namespace chrono = std::chrono;
    const int full_year = 1980 + year % 120;
    const unsigned mon = month % 12u + 1;
    const chrono::year_month_day_last last{chrono::year{full_year}, chrono::month_day_last{chrono::month{mon}}};
    // Bytes 1, 30, 44 give February 2024 with 29 days, and 30 % 29 + 1 is the 2nd: tm_mon 1,
    // tm_year 124, tm_wday 5, tm_yday 32.
    const unsigned mday = day % static_cast<unsigned>(last.day()) + 1;
    const chrono::year_month_day ymd{chrono::year{full_year}, chrono::month{mon}, chrono::day{mday}};
    CalDate d;
    d.tm_mday = static_cast<int16_t>(mday);
    d.tm_mon = static_cast<int16_t>(mon - 1);
    d.tm_year = static_cast<int16_t>(full_year - 1900);
    d.tm_wday = static_cast<int16_t>(chrono::weekday{chrono::sys_days{ymd}}.c_encoding());
    d.tm_yday =
        static_cast<int16_t>((chrono::sys_days{ymd} - chrono::sys_days{chrono::year{full_year} / 1 / 1}).count());
    return d;
}

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tulvo::fuzz
