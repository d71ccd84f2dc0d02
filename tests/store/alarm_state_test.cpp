/*
 * Checks the small text file that holds a set alarm: a time on the first line, then optional
 * `armed` and `data` lines. The tests write it through `write_alarm_file` or `write_alarm_state`
 * and read it back raw, through `parse_alarm_state`, or through `read_alarm_file`, which also
 * tells a missing file from a bad one. The paths come from environment variables, so the fixture
 * points these into a temporary tree, and the tests call `from_env()` afresh after changing one.
 */
#include "store/alarm_state.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "store/data_dir.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

namespace fs = std::filesystem;

// A temporary home and state directory, and the environment put back after.
class AlarmFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Saving comes before anything that can fail: gtest runs `TearDown` even after a failed
        // `SetUp`, and it restores from these values.
        save("HOME", saved_home_, had_home_);
        save("XDG_STATE_HOME", saved_state_, had_state_);
        save("TULVO", saved_tulvo_, had_tulvo_);
        // `mkdtemp` writes the final name over the X characters in place, so it needs a writable
        // string rather than the path itself.
        std::string templ = (fs::temp_directory_path() / "tulvo-alarm-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / "state" / "deeper").c_str(), 1);
        ::setenv("TULVO", (root_ / "data").c_str(), 1);
    }
    void TearDown() override {
        restore("HOME", saved_home_, had_home_);
        restore("XDG_STATE_HOME", saved_state_, had_state_);
        restore("TULVO", saved_tulvo_, had_tulvo_);
        // With an error code `remove_all` does not throw on a file system error, so a failed
        // clean-up cannot fail the test.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Copies the value out, since a later `setenv` may invalidate the pointer from `getenv`. `had`
    // keeps a variable that is unset apart from one set to nothing.
    static void save(const char* name, std::string& value, bool& had) {
        const char* current = std::getenv(name);
        had = current != nullptr;
        value = had ? current : "";
    }
    // A variable that was not there is removed again instead of being set to "", because the two
    // can mean different things: an empty `TULVO` is the current directory, an unset one starts a
    // search.
    static void restore(const char* name, const std::string& value, bool had) {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    }
    // The directories as a program's main makes them from the environment.
    static DataDir from_env() {
        // Reads the environment at each call, so a `setenv` in a test takes effect with the next
        // `from_env()`.
        return data_dir_from(std::getenv("TULVO"), "", std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    }
    // A file that cannot be opened gives "" and no error, so a missing alarm file shows up as a
    // mismatch in `holds_alarm`.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Only `root_` exists at the start; `state`, `deeper` and `tulvo` have to be made by the first
    // successful write.
    fs::path state_file() const { return root_ / "state" / "deeper" / "tulvo" / "alarm"; }

    static std::string today() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        // Ten characters for YYYY-MM-DD and the closing NUL fit in 16.
        char date[16];
        std::strftime(date, sizeof date, "%Y-%m-%d", &local);
        return date;
    }
    // What setting the alarm to `time` now writes: the time, today's date
    // and the data directory.
    std::string written(const std::string& time) const {
        // Follows the `TULVO` that `SetUp` sets, so it does not fit a test that points the
        // variable elsewhere.
        return time + "\narmed " + today() + "\ndata " + (root_ / "data").string() + "\n";
    }
    // The file holds what a set at `time` writes.
    ::testing::AssertionResult holds_alarm(const fs::path& path, const std::string& time) const {
        const std::string text = contents(path);
        if (text == written(time)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the alarm file reads \"" << text << "\", expected \"" << written(time) << "\"";
    }

    fs::path root_;
    std::string saved_home_, saved_state_, saved_tulvo_;
    bool had_home_ = false, had_state_ = false, had_tulvo_ = false;
};

TEST_F(AlarmFile, SetWritesTheTimeOfDayInPrivateDirectories) {
    EXPECT_EQ(alarm_file_path(from_env().state_dir()), state_file().string());
    // The time is passed with two decimal digits in each byte: 0x10 is ten o'clock, not sixteen.
    ASSERT_TRUE(write_alarm_file(from_env(), 0x10, 0x00, 0x02));
    EXPECT_TRUE(holds_alarm(state_file(), "10:00:02"));
    struct stat info {};
    ASSERT_EQ(::stat(state_file().parent_path().c_str(), &info), 0);
    // The mask drops the file type bits. Both `tulvo` and the directory above it must be open to
    // their owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(state_file().parent_path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(AlarmFile, SetReplacesInOneStep) {
    ASSERT_TRUE(write_alarm_file(from_env(), 0x10, 0x00, 0x02));
    ASSERT_TRUE(write_alarm_file(from_env(), 0x13, 0x35, 0x02));
    EXPECT_TRUE(holds_alarm(state_file(), "13:35:02"));
    // Counts all entries beside the alarm file, so a leftover under any name is noticed.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(state_file().parent_path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

TEST_F(AlarmFile, AFailedSetKeepsTheEarlierAlarm) {
    ASSERT_TRUE(write_alarm_file(from_env(), 0x09, 0x30, 0x02));
    // The limit is set after the first alarm is safely written. The new text is longer than 4
    // bytes, so its write breaks off part of the way, and the old file must not have been touched
    // by then.
    testing::FileSizeLimit limit(4);  // no room for the new line, as on a full disk
    ASSERT_TRUE(limit.active());
    EXPECT_FALSE(write_alarm_file(from_env(), 0x10, 0x30, 0x02));
    EXPECT_TRUE(holds_alarm(state_file(), "09:30:02"));
}

TEST_F(AlarmFile, TimesThatAreNoTimeOfDayWriteNothing) {
    // Each byte is refused for its digits or its range: 0x24 is hour 24, 0x60 is minute or second
    // 60, and 0x1A has a low digit that is not decimal.
    const struct {
        uint8_t h, m, s;
    } cases[] = {{0x24, 0x00, 0x02}, {0x12, 0x60, 0x02}, {0x1A, 0x00, 0x02},
                 {0x99, 0x00, 0x02}, {0xFF, 0xFF, 0x02}, {0x12, 0x00, 0x60}};
    for (const auto& c : cases) {
        EXPECT_FALSE(write_alarm_file(from_env(), c.h, c.m, c.s)) << std::hex << int(c.h) << ":" << int(c.m);
        // A refused time must not even leave an empty file.
        EXPECT_FALSE(fs::exists(state_file()));
    }
    // The two ends of the range, 23:59:59 and 00:00:00, are both accepted.
    EXPECT_TRUE(write_alarm_file(from_env(), 0x23, 0x59, 0x59));
    EXPECT_TRUE(write_alarm_file(from_env(), 0x00, 0x00, 0x00));
    EXPECT_TRUE(holds_alarm(state_file(), "00:00:00"));
}

TEST_F(AlarmFile, StateDirectoryFallsBackToHome) {
    ::setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
    EXPECT_EQ(alarm_file_path(from_env().state_dir()),
              (root_ / "home" / ".local" / "state" / "tulvo" / "alarm").string());
    ::unsetenv("XDG_STATE_HOME");
    ASSERT_TRUE(write_alarm_file(from_env(), 0x09, 0x30, 0x02));
    EXPECT_TRUE(holds_alarm(root_ / "home" / ".local" / "state" / "tulvo" / "alarm", "09:30:02"));
    ::unsetenv("HOME");
    // With neither variable there is no state directory: the path is empty and the write reports
    // failure, although `TULVO` still names a data directory.
    EXPECT_EQ(alarm_file_path(from_env().state_dir()), "");
    EXPECT_FALSE(write_alarm_file(from_env(), 0x09, 0x30, 0x02));
}

// The data directory as the calendar opens files in it, made absolute so
// that a notifier started elsewhere finds the same files.
TEST_F(AlarmFile, TheDataDirectoryIsRecordedAbsolute) {
    // The relative cases depend on the working directory, which belongs to the whole process and
    // so has to be put back at the end.
    const fs::path before = fs::current_path();
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
    // A trailing slash is dropped, a relative name is joined to the working directory, and an
    // empty value means the working directory itself.
    const struct {
        const char* tulvo;  // nullptr: unset
        std::string recorded;
    } cases[] = {
        {"/srv/cal/", "/srv/cal"},
        {"/srv/cal", "/srv/cal"},
        {"cal", (root_ / "cwd" / "cal").string()},
        {"", (root_ / "cwd").string()},
        {nullptr, (root_ / "home" / ".tulvo").string()},  // no calendar here: the one in the home
    };
    for (const auto& c : cases) {
        if (c.tulvo != nullptr)
            ::setenv("TULVO", c.tulvo, 1);
        else
            ::unsetenv("TULVO");
        ASSERT_TRUE(write_alarm_file(from_env(), 0x10, 0x00, 0x02));
        AlarmState state;
        EXPECT_TRUE(parse_alarm_state(contents(state_file()), state));
        EXPECT_EQ(state.data_dir, c.recorded) << (c.tulvo ? c.tulvo : "(unset)");
    }
    // A directory that holds a calendar is the calendar, TULVO unset.
    ::unsetenv("TULVO");
    // An empty file of this name is enough to make the working directory count as a calendar,
    // ahead of the one in the home.
    std::ofstream(root_ / "cwd" / "CAL6.90") << "";
    ASSERT_TRUE(write_alarm_file(from_env(), 0x10, 0x00, 0x02));
    AlarmState state;
    EXPECT_TRUE(parse_alarm_state(contents(state_file()), state));
    EXPECT_EQ(state.data_dir, (root_ / "cwd").string());
    // Has to come before `TearDown` deletes the tree, or the process would be left standing in a
    // removed directory.
    fs::current_path(before);
}

TEST_F(AlarmFile, WhatIsWrittenReadsBackAndOlderFilesStillRead) {
    AlarmState state;
    state.hour = 13;
    state.minute = 35;
    state.second = 2;
    // A real leap day, as 2000 is divisible by 400; 1990-02-29 is refused in the next test.
    state.armed_on = std::chrono::year{2000} / 2 / 29;
    state.data_dir = "/home/ann/calendar";
    ASSERT_TRUE(write_alarm_state(from_env().state_dir(), state));
    EXPECT_EQ(contents(state_file()), "13:35:02\narmed 2000-02-29\ndata /home/ann/calendar\n");
    const AlarmFileRead read = read_alarm_file(state_file().string());
    ASSERT_EQ(read.kind, AlarmRead::armed);
    // Formatting what was read must give the same bytes, so nothing is lost on the way through the
    // file.
    EXPECT_EQ(format_alarm_state(read.state), contents(state_file()));
    // `changed` is the file's time in seconds since the epoch; a minute's slack allows for a slow
    // run.
    EXPECT_NEAR(static_cast<double>(read.changed), static_cast<double>(std::time(nullptr)), 60);

    // A year of 0 stands for no `armed` line and an empty `dir` for no `data` line. Unknown keys
    // and blank lines are skipped, and a CR before the newline is tolerated.
    const struct {
        const char* text;
        int hour, minute, second, year;
        const char* dir;
    } cases[] = {
        {"10:00:02\n", 10, 0, 2, 0, ""},  // as older versions wrote it
        {"10:00:02", 10, 0, 2, 0, ""},    // no newline
        {"10:00:02\r\narmed 1990-06-15\r\n", 10, 0, 2, 1990, ""},
        {"23:59:59\nnext 1 2 3\ndata /d\n", 23, 59, 59, 0, "/d"},  // a key of a later version
        {"00:00:00\n\narmed 1990-06-15\n", 0, 0, 0, 1990, ""},
    };
    for (const auto& c : cases) {
        AlarmState parsed;
        ASSERT_TRUE(parse_alarm_state(c.text, parsed)) << c.text;
        // Packs the time into one number for a single comparison: 23:59:59 becomes 235959.
        EXPECT_EQ(parsed.hour * 10000 + parsed.minute * 100 + parsed.second,
                  c.hour * 10000 + c.minute * 100 + c.second);
        EXPECT_EQ(parsed.armed_on ? static_cast<int>(parsed.armed_on->year()) : 0, c.year) << c.text;
        EXPECT_EQ(parsed.data_dir, c.dir) << c.text;
    }
}

TEST_F(AlarmFile, WhatIsNoAlarmIsRefusedSayingWhy) {
    const char* const first_line = "not an alarm (the first line must be a time HH:MM:SS)";
    const char* const armed = "not an alarm (the line \"armed\" must hold a date YYYY-MM-DD)";
    const char* const data = "not an alarm (the line \"data\" must hold an absolute directory)";
    // `text` is a `std::string` so that the last case can hold a NUL. Its length of 19 is given
    // explicitly; a plain C string would end after `/a` and read as a valid alarm.
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"", first_line},
        {"\n", first_line},
        {"garbage\n", first_line},
        {"10:00\n", first_line},
        {"24:00:00\n", first_line},
        {"10:60:00\n", first_line},
        {"10:00:02 \n", first_line},
        {" 10:00:02\n", first_line},
        {"1O:00:02\n", first_line},
        {"10:00:02\narmed 1990-13-01\n", armed},
        {"10:00:02\narmed 1990-02-29\n", armed},  // no leap year
        {"10:00:02\narmed yesterday\n", armed},
        {"10:00:02\ndata relative/dir\n", data},
        {"10:00:02\ndata\n", data},
        {std::string("10:00:02\ndata /a\0b\n", 19), "not an alarm (it holds a NUL byte)"},
    };
    // The first line is matched strictly: a blank before or after the time is refused, and so is
    // the letter O in place of a zero.
    for (const auto& c : cases) {
        AlarmState state;
        std::string why;
        EXPECT_FALSE(parse_alarm_state(c.text, state, &why)) << "\"" << c.text << "\"";
        EXPECT_EQ(why, c.why) << "\"" << c.text << "\"";
    }
}

TEST_F(AlarmFile, ReadingTellsNoAlarmFromABadFileAndWhatIsWrongWithIt) {
    const std::string path = state_file().string();
    // No file is an ordinary answer of its own, not an error.
    EXPECT_EQ(read_alarm_file(path).kind, AlarmRead::none);
    fs::create_directories(state_file().parent_path());
    std::ofstream(path) << "not a time\n";
    EXPECT_EQ(read_alarm_file(path).kind, AlarmRead::malformed);
    // A good first line does not make a file of 10 KB an alarm.
    std::ofstream(path) << "10:00:02\n" << std::string(10000, '#') << "\n";
    // The file has 9 + 10000 + 1 = 10010 bytes, over the limit of 8192, so it is refused as a
    // whole despite its valid time.
    AlarmFileRead read = read_alarm_file(path);
    EXPECT_EQ(read.kind, AlarmRead::malformed);
    EXPECT_EQ(read.why, "not an alarm (larger than 8192 bytes, which no alarm is)");
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // a reader that opened it would wait for ever
    read = read_alarm_file(path);
    EXPECT_EQ(read.kind, AlarmRead::unreadable);
    EXPECT_EQ(read.why, "not a plain file");
    fs::remove(path);
    fs::create_directory(path);
    // `unreadable` is for things that are not plain files, `malformed` for plain files with the
    // wrong contents.
    EXPECT_EQ(read_alarm_file(path).kind, AlarmRead::unreadable);
}

TEST_F(AlarmFile, ADirectoryNoLineCanHoldIsLeftOut) {
    AlarmState state;
    state.hour = 9;
    // The newline would split the `data` line in two and spoil the file for the reader, so the
    // whole line is dropped and the time is still written.
    state.data_dir = "/odd\nname";
    EXPECT_EQ(format_alarm_state(state), "09:00:00\n");
}

}  // namespace
}  // namespace tulvo
