#include "alarm/alarm_keeper.h"

#include <sys/time.h>

#include <gtest/gtest.h>

#include "alarm/alarm_fixture.h"

namespace tulvo {
namespace {

namespace fs = std::filesystem;

struct Recorder : AlarmOutput {
    std::vector<Firing> rings;
    std::vector<std::string> problems;
    void ring(const Firing& firing) override { rings.push_back(firing); }
    void problem(const std::string& line) override { problems.push_back(line); }
};

class Keeper : public testing::AlarmDirs {
protected:
    const std::time_t due = at("1990-06-15 10:00:02");
    Recorder out;
};

TEST_F(Keeper, RingsAtItsTimeAndOnlyThen) {
    write_sheet("app06-15.90", {" 9:30 am|y|Earlier", "10:00 am|Y|Dentist"});
    arm("10:00:02");
    AlarmKeeper keeper(out);
    keeper.reload();
    EXPECT_EQ(keeper.step(at("1990-06-15 09:10:00")), due);
    EXPECT_EQ(keeper.step(due - 1), due);
    EXPECT_TRUE(out.rings.empty());
    EXPECT_EQ(keeper.step(due), -1);
    ASSERT_EQ(out.rings.size(), 1u);
    const Firing& f = out.rings[0];
    EXPECT_EQ(f.step, AlarmStep::ring);
    EXPECT_TRUE(f.appointment.found);
    EXPECT_TRUE(f.loud());
    EXPECT_EQ(firing_line(f, true), "10:00 am  Dentist");
    EXPECT_EQ(keeper.step(due + 1), -1);
    keeper.reload();  // the notifier's own record changed the directory
    EXPECT_EQ(keeper.step(due + 2), -1);
    EXPECT_EQ(out.rings.size(), 1u);
    EXPECT_TRUE(out.problems.empty());
}

TEST_F(Keeper, ReArmedOrCancelledWhileWaitingTheOldTimeNeverRings) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist", "11:30 am|y|Lunch"});
    arm("10:00:02");
    AlarmKeeper keeper(out);
    keeper.reload();
    EXPECT_EQ(keeper.step(at("1990-06-15 09:10:00")), due);

    arm("11:30:02");  // saved again with an earlier appointment done
    keeper.reload();
    EXPECT_EQ(keeper.step(due), at("1990-06-15 11:30:02"));
    EXPECT_TRUE(out.rings.empty());

    fs::remove(state_dir() / "alarm");  // cancelled
    keeper.reload();
    EXPECT_EQ(keeper.step(at("1990-06-15 11:30:02")), -1);
    EXPECT_EQ(keeper.step(at("1990-06-15 11:35:00")), -1);
    EXPECT_TRUE(out.rings.empty());

    arm("11:30:02");
    keeper.reload();
    EXPECT_EQ(keeper.step(at("1990-06-15 11:30:03")), -1);
    ASSERT_EQ(out.rings.size(), 1u);
    EXPECT_EQ(firing_line(out.rings[0], true), "11:30 am  Lunch");
}

TEST_F(Keeper, QuietLoudFoundNotFoundAndNoSheet) {
    const struct {
        const char* sheet_line;  // nullptr: no sheet for the day
        bool found, loud;
        const char* line;
    } cases[] = {
        {"10:00 am|y|Quiet one", true, false, "10:00 am  Quiet one"},
        {"10:00 am|Y|Loud one", true, true, "10:00 am  Loud one"},
        {"10:00 am| |Flag taken off", false, false, "10:00 am  (appointment not found)"},
        {"10:30 am|Y|Moved", false, false, "10:00 am  (appointment not found)"},
        {nullptr, false, false, "10:00 am  (appointment not found)"},
    };
    for (const auto& c : cases) {
        fs::remove_all(state_dir());
        fs::remove(data / "app06-15.90");
        if (c.sheet_line != nullptr) write_sheet("app06-15.90", {c.sheet_line});
        arm("10:00:02");
        Recorder seen;
        AlarmKeeper keeper(seen);
        keeper.reload();
        keeper.step(due);
        ASSERT_EQ(seen.rings.size(), 1u) << c.line;
        EXPECT_EQ(seen.rings[0].appointment.found, c.found) << c.line;
        EXPECT_EQ(seen.rings[0].loud(), c.loud) << c.line;
        EXPECT_EQ(firing_line(seen.rings[0], true), c.line);
        EXPECT_TRUE(seen.problems.empty()) << c.line;
    }
}

TEST_F(Keeper, RingsOncePerSettingAcrossARestart) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist"});
    write_sheet("app06-16.90", {"10:00 am|y|Dentist again"});
    arm("10:00:02");
    {
        AlarmKeeper first(out);
        first.reload();
        first.step(due + 2);
    }
    ASSERT_EQ(out.rings.size(), 1u);
    AlarmKeeper restarted(out);
    restarted.reload();
    EXPECT_EQ(restarted.step(due + 5), -1);
    EXPECT_EQ(out.rings.size(), 1u);

    // The same time set on the next day is another setting.
    write_state("10:00:02\narmed 1990-06-16\ndata " + data.string() + "\n");
    restarted.reload();
    EXPECT_EQ(restarted.step(at("1990-06-16 10:00:02")), -1);
    ASSERT_EQ(out.rings.size(), 2u);
    EXPECT_EQ(firing_line(out.rings[1], true), "10:00 am  Dentist again");
}

TEST_F(Keeper, ARecordThatCannotBeWrittenStillRingsOnce) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist"});
    arm("10:00:02");
    fs::create_directory(state_dir() / "alarm.spent");  // no file can replace it
    AlarmKeeper keeper(out);
    keeper.reload();
    keeper.step(due);
    keeper.reload();
    EXPECT_EQ(keeper.step(due + 1), -1);
    EXPECT_EQ(out.rings.size(), 1u);
    ASSERT_EQ(out.problems.size(), 1u);
    EXPECT_EQ(out.problems[0], "tulvo-alarm: cannot record the rung alarm in " + state_dir().string() + "/alarm.spent");
}

TEST_F(Keeper, AMissedAlarmRingsWithinAQuarterOfAnHourAndIsOnlyToldLater) {
    write_sheet("app06-15.90", {"10:00 am|Y|Dentist"});
    const struct {
        const char* started;
        AlarmStep step;
        bool loud;
        const char* line;
    } cases[] = {
        {"1990-06-15 10:05:00", AlarmStep::ring_missed, true, "10:00 am  Dentist  (missed, was due at 10:00 am)"},
        {"1990-06-15 10:15:02", AlarmStep::ring_missed, true, "10:00 am  Dentist  (missed, was due at 10:00 am)"},
        {"1990-06-15 10:15:03", AlarmStep::tell_missed, false,
         "10:00 am  Dentist  (missed, was due at 10:00 am; too late to ring)"},
        {"1990-06-16 08:00:00", AlarmStep::tell_missed, false,
         "10:00 am  Dentist  (missed, was due at 10:00 am on 1990-06-15; too late to ring)"},
    };
    for (const auto& c : cases) {
        fs::remove_all(state_dir());
        arm("10:00:02");
        Recorder seen;
        AlarmKeeper keeper(seen);
        keeper.reload();
        EXPECT_EQ(keeper.step(at(c.started)), -1);
        EXPECT_EQ(keeper.step(at(c.started) + 60), -1);
        ASSERT_EQ(seen.rings.size(), 1u) << c.started;
        EXPECT_EQ(seen.rings[0].step, c.step) << c.started;
        EXPECT_EQ(seen.rings[0].loud(), c.loud) << c.started;
        EXPECT_EQ(firing_line(seen.rings[0], true), c.line);
        AlarmKeeper restarted(seen);  // said once, also across a restart
        restarted.reload();
        restarted.step(at(c.started) + 120);
        EXPECT_EQ(seen.rings.size(), 1u) << c.started;
    }
}

TEST_F(Keeper, AStateFileThatIsNoAlarmIsSaidOnceAndTheWaitGoesOn) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist"});
    const std::string cases[] = {"garbage\n",
                                 "",
                                 "25:00:02\n",
                                 "10:00\n",
                                 "10:00:02\narmed 1990-02-30\n",
                                 "10:00:02\ndata not/absolute\n",
                                 std::string(9000, '1')};
    for (const auto& text : cases) {
        write_state(text);
        Recorder seen;
        AlarmKeeper keeper(seen);
        keeper.reload();
        keeper.reload();  // looked at again, unchanged
        EXPECT_EQ(keeper.step(due), -1) << text;
        EXPECT_TRUE(seen.rings.empty()) << text;
        ASSERT_EQ(seen.problems.size(), 1u) << text;
        EXPECT_EQ(seen.problems[0], "tulvo-alarm: " + (state_dir() / "alarm").string() +
                                        ": not an alarm (the first line must be a time HH:MM:SS)");
        arm("10:00:02");  // mended
        keeper.reload();
        EXPECT_EQ(keeper.step(due - 10), due);
    }
    fs::remove(state_dir() / "alarm");
    fs::create_directory(state_dir() / "alarm");
    AlarmKeeper keeper(out);
    keeper.reload();
    ASSERT_EQ(out.problems.size(), 1u);
    EXPECT_EQ(out.problems[0].rfind("tulvo-alarm: cannot read " + (state_dir() / "alarm").string() + ": ", 0), 0u)
        << out.problems[0];
}

TEST_F(Keeper, AnOlderFileOfTheTimeAloneIsDueOnTheDayItWasWritten) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist"});
    write_state("10:00:02\n");
    const timeval written[2] = {{at("1990-06-15 09:10:00"), 0}, {at("1990-06-15 09:10:00"), 0}};
    ASSERT_EQ(::utimes((state_dir() / "alarm").c_str(), written), 0);
    ::setenv("TULVO", data.c_str(), 1);  // no directory in the file: the notifier's own
    AlarmKeeper keeper(out);
    keeper.reload();
    EXPECT_EQ(keeper.step(at("1990-06-15 09:59:00")), due);
    keeper.step(due);
    ASSERT_EQ(out.rings.size(), 1u);
    EXPECT_EQ(firing_line(out.rings[0], true), "10:00 am  Dentist");
}

TEST_F(Keeper, AMissingDataDirectoryOrUnreadableSheetIsSaidAndTheAlarmStillRings) {
    write_state("10:00:02\narmed 1990-06-15\ndata " + (root / "gone").string() + "\n");
    AlarmKeeper keeper(out);
    keeper.reload();
    ASSERT_EQ(out.problems.size(), 1u);
    EXPECT_EQ(out.problems[0], "tulvo-alarm: the data directory " + (root / "gone").string() + " is not there");
    keeper.step(due);
    ASSERT_EQ(out.rings.size(), 1u);
    EXPECT_EQ(firing_line(out.rings[0], true), "10:00 am  (appointment not found)");
    EXPECT_EQ(out.problems.size(), 1u) << "said again: " << out.problems.back();

    ASSERT_EQ(::mkfifo((data / "App06-15.90").c_str(), 0600), 0);
    write_state("11:00:02\narmed 1990-06-15\ndata " + data.string() + "\n");
    keeper.reload();
    keeper.step(at("1990-06-15 11:00:02"));
    ASSERT_EQ(out.rings.size(), 2u);
    EXPECT_FALSE(out.rings[1].appointment.found);
    ASSERT_EQ(out.problems.size(), 2u);
    EXPECT_EQ(out.problems[1], "tulvo-alarm: cannot read " + (data / "App06-15.90").string() + ": not a plain file");
}

TEST_F(Keeper, StatusTellsTheAlarmAndWhatItWouldShow) {
    write_sheet("app06-15.90", {"10:00 am|Y|Dentist"});
    AlarmKeeper keeper(out);
    std::string text;
    ASSERT_TRUE(keeper.describe(due, true, text));
    EXPECT_EQ(text, "no alarm is set\n");
    arm("10:00:02");
    const struct {
        std::time_t now;
        const char* text;
    } cases[] = {
        {due - 60, "alarm 10:00:02 on 1990-06-15, loud: waiting\n10:00 am  Dentist\n"},
        {due + 60,
         "alarm 10:00:02 on 1990-06-15, loud: missed, rings when the notifier runs\n"
         "10:00 am  Dentist  (missed, was due at 10:00 am)\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(keeper.describe(c.now, true, text));
        EXPECT_EQ(text, c.text);
    }
    keeper.step(due);
    ASSERT_TRUE(keeper.describe(due + 1, true, text));
    EXPECT_EQ(text, "alarm 10:00:02 on 1990-06-15, loud: has rung\n10:00 am  Dentist\n");
    write_state("nonsense\n");
    EXPECT_FALSE(keeper.describe(due, true, text));
    EXPECT_EQ(out.problems.size(), 1u);
}

}  // namespace
}  // namespace tulvo
