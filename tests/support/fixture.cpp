#include "support/fixture.h"

#include <sys/stat.h>
#include <unistd.h>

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
    days_in_month[1] = 28;
    char templ[] = "/tmp/tulvo-test-XXXXXX";
    char* dir = ::mkdtemp(templ);
    ASSERT_NE(dir, nullptr);
    data_dir = dir;
    ::setenv("TULVO", data_dir.c_str(), 1);
}

void ScreenTest::TearDown() {
    ::unsetenv("TULVO");
    std::error_code ignored;
    std::filesystem::remove_all(data_dir, ignored);
    set_console(nullptr);
}

void ScreenTest::use_colours() { select_colour_set(get_video_mode()); }

std::string ScreenTest::read_data(const std::string& name) const { return read_file(data_path(name)); }

bool ScreenTest::data_exists(const std::string& name) const {
    return std::filesystem::exists(data_path(name));
}

void ScreenTest::write_data(const std::string& name, const std::string& bytes) const {
    write_file(data_path(name), bytes);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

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

}  // namespace tulvo::testing
