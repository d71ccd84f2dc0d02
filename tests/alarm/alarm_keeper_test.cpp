/*
 * Drives an AlarmKeeper with made-up moments in place of a clock and checks what it rings, what it
 * reports and when it asks to be woken. The tests put day sheets and an alarm file on disk, have
 * the keeper read them through reload() or sheet_changed(), then call step(now), which delivers
 * what is due and answers the next moment to wake, or -1 when nothing waits. Firings and
 * complaints reach the tests through a Recorder. Marks under the state directory outlive a keeper,
 * so a second keeper on the same directory stands for a restart of the notifier.
 */
#include "alarm/alarm_keeper.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "alarm/alarm_fixture.h"
#include "store/alarm_marks.h"

namespace tulvo {
namespace {

namespace fs = std::filesystem;

// Keeps everything the keeper puts out, in order of arrival, so that a test can check counts and
// order as well as text.
struct Recorder : AlarmOutput {
    std::vector<Firing> rings;
    std::vector<std::string> problems;
    void ring(const Firing& firing) override { rings.push_back(firing); }
    void problem(const std::string& line) override { problems.push_back(line); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const Firing& f : rings) out.push_back(firing_line(f, true));
        return out;
    }
};

class Keeper : public testing::AlarmDirs {
protected:
    void SetUp() override {
        AlarmDirs::SetUp();
        // Must follow the base SetUp(), which makes the directories. The base leaves the data
        // directory empty, which would give a test that never calls arm() no sheets to read.
        dir = DataDir(data.string(), state_dir().string());  // where sheets are read without an alarm file
    }
    // Steps the keeper from `from` to `to` as the loop does: woken at each
    // moment it answers, never in between.
    void run(AlarmKeeper& keeper, std::time_t from, std::time_t to) {
        std::time_t now = from;
        while (now <= to) {
            const std::time_t wake = keeper.step(now);
            // A negative answer means nothing is waiting. A wake after `to` is left alone, so the
            // caller can go on from there with the same keeper.
            if (wake < 0 || wake > to) break;
            // An answer not later than `now` would keep this loop going for ever. The assertion
            // leaves run() only; the calling test goes on.
            ASSERT_GT(wake, now) << "asked to look again at once";
            now = wake;
        }
    }
    // Alarms fall two seconds past the minute, so a sheet line at 10:00 am and an alarm file of
    // 10:00:02 mean the same moment. It is set before SetUp() runs, which is fine because at()
    // reads its text as UTC whatever TZ holds.
    const std::time_t due = at("1990-06-15 10:00:02");
    Recorder out;
};

TEST_F(Keeper, TheCalendarsAlarmRingsAtItsTimeOnceWithItsLine) {
    write_sheet("app06-15.90", {" 9:30 am|y|Earlier", "10:00 am|Y|Dentist"});
    arm("10:00:02");
    AlarmKeeper keeper(dir, out);
    keeper.reload(at("1990-06-15 09:50:00"));
    EXPECT_EQ(keeper.step(at("1990-06-15 09:50:00")), due);  // 9:30 is long past: told, not rung
    ASSERT_EQ(out.lines(),
              std::vector<std::string>{"9:30 am  Earlier  (missed, was due at 9:30 am; too late to ring)"});
    // One second early nothing may ring; the answer stays the same moment.
    EXPECT_EQ(keeper.step(due - 1), due);
    EXPECT_EQ(keeper.step(due), -1);
    // One firing is the missed 9:30 line, the other is 10:00, where the alarm file and the flagged
    // line fall together and must give a single ring.
    ASSERT_EQ(out.rings.size(), 2u);
    const Firing& f = out.rings[1];
    EXPECT_EQ(f.step, AlarmStep::ring);
    EXPECT_TRUE(f.appointment.found);
    EXPECT_TRUE(f.loud());
    EXPECT_EQ(firing_line(f, true), "10:00 am  Dentist");
    keeper.reload(due + 1);  // the notifier's own marks changed the directory
    EXPECT_EQ(keeper.step(due + 2), -1);
    EXPECT_EQ(out.rings.size(), 2u) << "the armed alarm and its line rang twice";
    EXPECT_TRUE(out.problems.empty());
}

TEST_F(Keeper, FlaggedLinesOutOfOrderRingInTimeOrder) {
    // Both y and Y flag a line, and Y makes it loud; a blank or n does not flag it. The 8:00 line
    // is already past at the start, so if n counted as a flag it would show up as a missed alarm.
    write_sheet("app06-15.90", {"11:00 am|y|Third", " 9:00 am|Y|First", "10:00 am| |Not flagged", "10:30 am|y|Second",
                                " 8:00 am|n|Not an alarm"});
    AlarmKeeper keeper(dir, out);
    keeper.reload(at("1990-06-15 08:30:00"));
    // The steps go 8:30:00, 9:00:02, 10:30:02, 11:00:02, and then -1 ends the run.
    run(keeper, at("1990-06-15 08:30:00"), at("1990-06-15 23:00:00"));
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"9:00 am  First", "10:30 am  Second", "11:00 am  Third"}));
    EXPECT_TRUE(out.rings[0].loud());
    EXPECT_FALSE(out.rings[1].loud());
}

TEST_F(Keeper, ASheetForTomorrowSavedTodayRingsTomorrow) {
    AlarmKeeper keeper(dir, out);
    keeper.reload(at("1990-06-15 20:00:00"));
    EXPECT_EQ(keeper.step(at("1990-06-15 20:00:00")), -1);
    write_sheet("app06-16.90", {" 9:00 am|y|Tomorrow's"});
    // Takes the bare file name, not a path. No reload() follows, so this call alone must bring in
    // the new sheet.
    keeper.sheet_changed("app06-16.90");
    EXPECT_EQ(keeper.step(at("1990-06-15 21:00:00")), at("1990-06-16 09:00:02"));
    run(keeper, at("1990-06-15 21:00:00"), at("1990-06-16 12:00:00"));
    ASSERT_EQ(out.lines(), std::vector<std::string>{"9:00 am  Tomorrow's"});
    EXPECT_FALSE(out.rings[0].earlier_day);

    // And read at the start, as every sheet of the days ahead; the name in any case.
    write_sheet("APP06-20.90", {" 7:15 am|y|Later"});
    AlarmKeeper restarted(dir, out);
    restarted.reload(at("1990-06-16 12:00:00"));
    EXPECT_EQ(restarted.step(at("1990-06-16 12:00:00")), at("1990-06-20 07:15:02"));
}

TEST_F(Keeper, AFlagRemovedBeforeItsTimeRingsOnlyAsTheCalendarsAlarm) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist", "11:00 am|y|Lunch"});
    arm("10:00:02");
    AlarmKeeper keeper(dir, out);
    keeper.reload(at("1990-06-15 09:00:00"));
    EXPECT_EQ(keeper.step(at("1990-06-15 09:00:00")), due);
    // Only the sheet changes; the alarm file still says 10:00:02. That alarm therefore rings
    // without an appointment to show, while 11:00, which stood in the sheet alone, is dropped.
    write_sheet("app06-15.90", {"10:00 am| |Dentist", "11:00 am| |Lunch"});
    keeper.sheet_changed("app06-15.90");
    run(keeper, at("1990-06-15 09:01:00"), at("1990-06-15 23:00:00"));
    EXPECT_EQ(out.lines(), std::vector<std::string>{"10:00 am  (appointment not found)"});
}

TEST_F(Keeper, AFlagAddedWhileWaitingRings) {
    write_sheet("app06-15.90", {"10:00 am| |Dentist"});
    AlarmKeeper keeper(dir, out);
    keeper.reload(at("1990-06-15 09:00:00"));
    EXPECT_EQ(keeper.step(at("1990-06-15 09:00:00")), -1);
    write_sheet("app06-15.90", {"10:00 am|Y|Dentist"});
    keeper.sheet_changed("app06-15.90");
    keeper.sheet_changed("notes.txt");  // no sheet: passed over
    EXPECT_EQ(keeper.step(at("1990-06-15 09:10:00")), due);
    keeper.step(due);
    EXPECT_EQ(out.lines(), std::vector<std::string>{"10:00 am  Dentist"});
}

TEST_F(Keeper, BeforeRingsThatManyMinutesAheadAndSaysSo) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist"});
    arm("10:00:02");
    // The third argument is the number of minutes to ring ahead: 10:00:02 less 5 minutes gives a
    // wake at 9:55:02. The texts still name the appointment's own time.
    AlarmKeeper keeper(dir, out, 5);
    keeper.reload(at("1990-06-15 09:00:00"));
    EXPECT_EQ(keeper.step(at("1990-06-15 09:00:00")), at("1990-06-15 09:55:02"));
    EXPECT_EQ(keeper.waiting_line(at("1990-06-15 09:00:00"), true), "waiting: 10:00 am Dentist (today)");
    EXPECT_EQ(keeper.step(at("1990-06-15 09:55:02")), -1);
    ASSERT_EQ(out.lines(), std::vector<std::string>{"10:00 am  Dentist  (in 5 min)"});
    // The early ring uses the alarm up, so the appointment's real time passes in silence.
    EXPECT_EQ(keeper.step(due), -1);
    EXPECT_EQ(out.rings.size(), 1u);
}

TEST_F(Keeper, MarksSurviveARestartAndOldMarksArePruned) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist", "10:00 am|y|Same time, other line"});
    {
        // The inner block ends this keeper before the next is made, so the later one can know of
        // the rings only from the files.
        AlarmKeeper first(dir, out);
        first.reload(due - 60);
        first.step(due + 2);
    }
    ASSERT_EQ(out.lines(), (std::vector<std::string>{"10:00 am  Dentist", "10:00 am  Same time, other line"}));
    EXPECT_TRUE(fs::exists(state_dir() / "rung" / "1990-06-15_10.00_line04"));
    AlarmKeeper restarted(dir, out);
    restarted.reload(due + 5);
    EXPECT_EQ(restarted.step(due + 5), -1);
    EXPECT_EQ(out.rings.size(), 2u);

    // Two days on, the marks of the 15th can no longer matter.
    fs::create_directories(state_dir() / "rung");
    { std::ofstream mark(state_dir() / "rung" / "1990-06-16_08.00_line04"); }
    // On the 17th the marks of the 15th go and those of the 16th, the day before, stay. The ring
    // count below shows that losing its mark does not bring an alarm of the 15th back.
    AlarmKeeper later(dir, out);
    later.reload(at("1990-06-17 08:00:00"));
    later.step(at("1990-06-17 08:00:00"));
    EXPECT_FALSE(fs::exists(state_dir() / "rung" / "1990-06-15_10.00_line04"));
    EXPECT_TRUE(fs::exists(state_dir() / "rung" / "1990-06-16_08.00_line04"));
    EXPECT_EQ(out.rings.size(), 2u);
}

TEST_F(Keeper, AnAlarmMarkedByAnotherNotifierDoesNotRingHere) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist"});
    AlarmKeeper keeper(dir, out);
    keeper.reload(due - 60);
    // The mark is taken after reload(), so the keeper has to find out at the moment of ringing
    // that another got there first. It then neither rings nor asks to be woken for it again.
    ASSERT_EQ(claim_alarm_mark(dir.state_dir(), "1990-06-15_10.00_line04").claim, MarkClaim::claimed);
    EXPECT_EQ(keeper.step(due), -1);
    EXPECT_TRUE(out.rings.empty());
}

TEST_F(Keeper, ReArmedOrCancelledWhileWaitingTheOldTimeNeverRings) {
    arm("10:00:02");
    AlarmKeeper keeper(dir, out);
    keeper.reload(at("1990-06-15 09:10:00"));
    EXPECT_EQ(keeper.step(at("1990-06-15 09:10:00")), due);
    arm("11:30:02");
    keeper.reload(at("1990-06-15 09:20:00"));
    EXPECT_EQ(keeper.step(due), at("1990-06-15 11:30:02"));
    EXPECT_TRUE(out.rings.empty());
    fs::remove(state_dir() / "alarm");  // cancelled
    keeper.reload(at("1990-06-15 10:00:03"));
    // 11:35 is within the quarter of an hour in which a missed alarm still rings, so a keeper that
    // remembered the cancelled 11:30:02 would ring here.
    EXPECT_EQ(keeper.step(at("1990-06-15 11:35:00")), -1);
    EXPECT_TRUE(out.rings.empty());
}

TEST_F(Keeper, QuietLoudFoundNotFoundAndNoSheet) {
    // Loudness comes from the matching line's Y. The line must be flagged and stand at the alarm's
    // own time, so a loud line at 10:30 lends nothing to an alarm at 10:00. A day without a sheet
    // is no problem to report.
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
        // Clears the marks too; the one left by the case before would silence this one, as the
        // date and time are the same.
        fs::remove_all(state_dir());
        fs::remove(data / "app06-15.90");
        if (c.sheet_line != nullptr) write_sheet("app06-15.90", {c.sheet_line});
        arm("10:00:02");
        Recorder seen;
        AlarmKeeper keeper(dir, seen);
        keeper.reload(due - 60);
        keeper.step(due);
        ASSERT_EQ(seen.rings.size(), 1u) << c.line;
        EXPECT_EQ(seen.rings[0].appointment.found, c.found) << c.line;
        EXPECT_EQ(seen.rings[0].loud(), c.loud) << c.line;
        EXPECT_EQ(firing_line(seen.rings[0], true), c.line);
        EXPECT_TRUE(seen.problems.empty()) << c.line;
    }
}

TEST_F(Keeper, ARecordThatCannotBeMadeStillRingsOnce) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist"});
    fs::create_directories(state_dir());
    // A plain file stands where the directory of marks belongs, so no mark can be created. The
    // keeper must then remember the ring itself, even across the reload() below, or it would ring
    // again at each step.
    std::ofstream(state_dir() / "rung") << "no directory\n";  // no mark can go in it
    AlarmKeeper keeper(dir, out);
    keeper.reload(due - 60);
    keeper.step(due);
    keeper.reload(due);
    EXPECT_EQ(keeper.step(due + 1), -1);
    EXPECT_EQ(out.rings.size(), 1u);
    ASSERT_EQ(out.problems.size(), 1u);
    EXPECT_EQ(out.problems[0],
              "tulvo-alarm: cannot record the rung alarm in " + state_dir().string() + "/rung: Not a directory");
}

TEST_F(Keeper, AMissedAlarmRingsWithinAQuarterOfAnHourAndIsOnlyToldLater) {
    write_sheet("app06-15.90", {"10:00 am|Y|Dentist"});
    // The limit is 15 minutes inclusive: 10:15:02 is 900 seconds after 10:00:02 and still rings,
    // 10:15:03 is 901 and is only told. Telling is quiet even for a Y line, and the date is added
    // once the day has changed.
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
        AlarmKeeper keeper(dir, seen);
        keeper.reload(at(c.started));
        EXPECT_EQ(keeper.step(at(c.started)), -1);
        EXPECT_EQ(keeper.step(at(c.started) + 60), -1);
        ASSERT_EQ(seen.rings.size(), 1u) << c.started;
        EXPECT_EQ(seen.rings[0].step, c.step) << c.started;
        EXPECT_EQ(seen.rings[0].loud(), c.loud) << c.started;
        EXPECT_EQ(firing_line(seen.rings[0], true), c.line);
        AlarmKeeper restarted(dir, seen);  // said once, also across a restart
        restarted.reload(at(c.started) + 120);
        restarted.step(at(c.started) + 120);
        EXPECT_EQ(seen.rings.size(), 1u) << c.started;
    }
}

TEST_F(Keeper, AStateFileThatIsNoAlarmIsSaidOncePerChangeSayingWhatIsWrong) {
    const std::string first_line = "not an alarm (the first line must be a time HH:MM:SS)";
    // Each text fails in its own way: no time, an empty file, an hour out of range, a day February
    // lacks, and a good first line in a file that is too big.
    const struct {
        std::string text;
        std::string why;
    } cases[] = {
        {"garbage\n", first_line},
        {"", first_line},
        {"25:00:02\n", first_line},
        {"10:00:02\narmed 1990-02-30\n", "not an alarm (the line \"armed\" must hold a date YYYY-MM-DD)"},
        {"10:00:02\n" + std::string(200 * 1024, '1'), "not an alarm (larger than 8192 bytes, which no alarm is)"},
    };
    const std::string path = (state_dir() / "alarm").string();
    for (const auto& c : cases) {
        write_state(c.text);
        Recorder seen;
        AlarmKeeper keeper(dir, seen);
        keeper.reload(due - 60);
        keeper.reload(due - 50);  // looked at again, unchanged
        EXPECT_EQ(keeper.step(due), -1) << c.text;
        EXPECT_TRUE(seen.rings.empty()) << c.text;
        ASSERT_EQ(seen.problems.size(), 1u) << c.text;
        EXPECT_EQ(seen.problems[0], "tulvo-alarm: " + path + ": " + c.why);
        // Removing the file first makes the next write a new file, so the keeper cannot stay
        // silent just because the text is the same.
        fs::remove(path);
        write_state(c.text);  // written again, the same bad text: news again
        keeper.reload(due - 40);
        EXPECT_EQ(seen.problems.size(), 2u) << c.text;
        arm("10:00:02");  // mended
        keeper.reload(due - 30);
        EXPECT_EQ(keeper.step(due - 10), due);
    }
}

TEST_F(Keeper, EachBadSheetIsSaidOnceUntilItChanges) {
    // Opening a named pipe for reading normally waits for a writer, so a keeper that opened these
    // like plain sheets would hang the test.
    ASSERT_EQ(::mkfifo((data / "app06-16.90").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((data / "App06-17.90").c_str(), 0600), 0);
    write_sheet("app06-18.90", {"99:99 am|y|Never", "10:00 am|y|Still rings"});
    AlarmKeeper keeper(dir, out);
    keeper.reload(due);
    keeper.reload(due + 1);
    std::vector<std::string> said = out.problems;
    // The order in which a directory lists its files is not fixed, so the messages are sorted
    // before comparing. Capitals sort before small letters, which puts App06-17 ahead of app06-16.
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, (std::vector<std::string>{
                        "tulvo-alarm: " + (data / "app06-18.90").string() +
                            ": line 1 is flagged for an alarm, but \"99:99 am\" is no time of day",
                        "tulvo-alarm: cannot read " + (data / "App06-17.90").string() + ": not a plain file",
                        "tulvo-alarm: cannot read " + (data / "app06-16.90").string() + ": not a plain file",
                    }));
    // The bad first line is kept, so the changed sheet is complained of again: three messages
    // become four, with none repeated for the pipes. The 10:00 line is gone, so the next wake is
    // 11:00:02.
    write_sheet("app06-18.90", {"99:99 am|y|Never", "11:00 am|y|Changed"});
    keeper.sheet_changed("app06-18.90");
    EXPECT_EQ(out.problems.size(), 4u);
    EXPECT_EQ(keeper.step(due), at("1990-06-18 11:00:02"));
}

TEST_F(Keeper, AnOlderFileOfTheTimeAloneIsDueOnTheDayItWasWritten) {
    write_sheet("app06-15.90", {"10:00 am|y|Dentist"});
    write_state("10:00:02\n");
    // The file holds no date, so its modification time supplies the day. Without this it would be
    // the day the test runs, not 15 June 1990.
    const timeval written[2] = {{at("1990-06-15 09:10:00"), 0}, {at("1990-06-15 09:10:00"), 0}};
    ASSERT_EQ(::utimes((state_dir() / "alarm").c_str(), written), 0);
    AlarmKeeper keeper(dir, out);
    keeper.reload(at("1990-06-15 09:59:00"));
    EXPECT_EQ(keeper.step(at("1990-06-15 09:59:00")), due);
    keeper.step(due);
    ASSERT_EQ(out.lines(), std::vector<std::string>{"10:00 am  Dentist"});
}

TEST_F(Keeper, AMissingDataDirectoryIsSaidOnceAndTheAlarmStillRings) {
    write_state("10:00:02\narmed 1990-06-15\ndata " + (root / "gone").string() + "\n");
    AlarmKeeper keeper(dir, out);
    keeper.reload(due - 60);
    keeper.reload(due - 30);
    ASSERT_EQ(out.problems.size(), 1u);
    EXPECT_EQ(out.problems[0], "tulvo-alarm: the data directory " + (root / "gone").string() + " is not there");
    // The directory named in the alarm file replaces the one the keeper was given, even when it
    // does not exist.
    EXPECT_EQ(keeper.data_dir(), (root / "gone").string());
    keeper.step(due);
    ASSERT_EQ(out.lines(), std::vector<std::string>{"10:00 am  (appointment not found)"});
    EXPECT_EQ(out.problems.size(), 1u) << "said again: " << out.problems.back();
}

TEST_F(Keeper, StatusListsTheNextDayAndWhatEachWouldShow) {
    write_sheet("app06-15.90", {"10:00 am|Y|Dentist", " 9:00 am|y|Breakfast"});
    write_sheet("app06-16.90", {" 9:00 am|y|Tomorrow", "10:30 am|y|Too far"});
    AlarmKeeper keeper(dir, out);
    std::string text;
    // No reload() is called in this test, so describe() has to read the files itself. The 9:00
    // alarm of the 15th is 25 hours off and left out, while waiting_line() looks further ahead and
    // names it.
    ASSERT_TRUE(keeper.describe(at("1990-06-14 08:00:00"), true, text));
    EXPECT_EQ(text, "no alarm in the next 24 hours\n");
    EXPECT_EQ(keeper.waiting_line(at("1990-06-14 08:00:00"), true), "waiting: 9:00 am Breakfast (tomorrow)");
    arm("10:00:02");
    // Breakfast was due 28 seconds ago and has not rung, so it is listed as missed. Tomorrow's
    // 9:00:02 is just under 24 hours away and is listed; 10:30 is beyond and is not.
    ASSERT_TRUE(keeper.describe(at("1990-06-15 09:00:30"), true, text));
    EXPECT_EQ(text,
              "alarm 09:00:02 on 1990-06-15, quiet: missed, rings when the notifier runs\n"
              "9:00 am  Breakfast  (missed, was due at 9:00 am)\n"
              "alarm 10:00:02 on 1990-06-15, loud: waiting\n10:00 am  Dentist\n"
              "alarm 09:00:02 on 1990-06-16, quiet: waiting\n9:00 am  Tomorrow\n");
    keeper.step(at("1990-06-15 09:00:30"));
    keeper.step(due + 60);  // rung a minute late
    ASSERT_TRUE(keeper.describe(due + 120, true, text));
    EXPECT_EQ(text,  // what rang an hour ago is over; the calendar's alarm is always shown
              "alarm 10:00:02 on 1990-06-15, loud: has rung\n10:00 am  Dentist\n"
              "alarm 09:00:02 on 1990-06-16, quiet: waiting\n9:00 am  Tomorrow\n");
    EXPECT_EQ(keeper.waiting_line(due + 120, true), "waiting: 9:00 am Tomorrow (tomorrow)");
    write_state("nonsense\n");
    // A state file that is no alarm makes describe() fail, and the reason goes out as a problem.
    EXPECT_FALSE(keeper.describe(due, true, text));
    EXPECT_EQ(out.problems.size(), 1u);
}

}  // namespace
}  // namespace tulvo
