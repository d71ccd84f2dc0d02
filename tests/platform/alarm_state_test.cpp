/*
 * Checks where the alarm time is kept, what is written there and which times are refused. Each
 * test runs with HOME and XDG_STATE_HOME pointing into a new temporary directory, so the user's
 * own alarm is not touched. The times are passed as bytes with one decimal digit in each half, so
 * 0x13, 0x35 means 13:35.
 */
#include "platform/alarm_state.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tulvo {
namespace {

namespace fs = std::filesystem;

// A temporary home and state directory, and the environment put back after.
class AlarmFile : public ::testing::Test {
protected:
    // The variables are saved before anything can fail, because googletest runs TearDown even
    // after a fatal failure in SetUp. Neither home nor the state directory is created, which
    // leaves that to the code under test.
    void SetUp() override {
        save("HOME", saved_home_, had_home_);
        save("XDG_STATE_HOME", saved_state_, had_state_);
        std::string templ = (fs::temp_directory_path() / "tulvo-alarm-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs the string's own writable
        // buffer.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / "state" / "deeper").c_str(), 1);
    }
    void TearDown() override {
        restore("HOME", saved_home_, had_home_);
        restore("XDG_STATE_HOME", saved_state_, had_state_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // `had` tells an unset variable from one set to an empty value, so that restore can unset it
    // again.
    static void save(const char* name, std::string& value, bool& had) {
        const char* current = std::getenv(name);
        had = current != nullptr;
        value = had ? current : "";
    }
    static void restore(const char* name, const std::string& value, bool had) {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    }
    // A file that cannot be opened gives an empty string.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path state_file() const { return root_ / "state" / "deeper" / "tulvo" / "alarm"; }

    fs::path root_;
    std::string saved_home_, saved_state_;
    bool had_home_ = false, had_state_ = false;
};

TEST_F(AlarmFile, SetWritesTheTimeOfDayInPrivateDirectories) {
    EXPECT_EQ(alarm_file_path(), state_file().string());
    ASSERT_TRUE(write_alarm_file(0x10, 0x00, 0x02));
    EXPECT_EQ(contents(state_file()), "10:00:02\n");
    struct stat info {};
    ASSERT_EQ(::stat(state_file().parent_path().c_str(), &info), 0);
    // The mask drops the file type bits. Both directories made on the way, tulvo and its parent,
    // must be open to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(state_file().parent_path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(AlarmFile, SetReplacesInOneStep) {
    ASSERT_TRUE(write_alarm_file(0x10, 0x00, 0x02));
    ASSERT_TRUE(write_alarm_file(0x13, 0x35, 0x02));
    EXPECT_EQ(contents(state_file()), "13:35:02\n");
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(state_file().parent_path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

TEST_F(AlarmFile, AFailedSetKeepsTheEarlierAlarm) {
    ASSERT_TRUE(write_alarm_file(0x09, 0x30, 0x02));
    // The line "10:30:02\n" has 9 bytes, so a limit of 4 stops the write partway.
    testing::FileSizeLimit limit(4);  // no room for the new line, as on a full disk
    ASSERT_TRUE(limit.active());
    EXPECT_FALSE(write_alarm_file(0x10, 0x30, 0x02));
    EXPECT_EQ(contents(state_file()), "09:30:02\n");
}

TEST_F(AlarmFile, TimesThatAreNoTimeOfDayWriteNothing) {
    // Each case breaks one rule or more: hour 24, minute 60, second 60, or a half that is no
    // decimal digit. 0x1A taken as 1 * 10 + 10 would pass for hour 20, so the digits themselves
    // must be checked.
    const struct {
        uint8_t h, m, s;
    } cases[] = {{0x24, 0x00, 0x02}, {0x12, 0x60, 0x02}, {0x1A, 0x00, 0x02},
                 {0x99, 0x00, 0x02}, {0xFF, 0xFF, 0x02}, {0x12, 0x00, 0x60}};
    for (const auto& c : cases) {
        EXPECT_FALSE(write_alarm_file(c.h, c.m, c.s)) << std::hex << int(c.h) << ":" << int(c.m);
        EXPECT_FALSE(fs::exists(state_file()));
    }
    // The last and the first second of the day are both valid; the second write replaces the
    // first.
    EXPECT_TRUE(write_alarm_file(0x23, 0x59, 0x59));
    EXPECT_TRUE(write_alarm_file(0x00, 0x00, 0x00));
    EXPECT_EQ(contents(state_file()), "00:00:00\n");
}

TEST_F(AlarmFile, StateDirectoryFallsBackToHome) {
    ::setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
    EXPECT_EQ(alarm_file_path(), (root_ / "home" / ".local" / "state" / "tulvo" / "alarm").string());
    ::unsetenv("XDG_STATE_HOME");
    // Unset, the variable leads to the same place under HOME as a relative value does.
    ASSERT_TRUE(write_alarm_file(0x09, 0x30, 0x02));
    EXPECT_EQ(contents(root_ / "home" / ".local" / "state" / "tulvo" / "alarm"), "09:30:02\n");
    ::unsetenv("HOME");
    // With neither variable there is no place for the file: the path is empty and a write reports
    // failure.
    EXPECT_EQ(alarm_file_path(), "");
    EXPECT_FALSE(write_alarm_file(0x09, 0x30, 0x02));
}

}  // namespace
}  // namespace tulvo
