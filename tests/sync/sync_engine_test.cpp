#include "sync/sync_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/cal_date.h"
#include "ical/ical_reader.h"
#include "store/day_sheet.h"
#include "store/repeat_file.h"
#include "sync/import_engine.h"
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
    // The text imported as `--import` does, a year around today for series
    // (or since `days_back`, as an import of a day long past did), the
    // events' texts kept (`texts`: none, as an import before they were).
    std::vector<std::string> import(const std::string& text, IcalTexts texts = IcalTexts::kept, int days_back = 365) {
        IcalWindow window;
        window.recurring_from = date_key(add_days(today(), -days_back));
        window.recurring_to = date_key(add_days(today(), 365));
        const IcalRead read = read_ical(text, window, texts);
        EXPECT_TRUE(read.ok) << read.error;
        KeptReport report;
        ImportEngine engine(dir, report);
        const ImportResult result = engine.run(read, false);
        EXPECT_FALSE(result.stopped || result.write_failed || result.records_behind);
        return report.lines;
    }
    static CalDate today() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        CalDate date{};
        make_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
        return date;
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
    EXPECT_EQ(names(data), (std::vector<std::string>{"CAL6.90", "MODEL.APT", "TULVO.ID", "app06-15.90"}));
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
    EXPECT_EQ(
        partial.lines,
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
    EXPECT_EQ(cleared.lines,
              (std::vector<std::string>{"done: deleted in the vdir: 1990-06-16 notes: Ski Alps (every day)"}));
    EXPECT_EQ(names(vdir), (std::vector<std::string>{}));
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
}

// What the import placed is the item the sync meets in the vdir under the
// same UID: linked, not a second copy; an imported item the vdir lacks
// goes there under its own UID.
TEST_F(SyncEngineTest, AnImportedItemIsLinkedToItsUidNeverSentTwice) {
    const std::string dentist = event_file("UID:dentist\r\nDTSTART:19900614T100000\r\nSUMMARY:Dentist\r\n");
    EXPECT_EQ(import(meeting + holiday + dentist).size(), 3u);
    const std::string sheet = read_data("app06-15.90"), month = read_data("CAL6.90");
    const Run run = sync();
    EXPECT_EQ(run.lines, (std::vector<std::string>{"done: to the vdir: 1990-06-14 10:00 am   Dentist"}));
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"dentist.ics", "holiday.ics", "meeting.ics"}));
    EXPECT_EQ(read_file(vdir + "/meeting.ics"), meeting);
    EXPECT_EQ(read_file(vdir + "/holiday.ics"), holiday);
    const IcalRead sent = read_ical(read_file(vdir + "/dentist.ics"), IcalWindow{});
    ASSERT_TRUE(sent.ok && sent.occurrences.size() == 1) << sent.error;
    EXPECT_EQ(sent.occurrences[0].uid, "dentist");
    EXPECT_EQ(read_data("app06-15.90"), sheet);
    EXPECT_EQ(read_data("CAL6.90"), month);
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
    // And the import again, after the sync: nothing new.
    import(meeting + holiday + dentist);
    EXPECT_EQ(read_data("app06-15.90"), sheet);
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
}

// Where a day's first note line stands in its month's file: six weeks of
// four rows of seven cells (a rule, then a cell's ten columns).
size_t note_offset(const CalDate& d, int j = 1) {
    CalDate first{};
    make_date(d.tm_year + 1900, d.tm_mon + 1, 1, first);
    const int cell = first.tm_wday + d.tm_mday - 1;
    const int row = (cell / 7) * 4 + j, column = (cell % 7) * 11 + 1;
    return static_cast<size_t>(row) * 79 + static_cast<size_t>(column);
}

// A weekly series around today (the sync looks a year back and ahead):
// six starts a week apart from two weeks ago at 9:00, the second left out,
// the fourth moved to 10:00 with a text of its own.
class SeriesTest : public SyncEngineTest {
protected:
    void SetUp() override {
        SyncEngineTest::SetUp();
        std::filesystem::remove(vdir + "/meeting.ics");
        std::filesystem::remove(vdir + "/holiday.ics");
        today = SyncEngineTest::today();
        write_file(vdir + "/standup.ics", series_file(9, "Standup in room 5", 10));
    }
    CalDate week(int n) const { return add_days(today, 7 * (n - 2)); }
    static std::string stamp(const CalDate& d, int hour) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d0000", d.tm_year + 1900, d.tm_mon + 1, d.tm_mday, hour);
        return text;
    }
    // The series at `hour`, its fourth at `moved_hour` with `moved`.
    std::string series_file(int hour, const std::string& moved, int moved_hour) const {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nDTSTAMP:19900601T080000Z\r\n"
               "UID:standup@phone\r\nDTSTART:" +
               stamp(week(0), hour) +
               "\r\nDURATION:PT15M\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\nEXDATE:" + stamp(week(1), hour) +
               "\r\nSUMMARY:Standup\r\nLOCATION:Hall\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\n"
               "DTSTAMP:19900601T080000Z\r\nUID:standup@phone\r\nRECURRENCE-ID:" +
               stamp(week(3), hour) + "\r\nDTSTART:" + stamp(week(3), moved_hour) +
               "\r\nDURATION:PT15M\r\nSUMMARY:" + moved + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    std::string sheet_name(int n) const {
        char name[32];
        appointment_file_name(week(n), name);
        return name;
    }
    // The appointment lines of week n's sheet, as "line time text".
    std::vector<std::string> lines(int n) const {
        std::vector<std::string> out;
        const std::string sheet = read_data(sheet_name(n));
        for (size_t at = 0, line = 0; at < sheet.size(); ++line) {
            const size_t end = sheet.find("\r\n", at);
            if (end == std::string::npos) break;
            const std::string text = sheet.substr(at, end - at);
            if (line >= 4 && text.size() > 11 && text.find_first_not_of(' ', 11) != std::string::npos)
                out.push_back(std::to_string(line) + " " + text.substr(0, 8) + " " +
                              text.substr(11, text.find_last_not_of(' ') - 10));
            at = end + 2;
        }
        return out;
    }
    std::string day(int n) const { return key_text(date_key(week(n))); }
    // Week n's sheet with the line at 9:00 (line 6) holding `text`.
    void edit(int n, const std::string& text) const {
        std::string sheet = read_data(sheet_name(n));
        const size_t at = 6 * 80 + 11;
        sheet.replace(at, 67, text + std::string(67 - text.size(), ' '));
        write_data(sheet_name(n), sheet);
    }
    IcalRead vdir_now() const { return read_ical(read_file(vdir + "/standup.ics"), IcalWindow{}); }
    // A day's first note line, read and written in its month's file.
    static std::string month_name(const CalDate& d) {
        char name[32];
        std::snprintf(name, sizeof name, "CAL%d.%d", d.tm_mon + 1, d.tm_year);
        return name;
    }
    std::string note(const CalDate& d) const { return read_data(month_name(d)).substr(note_offset(d), 10); }
    void write_note(const CalDate& d, const std::string& text) const {
        std::string month = read_data(month_name(d));
        month.replace(note_offset(d), 10, text + std::string(10 - text.size(), ' '));
        write_data(month_name(d), month);
    }
    CalDate today{};
};

TEST_F(SeriesTest, EachOccurrenceIsItsLineAndComesBackAsAnOverrideOrAnExdate) {
    const Run first = sync();
    EXPECT_EQ(counts(first.result), "0 to the vdir, 5 to the calendar, 0 deleted, 0 conflicts");
    for (int n : {0, 2, 4, 5}) EXPECT_EQ(lines(n), (std::vector<std::string>{"6  9:00 am Standup"})) << n;
    EXPECT_EQ(names(data).size(), 7u);  // MODEL.APT, TULVO.ID, five sheets: none for the week left out
    EXPECT_EQ(lines(3), (std::vector<std::string>{"8 10:00 am Standup in room 5"}));
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));

    // One occurrence edited, one cleared: an override and an EXDATE; the
    // series' own lines stay.
    const std::string before = read_file(vdir + "/standup.ics");
    edit(4, "Standup with the board");
    edit(5, "");
    const Run back = sync();
    EXPECT_EQ(back.lines,
              (std::vector<std::string>{"done: to the vdir: " + day(4) + " 9:00 am   Standup with the board",
                                        "done: deleted in the vdir: " + day(5) + " 9:00 am   Standup"}));
    const IcalRead read = vdir_now();
    ASSERT_TRUE(read.ok) << read.error;
    std::vector<std::string> occurrences;
    for (const IcalOccurrence& o : read.occurrences)
        occurrences.push_back(key_text(date_key(o.date)) + " " + std::to_string(o.hour) + " " + o.summary);
    EXPECT_EQ(occurrences,
              (std::vector<std::string>{day(0) + " 9 Standup", day(2) + " 9 Standup", day(3) + " 10 Standup in room 5",
                                        day(4) + " 9 Standup with the board"}));
    const std::string after = read_file(vdir + "/standup.ics");
    for (const char* kept : {"RRULE:FREQ=WEEKLY;COUNT=6", "LOCATION:Hall", "SUMMARY:Standup\r\n"})
        EXPECT_NE(after.find(kept), std::string::npos) << kept << " in\n" << after;
    EXPECT_NE(after.find("EXDATE:" + stamp(week(5), 9)), std::string::npos) << after;
    EXPECT_NE(after.find("RECURRENCE-ID:" + stamp(week(4), 9)), std::string::npos) << after;
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
    EXPECT_EQ(read_file(vdir + "/standup.ics"), after);
    EXPECT_NE(after, before);
}

// The series moved to 11:00 on the server, as a phone writes it (its
// overrides and left-out dates follow): the lines the calendar did not
// change move; one changed on both sides is kept twice and said.
TEST_F(SeriesTest, TheSeriesMovedOnTheServerMovesTheLinesTheCalendarDidNotChange) {
    ASSERT_EQ(counts(sync().result), "0 to the vdir, 5 to the calendar, 0 deleted, 0 conflicts");
    edit(2, "Standup, bring slides");
    ASSERT_EQ(counts(sync().result), "1 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts");
    edit(0, "Standup early");
    std::string moved = series_file(11, "Standup in room 5", 10);
    write_file(vdir + "/standup.ics", moved);
    const Run run = sync();
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "done: conflict: " + day(0) +
                                 " 9:00 am   Standup early: changed on both sides; the calendar's kept, the vdir's " +
                                 day(0) + " 11:00 am   Standup added beside it",
                             "done: to the calendar: " + day(2) + " 11:00 am   Standup",
                             "done: to the calendar: " + day(4) + " 11:00 am   Standup",
                             "done: to the calendar: " + day(5) + " 11:00 am   Standup"}));
    EXPECT_EQ(lines(0), (std::vector<std::string>{"6  9:00 am Standup early", "10 11:00 am Standup"}));
    EXPECT_EQ(lines(4), (std::vector<std::string>{"10 11:00 am Standup"}));
    EXPECT_EQ(lines(3), (std::vector<std::string>{"8 10:00 am Standup in room 5"}));
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
}

TEST_F(SeriesTest, AnImportedSeriesIsTheVdirsSeriesLineByLine) {
    EXPECT_EQ(import(series_file(9, "Standup in room 5", 10)).size(), 5u);
    // Changed on the phone since: the line the import left as it was
    // takes the change.
    write_file(vdir + "/standup.ics", series_file(9, "Standup in room 6", 10));
    const Run run = sync();
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"done: to the calendar: " + day(3) + " 10:00 am   Standup in room 6"}));
    EXPECT_EQ(counts(run.result), "0 to the vdir, 1 to the calendar, 0 deleted, 0 conflicts");
    EXPECT_EQ(lines(3), (std::vector<std::string>{"8 10:00 am Standup in room 6"}));
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"standup.ics"}));
    for (int n : {0, 2, 4, 5}) EXPECT_EQ(lines(n), (std::vector<std::string>{"6  9:00 am Standup"})) << n;
    // The lines are the sync's now: an edit goes back as the override.
    edit(4, "Standup with the board");
    EXPECT_EQ(sync().lines,
              (std::vector<std::string>{"done: to the vdir: " + day(4) + " 9:00 am   Standup with the board"}));
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"standup.ics"}));
}

// A database of the sync before series were its items (the schema before
// its last step: one record per UID, the series left alone): upgraded, the series is read
// again and placed, and what was synced stays one item.
TEST_F(SeriesTest, AnUpgradedDatabaseKeepsWhatWasSyncedAndReadsTheSeriesAgain) {
    write_file(vdir + "/meeting.ics", meeting);
    std::filesystem::rename(vdir + "/standup.ics", root + "/standup.ics");
    ASSERT_EQ(counts(sync().result), "0 to the vdir, 1 to the calendar, 0 deleted, 0 conflicts");
    std::filesystem::rename(root + "/standup.ics", vdir + "/standup.ics");
    struct stat st {};
    ASSERT_EQ(::stat((vdir + "/standup.ics").c_str(), &st), 0);
    std::string db_path;
    for (const std::string& name : names(state + "/tulvo"))
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".sqlite") == 0) db_path = state + "/tulvo/" + name;
    ASSERT_FALSE(db_path.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    const std::string downgrade =
        "CREATE TABLE old(vdir TEXT NOT NULL, uid TEXT NOT NULL, file TEXT NOT NULL, size INTEGER NOT NULL,"
        " mtime INTEGER NOT NULL, bytes_hash TEXT NOT NULL, vdir_hash TEXT NOT NULL, kind INTEGER NOT NULL,"
        " day INTEGER NOT NULL, place INTEGER NOT NULL, calendar_hash TEXT NOT NULL, PRIMARY KEY (vdir, uid));"
        "INSERT INTO old SELECT vdir, uid, file, size, mtime, bytes_hash, vdir_hash, kind, day, place,"
        " calendar_hash FROM synced; DROP TABLE synced; ALTER TABLE old RENAME TO synced;"
        "INSERT INTO left_alone SELECT vdir, 'standup.ics', " +
        std::to_string(st.st_size) + ", " + std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) +
        ", '', 'not one event of one day (a recurring or a multi-day event, a to-do)' FROM synced;"
        // The version before the pieces, the last step.
        "PRAGMA user_version = " +
        std::to_string(records_schema_steps().size()) + ";";
    EXPECT_EQ(sqlite3_exec(db, downgrade.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    const Run upgraded = sync();
    EXPECT_EQ(counts(upgraded.result), "0 to the vdir, 5 to the calendar, 0 deleted, 0 conflicts");
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"meeting.ics", "standup.ics"}));
    EXPECT_EQ(read_file(vdir + "/meeting.ics"), meeting);
    EXPECT_EQ(read_data("app06-15.90"), meeting_sheet("Meeting"));
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
}

// What a phone's file put into the calendar by an import goes to an empty
// vdir as the events it came as: the series one file with its rule, its
// left-out date and its moved occurrence, the holiday of four days one
// file, each under its UID; not one event per line.
TEST_F(SeriesTest, AnImportedSeriesAndEventOfDaysGoToAnEmptyVdirAsThemselves) {
    std::filesystem::remove(vdir + "/standup.ics");
    auto date = [](const CalDate& d) { return stamp(d, 0).substr(0, 8); };
    const std::string series = series_file(9, "Standup in room 5", 10);
    const std::string ski =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\n"
        "DTSTAMP:19900601T080000Z\r\nUID:ski@phone\r\nDTSTART;VALUE=DATE:" +
        date(add_days(today, 10)) + "\r\nDTEND;VALUE=DATE:" + date(add_days(today, 14)) +
        "\r\nSUMMARY:Ski\r\nLOCATION:Alps\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    import(series + ski);
    // Each occurrence as the reader gives it: its day, time and summary.
    auto occurrences = [](const std::string& text) {
        const IcalRead read = read_ical(text, IcalWindow{});
        EXPECT_TRUE(read.ok) << read.error;
        std::vector<std::string> out;
        for (const IcalOccurrence& o : read.occurrences)
            out.push_back(o.uid + " " + o.recurrence + " " + key_text(date_key(o.date)) + " " + std::to_string(o.hour) +
                          ":" + std::to_string(o.minute) + " " + std::to_string(o.days) + " " + o.summary);
        return out;
    };

    const Run run = sync();
    EXPECT_EQ(counts(run.result), "2 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts");
    EXPECT_EQ(run.lines, (std::vector<std::string>{"done: to the vdir: " + key_text(date_key(add_days(today, 10))) +
                                                       " notes: Ski and 3 more days, as one event",
                                                   "done: to the vdir: " + day(0) +
                                                       " 9:00 am   Standup and 4 more occurrences, as one event"}));
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"ski@phone.ics", "standup@phone.ics"}));
    const std::string sent = read_file(vdir + "/standup@phone.ics");
    EXPECT_EQ(occurrences(sent), occurrences(series));
    EXPECT_EQ(occurrences(read_file(vdir + "/ski@phone.ics")), occurrences(ski));
    for (const char* kept : {"RRULE:FREQ=WEEKLY;COUNT=6", "LOCATION:Hall", "DURATION:PT15M"})
        EXPECT_NE(sent.find(kept), std::string::npos) << kept << " in\n" << sent;
    EXPECT_NE(read_file(vdir + "/ski@phone.ics").find("LOCATION:Alps"), std::string::npos);
    // In step: nothing to do, nothing doubled; the file imported again
    // adds nothing either.
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
    EXPECT_EQ(read_file(vdir + "/standup@phone.ics"), sent);
    const std::string sheet = read_data(sheet_name(3)), month = read_data(month_name(add_days(today, 10)));
    import(series + ski);
    EXPECT_EQ(read_data(sheet_name(3)), sheet);
    EXPECT_EQ(read_data(month_name(add_days(today, 10))), month);
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"ski@phone.ics", "standup@phone.ics"}));

    // An occurrence edited in the calendar goes back into that file as an
    // occurrence of its own.
    edit(4, "Standup with the board");
    EXPECT_EQ(sync().lines,
              (std::vector<std::string>{"done: to the vdir: " + day(4) + " 9:00 am   Standup with the board"}));
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"ski@phone.ics", "standup@phone.ics"}));
    const std::string after = read_file(vdir + "/standup@phone.ics");
    EXPECT_NE(after.find("RECURRENCE-ID:" + stamp(week(4), 9)), std::string::npos) << after;
    EXPECT_NE(after.find("SUMMARY:Standup with the board"), std::string::npos) << after;
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
}

// A weekly series of the calendar's own goes to an empty vdir as one event
// under its UID, every occurrence its piece; an occurrence edited and one
// cleared afterwards go back into that file as an override and an EXDATE.
TEST_F(SeriesTest, ACalendarSeriesGoesToTheVdirAsOneEvent) {
    std::filesystem::remove(vdir + "/standup.ics");
    const std::string uid = "tulvo-00112233aabbccdd";
    write_data(repeat_file_name, uid + " " + key_text(date_key(week(0))) + " weekly " + key_text(date_key(week(4))) +
                                     " 09:00 - " + key_text(date_key(add_days(week(0), -1))) + " - Standup\r\n");
    const RepeatReport written = top_up_repeats(dir, today);
    ASSERT_TRUE(written.result) << written.result.why();
    // The first day's line is the one the series was made from.
    ASSERT_EQ(written.written, 4);
    write_data(sheet_name(0), read_data(sheet_name(1)));

    const Run first = sync();
    EXPECT_EQ(counts(first.result), "1 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts");
    ASSERT_EQ(names(vdir).size(), 1u);
    const std::string file = vdir + "/" + names(vdir)[0];
    const std::string sent = read_file(file);
    EXPECT_NE(sent.find("RRULE:FREQ=WEEKLY"), std::string::npos) << sent;
    auto occurrences = [&] {
        const IcalRead read = read_ical(read_file(file), IcalWindow{});
        EXPECT_TRUE(read.ok) << read.error;
        std::vector<std::string> out;
        for (const IcalOccurrence& o : read.occurrences)
            out.push_back(o.uid + " " + key_text(date_key(o.date)) + " " + std::to_string(o.hour) + " " + o.summary);
        std::sort(out.begin(), out.end());  // the overrides come after the rule's
        return out;
    };
    std::vector<std::string> days;
    for (int n = 0; n <= 4; ++n) days.push_back(uid + " " + day(n) + " 9 Standup");
    EXPECT_EQ(occurrences(), days);
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
    EXPECT_EQ(read_file(file), sent);

    edit(2, "Standup with the board");
    edit(3, "");
    const Run back = sync();
    EXPECT_EQ(counts(back.result), "1 to the vdir, 0 to the calendar, 1 deleted, 0 conflicts");
    ASSERT_EQ(names(vdir).size(), 1u);
    const std::string after = read_file(file);
    EXPECT_NE(after.find("RECURRENCE-ID:" + stamp(week(2), 9)), std::string::npos) << after;
    EXPECT_NE(after.find("EXDATE:" + stamp(week(3), 9)), std::string::npos) << after;
    days[2] = uid + " " + day(2) + " 9 Standup with the board";
    days.erase(days.begin() + 3);
    EXPECT_EQ(occurrences(), days);
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
}

// Lines changed and cleared between the import and the first sync: the
// item goes whole all the same, a changed occurrence as its override, a
// cleared one as an EXDATE; a day of the holiday cleared alone stays
// cleared in the calendar, the event whole in the vdir.
TEST_F(SeriesTest, AnImportedSeriesEditedBeforeItsFirstSyncGoesWithItsEdits) {
    std::filesystem::remove(vdir + "/standup.ics");
    auto days_event = [](const std::string& uid, const CalDate& from, int days) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\n"
               "DTSTAMP:19900601T080000Z\r\nUID:" +
               uid + "\r\nDTSTART;VALUE=DATE:" + stamp(from, 0).substr(0, 8) +
               "\r\nDTEND;VALUE=DATE:" + stamp(add_days(from, days), 0).substr(0, 8) +
               "\r\nSUMMARY:Ski\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const CalDate ski = add_days(today, 10), fair = add_days(today, 20);
    const std::string ski_file = days_event("ski@phone", ski, 4);
    import(series_file(9, "Standup in room 5", 10) + ski_file + days_event("fair@phone", fair, 2));
    edit(4, "Standup with the board");
    edit(5, "");
    write_note(add_days(ski, 1), "");  // one day of four: the calendar's alone
    write_note(fair, "");              // every day: the event is gone
    write_note(add_days(fair, 1), "");
    const Run run = sync();
    EXPECT_EQ(counts(run.result), "2 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts");
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"ski@phone.ics", "standup@phone.ics"}));
    EXPECT_EQ(read_file(vdir + "/ski@phone.ics").find("EXDATE"), std::string::npos);
    EXPECT_EQ(read_ical(read_file(vdir + "/ski@phone.ics"), IcalWindow{}).occurrences.at(0).days, 4);
    EXPECT_EQ(note(add_days(ski, 1)), std::string(10, ' '));
    const std::string sent = read_file(vdir + "/standup@phone.ics");
    EXPECT_NE(sent.find("RECURRENCE-ID:" + stamp(week(4), 9)), std::string::npos) << sent;
    EXPECT_NE(sent.find("EXDATE:" + stamp(week(5), 9)), std::string::npos) << sent;
    const IcalRead read = read_ical(sent, IcalWindow{});
    ASSERT_TRUE(read.ok) << read.error;
    std::vector<std::string> held;
    for (const IcalOccurrence& o : read.occurrences)
        held.push_back(key_text(date_key(o.date)) + " " + std::to_string(o.hour) + " " + o.summary);
    EXPECT_EQ(held, (std::vector<std::string>{day(0) + " 9 Standup", day(2) + " 9 Standup",
                                              day(3) + " 10 Standup in room 5", day(4) + " 9 Standup with the board"}));
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
    EXPECT_EQ(read_file(vdir + "/standup@phone.ics"), sent);
    EXPECT_EQ(note(add_days(ski, 1)), std::string(10, ' '));
    EXPECT_EQ(note(add_days(ski, 2)), "Ski       ");
}

// An import of weeks ago placed occurrences that the sync's window, moved
// on since, no longer holds: the series goes whole all the same, and those
// lines stay its own, never events of their own.
TEST_F(SeriesTest, AnImportedSeriesKeepsTheLinesTheWindowLeftBehind) {
    std::filesystem::remove(vdir + "/standup.ics");
    const CalDate first = add_days(today, -400);
    const std::string weekly =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nDTSTAMP:19900601T080000Z\r\n"
        "UID:weekly@phone\r\nDTSTART:" +
        stamp(first, 9) +
        "\r\nDURATION:PT15M\r\nRRULE:FREQ=WEEKLY;COUNT=60\r\nSUMMARY:Weekly\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    import(weekly, IcalTexts::kept, 420);
    char name[32];
    appointment_file_name(first, name);
    const std::string oldest = read_data(name);
    ASSERT_NE(oldest.find("Weekly"), std::string::npos);
    EXPECT_EQ(counts(sync().result), "1 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts");
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"weekly@phone.ics"}));
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
    EXPECT_EQ(names(vdir), (std::vector<std::string>{"weekly@phone.ics"}));
    EXPECT_EQ(read_data(name), oldest);
}

// A yearly event of two days: each occurrence's days are its notes; the
// first day's text goes back as that occurrence's override (and its other
// day follows), both days cleared as its EXDATE.
TEST_F(SeriesTest, AnOccurrenceOfDaysIsTheNotesOfItsDays) {
    std::filesystem::remove(vdir + "/standup.ics");
    const CalDate first = add_days(today, -300), second = add_days(today, 65);
    auto date = [](const CalDate& d) { return stamp(d, 0).substr(0, 8); };
    write_file(vdir + "/fair.ics", event_file("UID:fair@phone\r\nDTSTART;VALUE=DATE:" + date(first) +
                                              "\r\nDTEND;VALUE=DATE:" + date(add_days(first, 2)) +
                                              "\r\nRRULE:FREQ=YEARLY;COUNT=3\r\nSUMMARY:Fair\r\n"));
    const Run placed = sync();
    EXPECT_EQ(counts(placed.result), "0 to the vdir, 4 to the calendar, 0 deleted, 0 conflicts");
    EXPECT_EQ(note(first), "Fair      ");
    EXPECT_EQ(note(add_days(second, 1)), "Fair      ");
    write_note(first, "Fair, hall");
    write_note(second, "");
    write_note(add_days(second, 1), "");
    const Run back = sync();
    EXPECT_EQ(back.lines,
              (std::vector<std::string>{
                  "done: to the vdir: " + key_text(date_key(first)) + " notes: Fair, hall",
                  "done: deleted in the vdir: " + key_text(date_key(second)) + " notes: Fair (every day)",
                  "done: to the calendar: " + key_text(date_key(add_days(first, 1))) + " notes: Fair, hall"}));
    const std::string after = read_file(vdir + "/fair.ics");
    EXPECT_NE(after.find("EXDATE;VALUE=DATE:" + date(second)), std::string::npos) << after;
    EXPECT_NE(after.find("RECURRENCE-ID;VALUE=DATE:" + date(first)), std::string::npos) << after;
    EXPECT_NE(after.find("SUMMARY:Fair\r\n"), std::string::npos) << after;
    EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
    EXPECT_EQ(note(add_days(first, 1)), "Fair, hall");  // the occurrence's other day follows its first
}

// Syncs at random points between random changes on either side: series
// (an occurrence edited or cleared in the calendar, overridden or left out
// or renamed on the phone), events of days (a day's text or a day cleared
// in the calendar, renamed on either side) and single events.  Between two
// syncs an item is changed on one side only.  At the end each side holds
// what the model says: the calendar its lines and notes, the vdir its
// occurrences.
class ModelTest : public SyncEngineTest {
protected:
    void SetUp() override {
        SyncEngineTest::SetUp();
        std::filesystem::remove(vdir + "/meeting.ics");
        std::filesystem::remove(vdir + "/holiday.ics");
        base = add_days(today(), -7);
    }

    struct Occurrence {
        bool present = true, overridden = false;
        std::string text;
    };
    struct Series {
        std::string uid;
        CalDate start{};
        int hour = 9;
        std::string summary;
        std::vector<Occurrence> occurrences;
    };
    struct Days {
        std::string uid;
        CalDate start{};
        bool present = true;
        std::string summary;                           // every day's in the vdir
        std::vector<std::optional<std::string>> held;  // each day's in the calendar
    };
    struct Single {
        std::string uid;
        CalDate day{};
        std::optional<std::string> text;
    };

    static std::string stamp(const CalDate& d, int hour) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d0000", d.tm_year + 1900, d.tm_mon + 1, d.tm_mday, hour);
        return text;
    }
    static std::string date_value(const CalDate& d) { return stamp(d, 0).substr(0, 8); }
    static std::string vevent(const std::string& uid, const std::string& body) {
        return "BEGIN:VEVENT\r\nDTSTAMP:19900601T080000Z\r\nUID:" + uid + "\r\n" + body + "END:VEVENT\r\n";
    }
    static std::string calendar_of(const std::string& events) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n" + events + "END:VCALENDAR\r\n";
    }
    // The phone writes its copy of an item anew, as a phone does.
    void phone_writes(const Series& s) const {
        std::string exdates, overrides;
        for (size_t i = 0; i < s.occurrences.size(); ++i) {
            const Occurrence& o = s.occurrences[i];
            const std::string at = stamp(add_days(s.start, 7 * static_cast<int>(i)), s.hour);
            if (!o.present) exdates += "EXDATE:" + at + "\r\n";
            if (o.present && o.overridden)
                overrides += vevent(s.uid, "RECURRENCE-ID:" + at + "\r\nDTSTART:" + at +
                                               "\r\nDURATION:PT15M\r\nSUMMARY:" + o.text + "\r\n");
        }
        write_file(vdir + "/" + s.uid + ".ics",
                   calendar_of(vevent(s.uid, "DTSTART:" + stamp(s.start, s.hour) +
                                                 "\r\nDURATION:PT15M\r\nRRULE:FREQ="
                                                 "WEEKLY;COUNT=" +
                                                 std::to_string(s.occurrences.size()) + "\r\n" + exdates +
                                                 "SUMMARY:" + s.summary + "\r\n") +
                               overrides));
    }
    void phone_writes(const Days& d) const {
        write_file(vdir + "/" + d.uid + ".ics",
                   calendar_of(vevent(d.uid, "DTSTART;VALUE=DATE:" + date_value(d.start) + "\r\nDTEND;VALUE=DATE:" +
                                                 date_value(add_days(d.start, static_cast<int>(d.held.size()))) +
                                                 "\r\nSUMMARY:" + d.summary + "\r\n")));
    }
    void phone_writes(const Single& a) const {
        const std::string path = vdir + "/" + a.uid + ".ics";
        if (!a.text) {
            std::filesystem::remove(path);
            return;
        }
        write_file(path, calendar_of(vevent(a.uid, "DTSTART:" + stamp(a.day, 14) + "\r\nSUMMARY:" + *a.text + "\r\n")));
    }

    static std::string time_of(int hour) {
        char text[8];
        std::snprintf(text, sizeof text, "%02d:00", hour);
        return text;
    }
    static std::string sheet_name(const CalDate& d) {
        char name[32];
        appointment_file_name(d, name);
        return name;
    }
    static std::string month_name(const CalDate& d) {
        return "CAL" + std::to_string(d.tm_mon + 1) + "." + std::to_string(d.tm_year);
    }
    static size_t note_at(const CalDate& d, int j) { return note_offset(d, j); }

    // The calendar as "yyyy-mm-dd hh:00 text" and "yyyy-mm-dd notes text".
    std::multiset<std::string> calendar_now() const {
        std::multiset<std::string> out;
        for (int n = -2; n < 50; ++n) {
            const CalDate d = add_days(base, n);
            const std::string sheet = read_file(data + "/" + sheet_name(d));
            for (int line = 4; line < 25 && sheet.size() >= static_cast<size_t>(line + 1) * 80; ++line) {
                const std::string l = sheet.substr(static_cast<size_t>(line) * 80, 78);
                const size_t end = l.find_last_not_of(' ');
                if (end == std::string::npos || end < 11) continue;
                const int hour = std::atoi(l.substr(0, 2).c_str()) % 12 + (l[6] == 'p' ? 12 : 0);
                out.insert(key_text(date_key(d)) + " " + time_of(hour) + " " + l.substr(11, end - 10));
            }
            const std::string month = read_file(data + "/" + month_name(d));
            if (month.empty()) continue;
            for (int j = 1; j <= 3; ++j) {
                std::string text = month.substr(note_at(d, j), 10);
                text.erase(text.find_last_not_of(' ') + 1);
                if (!text.empty()) out.insert(key_text(date_key(d)) + " notes " + text);
            }
        }
        return out;
    }
    std::multiset<std::string> vdir_now() const {
        std::multiset<std::string> out;
        IcalWindow window;
        window.recurring_from = date_key(add_days(today(), -365));
        window.recurring_to = date_key(add_days(today(), 365));
        for (const std::string& name : names(vdir)) {
            const IcalRead read = read_ical(read_file(vdir + "/" + name), window);
            EXPECT_TRUE(read.ok) << name << ": " << read.error;
            for (const IcalOccurrence& o : read.occurrences)
                for (int i = 0; i < (o.all_day ? o.days : 1); ++i)
                    out.insert(key_text(date_key(add_days(o.date, i))) +
                               (o.all_day ? " notes " : " " + time_of(o.hour) + " ") + o.summary);
        }
        return out;
    }
    std::multiset<std::string> model(bool calendar) const {
        std::multiset<std::string> out;
        for (const Series& s : series)
            for (size_t i = 0; i < s.occurrences.size(); ++i)
                if (s.occurrences[i].present)
                    out.insert(key_text(date_key(add_days(s.start, 7 * static_cast<int>(i)))) + " " + time_of(s.hour) +
                               " " + s.occurrences[i].text);
        for (const Days& d : days)
            for (size_t i = 0; d.present && i < d.held.size(); ++i) {
                const std::optional<std::string> text = calendar ? d.held[i] : d.summary;
                if (text) out.insert(key_text(date_key(add_days(d.start, static_cast<int>(i)))) + " notes " + *text);
            }
        for (const Single& a : singles)
            if (a.text) out.insert(key_text(date_key(a.day)) + " 14:00 " + *a.text);
        return out;
    }

    // A sheet's line at `hour` (the template's: 8:00 at line 4, half-hourly).
    void calendar_writes_line(const CalDate& d, int hour, const std::string& text) const {
        std::string sheet = read_file(data + "/" + sheet_name(d));
        const size_t at = static_cast<size_t>(4 + (hour - 8) * 2) * 80 + 11;
        ASSERT_GT(sheet.size(), at + 67);
        sheet.replace(at, 67, text + std::string(67 - text.size(), ' '));
        write_file(data + "/" + sheet_name(d), sheet);
    }
    void calendar_writes_note(const CalDate& d, const std::string& text) const {
        std::string month = read_file(data + "/" + month_name(d));
        ASSERT_FALSE(month.empty());
        month.replace(note_at(d, 1), 10, text + std::string(10 - text.size(), ' '));
        write_file(data + "/" + month_name(d), month);
    }

    CalDate base{};
    std::vector<Series> series;
    std::vector<Days> days;
    std::vector<Single> singles;
};

TEST_F(ModelTest, RandomChangesOnBothSidesOfSeriesAndDaysEndAsTheModel) {
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::srand(seed);
        for (const std::string& name : names(vdir)) std::filesystem::remove(vdir + "/" + name);
        for (const std::string& name : names(data))
            if (name != "MODEL.APT") std::filesystem::remove(data + "/" + name);
        std::filesystem::remove_all(state + "/tulvo");
        series.clear();
        days.clear();
        singles.clear();
        int made = 0;
        auto word = [&made] { return "t" + std::to_string(made++); };
        for (int k = 0; k < 2; ++k) {
            Series s{"s" + std::to_string(k) + "@phone", add_days(base, k), 9 + k, word(), {}};
            s.occurrences.assign(4, {true, false, s.summary});
            series.push_back(s);
            phone_writes(s);
            Days d{"d" + std::to_string(k) + "@phone", add_days(base, 10 + 4 * k), true, word(), {}};
            d.held.assign(3, d.summary);
            days.push_back(d);
            phone_writes(d);
            Single a{"a" + std::to_string(k) + "@phone", add_days(base, 20 + k), word()};
            singles.push_back(a);
            phone_writes(a);
        }
        ASSERT_EQ(counts(sync().result), "0 to the vdir, 16 to the calendar, 0 deleted, 0 conflicts");
        std::set<std::string> touched;  // items changed since the last sync
        for (int step = 0; step < 120; ++step) {
            const int what = std::rand() % 14;
            if (what == 13) {
                const Run run = sync();
                ASSERT_FALSE(run.result.failed) << ::testing::PrintToString(run.lines);
                ASSERT_EQ(run.result.counts.conflicts, 0) << ::testing::PrintToString(run.lines);
                touched.clear();
                continue;
            }
            const size_t k = static_cast<size_t>(std::rand() % 2);
            const int i = std::rand() % 4;
            if (what < 6) {
                Series& s = series[k];
                if (!touched.insert(s.uid).second) continue;
                Occurrence& o = s.occurrences[static_cast<size_t>(i)];
                const CalDate at = add_days(s.start, 7 * i);
                if (what == 0 && o.present) {  // overridden on the phone
                    o.text = word();
                    o.overridden = true;
                    phone_writes(s);
                } else if (what == 1 && o.present) {  // left out on the phone
                    o.present = false;
                    phone_writes(s);
                } else if (what == 2) {  // renamed on the phone
                    s.summary = word();
                    for (Occurrence& each : s.occurrences)
                        if (!each.overridden) each.text = s.summary;
                    phone_writes(s);
                } else if (what == 3 && o.present) {  // edited in the calendar
                    o.text = word();
                    o.overridden = true;
                    calendar_writes_line(at, s.hour, o.text);
                } else if (what == 4 && o.present) {  // cleared in the calendar
                    o.present = false;
                    calendar_writes_line(at, s.hour, "");
                }
            } else if (what < 10) {
                Days& d = days[k];
                const size_t day = static_cast<size_t>(i % 3);
                if (!d.present || !touched.insert(d.uid).second) continue;
                const CalDate at = add_days(d.start, static_cast<int>(day));
                if (what == 6 && d.held[0]) {  // the first day's text in the calendar
                    const std::string old = d.summary;
                    d.summary = word();
                    for (std::optional<std::string>& held : d.held)
                        if (held == old) held = d.summary;
                    d.held[0] = d.summary;
                    calendar_writes_note(d.start, d.summary);
                } else if (what == 7 && day > 0 && d.held[day]) {  // another day's
                    d.held[day] = word();
                    calendar_writes_note(at, *d.held[day]);
                } else if (what == 8 && d.held[day]) {  // a day cleared in the calendar
                    d.held[day].reset();
                    calendar_writes_note(at, "");
                    d.present = std::any_of(d.held.begin(), d.held.end(), [](const auto& h) { return h.has_value(); });
                } else if (what == 9) {  // renamed on the phone
                    d.summary = word();
                    for (std::optional<std::string>& held : d.held) held = d.summary;
                    phone_writes(d);
                }
            } else {
                Single& a = singles[k];
                if (!a.text || !touched.insert(a.uid).second) continue;
                if (what == 10) {
                    a.text = word();
                    phone_writes(a);
                } else if (what == 11) {
                    a.text = word();
                    calendar_writes_line(a.day, 14, *a.text);
                } else {
                    a.text.reset();
                    if (what == 12)
                        phone_writes(a);
                    else
                        calendar_writes_line(a.day, 14, "");
                }
            }
        }
        sync();
        sync();
        EXPECT_EQ(calendar_now(), model(true));
        EXPECT_EQ(vdir_now(), model(false));
        EXPECT_EQ(sync().lines, (std::vector<std::string>{}));
    }
}

}  // namespace
}  // namespace tulvo::testing
