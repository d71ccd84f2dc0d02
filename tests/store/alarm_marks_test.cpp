/*
 * Checks the marker files kept in `rung` under the state directory. A mark is a name built from a
 * day and a time. The first claim makes the file and a later claim finds it taken, while pruning
 * by day clears old ones.
 */
#include "store/alarm_marks.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "alarm/alarm_fixture.h"

namespace tulvo {
namespace {

namespace fs = std::filesystem;
using std::chrono::year;
using AlarmMarks = testing::AlarmDirs;

TEST_F(AlarmMarks, AMarkIsMadeOnceAndNamesTheDayTheTimeAndTheLine) {
    const std::string mark = line_alarm_mark(year{1990} / 6 / 15, 10, 0, 7);
    EXPECT_EQ(mark, "1990-06-15_10.00_line07");
    EXPECT_EQ(armed_alarm_mark(year{1990} / 6 / 15, 9, 30, 2), "1990-06-15_09.30.02_armed");
    // Building the name makes no file; only the claim does.
    EXPECT_FALSE(alarm_mark_exists(dir.state_dir(), mark));
    EXPECT_EQ(claim_alarm_mark(dir.state_dir(), mark).claim, MarkClaim::claimed);
    EXPECT_TRUE(alarm_mark_exists(dir.state_dir(), mark));
    EXPECT_EQ(claim_alarm_mark(dir.state_dir(), mark).claim, MarkClaim::taken);
    EXPECT_TRUE(fs::is_regular_file(state_dir() / "rung" / mark));
}

TEST_F(AlarmMarks, MarksOfDaysBeforeTheFirstKeptArePruned) {
    for (const auto& day : {year{1990} / 6 / 13, year{1990} / 6 / 14, year{1990} / 6 / 15})
        ASSERT_EQ(claim_alarm_mark(dir.state_dir(), line_alarm_mark(day, 10, 0, 4)).claim, MarkClaim::claimed);
    // A name that does not start with a date must survive pruning and stay out of the count.
    std::ofstream(state_dir() / "rung" / "notes") << "not a mark\n";
    // The date given is the first day kept, so the 14th stays and just the 13th goes, which gives
    // 1.
    EXPECT_EQ(prune_alarm_marks(dir.state_dir(), year{1990} / 6 / 14), 1);
    EXPECT_FALSE(alarm_mark_exists(dir.state_dir(), "1990-06-13_10.00_line04"));
    EXPECT_TRUE(alarm_mark_exists(dir.state_dir(), "1990-06-14_10.00_line04"));
    EXPECT_TRUE(alarm_mark_exists(dir.state_dir(), "1990-06-15_10.00_line04"));
    EXPECT_TRUE(fs::exists(state_dir() / "rung" / "notes"));
}

TEST_F(AlarmMarks, AMarkThatCannotBeMadeSaysWhy) {
    fs::create_directories(state_dir());
    // With a plain file in place of the directory, the claim must fail with the system's own error
    // text.
    std::ofstream(state_dir() / "rung") << "a file where the marks go\n";
    const MarkResult result = claim_alarm_mark(dir.state_dir(), "1990-06-15_10.00_line04");
    EXPECT_EQ(result.claim, MarkClaim::failed);
    EXPECT_EQ(result.why, "Not a directory");
}

}  // namespace
}  // namespace tulvo
