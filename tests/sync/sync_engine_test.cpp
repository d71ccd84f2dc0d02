#include "sync/sync_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ical/ical_reader.h"
#include "sync/sync_world.h"

namespace tulvo::testing {
namespace {

std::string event_file(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nDTSTAMP:19900601T080000Z\r\n" +
           body + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// A meeting at 9:00 with a loud alarm, in a room the calendar does not
// hold; a holiday on the day after.
const std::string meeting = event_file(
    "UID:meeting@phone\r\nDTSTART:19900615T090000\r\nDURATION:PT1H\r\nSUMMARY:Meeting\r\n"
    "LOCATION:Room 4\r\nBEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n");
const std::string holiday =
    event_file("UID:holiday@phone\r\nDTSTART;VALUE=DATE:19900616\r\nDTEND;VALUE=DATE:19900617\r\nSUMMARY:Holiday\r\n");

class SyncEngineTest : public SyncWorld {
protected:
    void SetUp() override {
        SyncWorld::SetUp();
        write_data("MODEL.APT", sheet_file(template_lines()));
        write_file(vdir + "/meeting.ics", meeting);
        write_file(vdir + "/holiday.ics", holiday);
    }

    struct Run {
        SyncResult result;
        std::vector<std::string> lines;
    };
    Run sync() {
        KeptReport report;
        SyncEngine engine(dir, vdir, "9.9", report);
        Run run;
        if (engine.ready()) run.result = engine.run();
        run.lines = report.lines;
        return run;
    }
    static std::string counts(const SyncResult& r) {
        const SyncCounts& c = r.counts;
        return std::to_string(c.to_vdir) + " to the vdir, " + std::to_string(c.to_calendar) + " to the calendar, " +
               std::to_string(c.deleted) + " deleted, " + std::to_string(c.conflicts) + " conflicts" +
               (r.failed ? ", failed" : "");
    }
    // Friday 15 June 1990 with the meeting at its time's line (6).
    static std::string meeting_sheet(const std::string& text) {
        std::vector<std::string> lines = template_lines();
        lines[0] = "FRIDAY  6-15-90";
        lines[6] = " 9:00 am" + cp437("|Y|") + text;
        return sheet_file(lines);
    }
};

TEST_F(SyncEngineTest, TwoItemsIntoAnEmptyCalendarThenOneChangeBack) {
    const Run first = sync();
    EXPECT_EQ(first.lines, (std::vector<std::string>{"done: to the calendar: 1990-06-16 notes: Holiday",
                                                     "done: to the calendar: 1990-06-15 9:00 am Y Meeting"}));
    EXPECT_EQ(counts(first.result), "0 to the vdir, 2 to the calendar, 0 deleted, 0 conflicts");
    EXPECT_EQ(names(data), (std::vector<std::string>{"CAL6.90", "MODEL.APT", "app06-15.90"}));
    EXPECT_EQ(read_data("app06-15.90"), meeting_sheet("Meeting"));
    EXPECT_EQ(read_data("CAL6.90"), month_file(1990, 6, {{16, {"Holiday", "", ""}}}));
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"holiday.ics", "meeting.ics"}));
    EXPECT_EQ(read_file(vdir + "/meeting.ics"), meeting);
    EXPECT_EQ(read_file(vdir + "/holiday.ics"), holiday);

    // In step: nothing to tell, nothing written.
    const Run again = sync();
    EXPECT_EQ(again.lines, (std::vector<std::string>{}));
    EXPECT_EQ(counts(again.result), "0 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts");

    // The calendar's change goes into the meeting's own file: its summary,
    // and nothing else the phone wrote.
    write_data("app06-15.90", meeting_sheet("Meeting moved to room 5"));
    const Run back = sync();
    EXPECT_EQ(back.lines,
              (std::vector<std::string>{"done: to the vdir: 1990-06-15 9:00 am Y Meeting moved to room 5"}));
    EXPECT_EQ(counts(back.result), "1 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts");
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"holiday.ics", "meeting.ics"}));
    EXPECT_EQ(read_file(vdir + "/holiday.ics"), holiday);
    const std::string patched = read_file(vdir + "/meeting.ics");
    const IcalRead read = read_ical(patched, IcalWindow{});
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.occurrences.size(), 1u);
    const IcalOccurrence& o = read.occurrences[0];
    EXPECT_EQ(o.uid, "meeting@phone");
    EXPECT_EQ(o.summary, "Meeting moved to room 5");
    EXPECT_EQ((std::vector<int>{date_key(o.date), o.hour, o.minute}), (std::vector<int>{19900615, 9, 0}));
    EXPECT_EQ(o.flag, 'Y');
    for (const char* kept : {"LOCATION:Room 4", "DURATION:PT1H", "SEQUENCE:1"})
        EXPECT_NE(patched.find(kept), std::string::npos) << kept << " in\n" << patched;
    EXPECT_EQ(read_data("app06-15.90"), meeting_sheet("Meeting moved to room 5"));
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
}

TEST_F(SyncEngineTest, AVdirFileThatIsNoItemIsLeftAlone) {
    write_file(vdir + "/notes.ics", "not a calendar");
    const Run run = sync();
    EXPECT_EQ(run.lines, (std::vector<std::string>{"kept: left alone: notes.ics: cannot be read as iCalendar: " +
                                                       read_ical("not a calendar", IcalWindow{}).error,
                                                   "done: to the calendar: 1990-06-16 notes: Holiday",
                                                   "done: to the calendar: 1990-06-15 9:00 am Y Meeting"}));
    EXPECT_EQ(counts(run.result), "0 to the vdir, 2 to the calendar, 0 deleted, 0 conflicts");
    EXPECT_EQ(read_file(vdir + "/notes.ics"), "not a calendar");
}

// A file left alone is known by its etag: a file of the same size and time
// is not read again (so that even an event put in its place unseen stays
// left alone), a touched one is.
TEST_F(SyncEngineTest, AFileLeftAloneIsNotReadAgainUntilItChanges) {
    const std::string event = event_file("UID:late@phone\r\nDTSTART:19900618T090000\r\nSUMMARY:Late\r\n");
    // Broken, and of the event's length.
    std::string broken = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:nonsense\r\nX-FILL:";
    broken += std::string(event.size() - broken.size() - 2, 'x') + "\r\n";
    ASSERT_EQ(broken.size(), event.size());
    const std::string path = vdir + "/phone.ics";
    write_file(path, broken);
    const Run first = sync();
    ASSERT_EQ(first.lines.size(), 3u);
    const std::string left_alone = first.lines[0];
    EXPECT_EQ(left_alone.rfind("kept: left alone: phone.ics: cannot be read as iCalendar", 0), 0u) << left_alone;
    // The event in its place, with the file's time put back: not read.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    write_file(path, event);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(sync().lines, (std::vector<std::string>{left_alone}));
    // Touched: read, and now an item.
    const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_EQ(sync().lines, (std::vector<std::string>{"done: to the calendar: 1990-06-18 9:00 am   Late"}));
}

// The vdir emptied: the calendar keeps its items, nothing is written, and
// only when asked are they deleted there too.
TEST_F(SyncEngineTest, AnEmptiedVdirIsRefusedUnlessTheDeletesAreForced) {
    ASSERT_EQ(sync().lines.size(), 2u);
    const std::string sheet = read_data("app06-15.90"), month = read_data("CAL6.90");
    std::filesystem::remove(vdir + "/meeting.ics");
    std::filesystem::remove(vdir + "/holiday.ics");
    const Run refused = sync();
    EXPECT_EQ(
        refused.lines,
        (std::vector<std::string>{"failed: the vdir " + vdir +
                                  " holds none of the 2 items of the last sync (emptied, not mounted, or made anew?): "
                                  "nothing synced; --force-delete deletes them in the calendar too"}));
    EXPECT_EQ(counts(refused.result), "0 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts, failed");
    EXPECT_EQ(read_data("app06-15.90"), sheet);
    EXPECT_EQ(read_data("CAL6.90"), month);
    KeptReport report;
    SyncEngine engine(dir, vdir, "9.9", report);
    EXPECT_EQ(counts(engine.run(true)), "0 to the vdir, 0 to the calendar, 2 deleted, 0 conflicts");
    EXPECT_NE(read_data("app06-15.90"), sheet);
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
}

// An event of four days is the notes of each of them, one item: the first
// day's text is its summary (the other days follow it), another day's
// edit or clearing stays in the calendar alone and is said so; clearing
// every day deletes it.
TEST_F(SyncEngineTest, AnEventOfDaysIsTheNotesOfEachDayOwnedByTheOneItem) {
    std::filesystem::remove(vdir + "/meeting.ics");
    std::filesystem::remove(vdir + "/holiday.ics");
    const std::string ski = event_file(
        "UID:ski@phone\r\nDTSTART;VALUE=DATE:19900616\r\nDTEND;VALUE=DATE:19900620\r\nSUMMARY:Ski trip\r\n"
        "LOCATION:Alps\r\n");
    write_file(vdir + "/ski.ics", ski);
    auto days = [](const std::string& first, const std::string& second, const std::string& third,
                   const std::string& fourth) {
        std::map<int, std::vector<std::string>> notes;
        int day = 16;
        for (const std::string& text : {first, second, third, fourth}) {
            if (!text.empty()) notes[day] = {text, "", ""};
            ++day;
        }
        return month_file(1990, 6, notes);
    };
    const Run first = sync();
    EXPECT_EQ(counts(first.result), "0 to the vdir, 4 to the calendar, 0 deleted, 0 conflicts");
    EXPECT_EQ(read_data("CAL6.90"), days("Ski trip", "Ski trip", "Ski trip", "Ski trip"));
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));

    // The first day's text: the summary, and every day shows it.
    write_data("CAL6.90", days("Ski Alps", "Ski trip", "Ski trip", "Ski trip"));
    const Run renamed = sync();
    EXPECT_EQ(renamed.lines, (std::vector<std::string>{"done: to the vdir: 1990-06-16 notes: Ski Alps",
                                                       "done: to the calendar: 1990-06-17 notes: Ski Alps",
                                                       "done: to the calendar: 1990-06-18 notes: Ski Alps",
                                                       "done: to the calendar: 1990-06-19 notes: Ski Alps"}));
    EXPECT_EQ(read_data("CAL6.90"), days("Ski Alps", "Ski Alps", "Ski Alps", "Ski Alps"));
    const std::string patched = read_file(vdir + "/ski.ics");
    for (const char* kept : {"SUMMARY:Ski Alps", "LOCATION:Alps", "DTEND;VALUE=DATE:19900620"})
        EXPECT_NE(patched.find(kept), std::string::npos) << kept << " in\n" << patched;
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));

    // Another day's edit and a day cleared: kept in the calendar, said once.
    write_data("CAL6.90", days("Ski Alps", "Rest day", "", "Ski Alps"));
    const Run partial = sync();
    EXPECT_EQ(partial.lines,
              (std::vector<std::string>{
                  "kept: kept: 1990-06-17 notes: Rest day: changed in the calendar only; the event's text is its first "
                  "day's, the vdir keeps it",
                  "kept: kept: 1990-06-18 notes: Ski Alps: cleared in the calendar only; the event stays in the vdir on "
                  "its other days"}));
    EXPECT_EQ(read_file(vdir + "/ski.ics"), patched);
    EXPECT_EQ(read_data("CAL6.90"), days("Ski Alps", "Rest day", "", "Ski Alps"));
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));

    // Every day cleared (one before, the others now): the event goes.
    write_data("CAL6.90", days("", "", "", ""));
    const Run cleared = sync();
    EXPECT_EQ(cleared.lines, (std::vector<std::string>{"done: deleted in the vdir: 1990-06-16 notes: Ski Alps (every day)"}));
    EXPECT_EQ(names(vdir), (std::vector<std::string>{}));
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
}

}  // namespace
}  // namespace tulvo::testing
