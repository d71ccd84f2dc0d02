/*
 * Sets up and clears away the surroundings of each screen test: a scripted console installed as
 * the active one, and a temporary directory that ends with the test. The file helpers work on raw
 * bytes, so line ends and NULs reach the tests unchanged. Dates and the file size limit stand
 * apart from the fixture and can be used without it.
 */
#include "support/fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "calendar/cal_date.h"
#include "screen/colours.h"
#include "screen/text_screen.h"

namespace tulvo::testing {

void ScreenTest::SetUp() {
    set_console(&con);
    reset_colours();
    set_attribute(7);
    // A writable array, because mkdtemp replaces the X's in place and returns a pointer into it;
    // data_dir keeps its own copy.
    char templ[] = "/tmp/tulvo-test-XXXXXX";
    char* made = ::mkdtemp(templ);
    ASSERT_NE(made, nullptr);
    data_dir = made;
    // No shipped template or spec.day, and no state directory, unless a
    // test asks for them.
    dir = DataDir(data_dir);
}

void ScreenTest::TearDown() {
    dir = DataDir();
    // The overload with an error code does not throw, so a failed removal cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(data_dir, ignored);
    // con is a member and is destroyed with the fixture, so the global pointer must not outlive
    // it.
    set_console(nullptr);
}

void ScreenTest::use_colours() { select_colour_set(get_video_mode()); }

void ScreenTest::push(const std::vector<KeyEvent>& keys) {
    for (const KeyEvent& k : keys) con.push_key(k.kind, k.code);
}

void ScreenTest::push(const KeyEvent& key, int count) {
    for (int i = 0; i < count; ++i) con.push_key(key.kind, key.code);
}

std::string ScreenTest::read_data(const std::string& name) const { return read_file(data_path(name)); }

bool ScreenTest::data_exists(const std::string& name) const { return std::filesystem::exists(data_path(name)); }

void ScreenTest::write_data(const std::string& name, const std::string& bytes) const {
    write_file(data_path(name), bytes);
}

std::vector<std::string> ScreenTest::data_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir))
        names.push_back(entry.path().filename().string());
    // A directory iterator has no set order; tests compare the list as a whole.
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Converts each '|' and '-', so text with a real hyphen, such as the heading "6-15-90", has to be
// added outside the call.
std::string cp437(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '|': out.push_back(static_cast<char>(0xB3)); break;
            case '-': out.push_back(static_cast<char>(0xC4)); break;
            default: out.push_back(c);
        }
    }
    return out;
}

CalDate cal_date(int mday, int mon, int year_since_1900, int wday) {
    CalDate d;
    d.tm_mday = static_cast<int16_t>(mday);
    d.tm_mon = static_cast<int16_t>(mon);
    d.tm_year = static_cast<int16_t>(year_since_1900);
    d.tm_wday = static_cast<int16_t>(wday);
    return d;
}

// chrono counts months from 1, hence the + 1. day_of(1990, 10, 1) is Thursday 1 November 1990 and
// gives tm_mon 10, tm_year 90 and tm_wday 4.
CalDate day_of(int year, int mon0, int mday) {
    namespace chrono = std::chrono;
    const chrono::year_month_day ymd{chrono::year{year}, chrono::month{static_cast<unsigned>(mon0 + 1)},
                                     chrono::day{static_cast<unsigned>(mday)}};
    const int wday = static_cast<int>(chrono::weekday{chrono::sys_days{ymd}}.c_encoding());
    return cal_date(mday, mon0, year - 1900, wday);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    have_old_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    if (!have_old_) return;
    rlimit small = old_;
    // Lowers the soft limit only. With the hard limit untouched, the destructor may raise it again
    // without privileges.
    small.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    // The limit goes back before the signal handler, so no write can meet the small limit with
    // SIGXFSZ active again.
    if (have_old_) ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
}

}  // namespace tulvo::testing
