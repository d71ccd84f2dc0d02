#include "store/repeat_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/calendar_places.h"
#include "support/fixture.h"

namespace tulvo::testing {
namespace {

Series team_meeting() {
    Series s;
    s.uid = "tulvo-00000000000000aa";
    s.first = 20270104;  // a Monday
    s.rule = Repeat::weekly;
    s.hour = 9;
    s.minute = 30;
    s.flag = 'y';
    s.written = s.first;
    s.text = "Team meeting";
    return s;
}

// The text of an appointment line written over.
void set_text(char (&line)[day_line_length + 1], const char* text) {
    std::snprintf(line + appointment_text_column, sizeof line - appointment_text_column, "%-67s", text);
}

CalDate day(int key) {
    CalDate date;
    EXPECT_TRUE(date_of_key(key, date)) << key;
    return date;
}

class RepeatFileTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        write_data("MODEL.APT", read_file(TULVO_SOURCE_DIR "/data/MODEL.APT"));
    }
    DaySheet sheet_of(int key) {
        DaySheet sheet{};
        EXPECT_EQ(read_day_sheet(dir, day(key), sheet), DaySheetSource::day_file) << key;
        return sheet;
    }
    // The sheet's line that holds `text`, -1 for none.
    int line_with(int key, const std::string& text) {
        const DaySheet sheet = sheet_of(key);
        for (int i = first_appointment_line; i < day_sheet_lines; ++i)
            if (sheet_appointment(sheet, i).text == text) return i;
        return -1;
    }
    void add(const Series& s) {
        RepeatFile file = read_repeat_file(dir);
        RepeatLine line;
        line.is_series = true;
        line.series = s;
        file.lines.push_back(line);
        ASSERT_EQ(save_repeat_file(dir, file), FileStatus::ok);
    }
    Series stored(const std::string& uid) {
        RepeatFile file = read_repeat_file(dir);
        const Series* s = file.find(uid);
        EXPECT_NE(s, nullptr);
        return s != nullptr ? *s : Series{};
    }
};

TEST(RepeatLineText, ReadsBackWhatItWrites) {
    Series a = team_meeting();
    Series b = a;
    b.rule = Repeat::monthly;
    b.until = 20271231;
    b.flag = ' ';
    b.written = 20271231;
    b.missed = {20270301, 20270501};
    b.text = "Rent  (flat 3)";
    for (const Series& s : {a, b}) {
        Series back;
        std::string why;
        ASSERT_TRUE(read_series_line(series_line(s), back, why)) << series_line(s) << ": " << why;
        EXPECT_EQ(series_line(back), series_line(s));
        EXPECT_EQ(back.until, s.until);
        EXPECT_EQ(back.flag, s.flag);
        EXPECT_EQ(back.missed, s.missed);
        EXPECT_EQ(back.text, s.text);
    }
    EXPECT_EQ(series_line(b),
              "tulvo-00000000000000aa 2027-01-04 monthly 2027-12-31 09:30 - 2027-12-31 "
              "2027-03-01,2027-05-01 Rent  (flat 3)");
}

TEST(RepeatLineText, RefusesWhatIsNoSeries) {
    for (const char* line : {
             "tulvo-1 2027-01-04 fortnightly - 09:30 y 2027-01-04 - Team",      // no such rule
             "tulvo-1 2027-02-30 weekly - 09:30 y 2027-02-30 - Team",           // no such day
             "tulvo-1 2027-01-04 weekly - 9:30am y 2027-01-04 - Team",          // no 24-hour time
             "tulvo-1 2027-01-04 weekly 2026-12-31 09:30 y 2027-01-04 - Team",  // ends before it starts
             "tulvo-1 2027-01-04 weekly - 09:30 y 2027-01-04 -",                // no text
         }) {
        Series s;
        std::string why;
        EXPECT_FALSE(read_series_line(line, s, why)) << line;
        EXPECT_FALSE(why.empty()) << line;
    }
}

// A line that reads as no series, and a note, are said and kept byte for
// byte when the file is written again; the good line is still read.
TEST_F(RepeatFileTest, ABadLineIsSkippedAndKept) {
    const std::string bad = "tulvo-1 2027-01-04 every-tuesday - 09:30 y 2027-01-04 - Gym";
    const std::string note = "; mended by hand";
    write_data(repeat_file_name, note + "\r\n" + bad + "\r\n" + series_line(team_meeting()) + "\r\n");
    RepeatFile file = read_repeat_file(dir);
    ASSERT_EQ(file.problems.size(), 1u);
    EXPECT_EQ(file.problems[0], "REPEATS.TXT line 2: no such rule: every-tuesday");
    ASSERT_NE(file.find("tulvo-00000000000000aa"), nullptr);

    const RepeatReport report = top_up_repeats(dir, day(20270102));
    ASSERT_EQ(report.result, FileStatus::ok);
    EXPECT_EQ(report.problems, file.problems);
    const std::string written = read_data(repeat_file_name);
    EXPECT_EQ(written.substr(0, note.size() + bad.size() + 4), note + "\r\n" + bad + "\r\n");
    EXPECT_NE(written.find("tulvo-00000000000000aa 2027-01-04 weekly - 09:30 y 2028-01-02 - Team meeting\r\n"),
              std::string::npos)
        << written;
}

// A year ahead of today: the Mondays from the 11th of January 2027 to the
// 27th of December, each in time order among what the sheet holds; the
// day it was made on is left alone; a second top-up the same day writes
// nothing, and one a month later only the month beyond.
// The calendar asks at every start whether there are series at all: for a
// directory that has not changed since it was found to hold none, the
// answer kept in the state directory stands; a series file made since, in
// any spelling, changes the directory and is found.
TEST_F(RepeatFileTest, ADirectoryWithoutSeriesIsKnownSoUntilItChanges) {
    use_state_dir(data_dir + "/state");
    // Each time an hour further back, so that no two settled times agree.
    time_t back = 0;
    const auto settle = [&] {
        back += 3600;
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - back, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, data_dir.c_str(), times, 0), 0);
    };
    settle();
    EXPECT_FALSE(repeat_file_may_exist(dir));
    EXPECT_NE(read_file(data_dir + "/state/" + repeat_file_memo_name).find(" -\n"), std::string::npos);
    EXPECT_FALSE(repeat_file_may_exist(dir));

    write_data("repeats.txt", series_line(team_meeting()) + "\r\n");
    EXPECT_TRUE(repeat_file_may_exist(dir));
    settle();
    EXPECT_TRUE(repeat_file_may_exist(dir));
    EXPECT_GT(top_up_repeats(dir, day(20270102)).written, 0);
    EXPECT_GE(line_with(20270111, "Team meeting"), first_appointment_line);
}

TEST_F(RepeatFileTest, TopUpWritesAYearAheadInTimeOrder) {
    DaySheet busy{};
    ASSERT_EQ(read_day_sheet(dir, day(20270111), busy), DaySheetSource::day_template);
    put_appointment(busy, 9, 0, ' ', "Stand-up");
    put_appointment(busy, 10, 0, ' ', "Review");
    ASSERT_EQ(save_day_sheet(dir, day(20270111), busy), FileStatus::ok);
    add(team_meeting());

    RepeatReport report = top_up_repeats(dir, day(20270102));
    ASSERT_EQ(report.result, FileStatus::ok);
    EXPECT_EQ(report.written, 51);
    EXPECT_TRUE(report.no_room.empty());
    EXPECT_FALSE(data_exists("app01-04.127"));
    EXPECT_EQ(line_with(20271227, "Team meeting"), first_appointment_line + 3);  // the template's 9:30 line
    EXPECT_FALSE(data_exists("app01-03.128"));
    const int stand_up = line_with(20270111, "Stand-up"), meeting = line_with(20270111, "Team meeting");
    EXPECT_LT(stand_up, meeting);
    EXPECT_LT(meeting, line_with(20270111, "Review"));
    EXPECT_EQ(sheet_of(20270118).lines[meeting][9], 'y');
    EXPECT_EQ(stored("tulvo-00000000000000aa").written, 20280102);

    EXPECT_EQ(top_up_repeats(dir, day(20270102)).written, 0);
    // WRITTEN lowered by hand: the days are looked at again, none doubled.
    RepeatFile lowered = read_repeat_file(dir);
    lowered.find("tulvo-00000000000000aa")->written = 20270104;
    ASSERT_EQ(save_repeat_file(dir, lowered), FileStatus::ok);
    EXPECT_EQ(top_up_repeats(dir, day(20270102)).written, 0);
    EXPECT_EQ(stored("tulvo-00000000000000aa").written, 20280102);
    // An edited occurrence is never written over, nor written again.
    DaySheet edited = sheet_of(20270118);
    set_text(edited.lines[meeting], "Team meeting moved");
    ASSERT_EQ(save_day_sheet(dir, day(20270118), edited), FileStatus::ok);
    report = top_up_repeats(dir, day(20270202));
    EXPECT_EQ(report.written, 5);  // 3, 10, 17, 24, 31 January 2028
    EXPECT_EQ(line_with(20270118, "Team meeting"), -1);
    EXPECT_EQ(line_with(20280131, "Team meeting"), meeting);
}

// Full sheets: each day is reported, noted as missed and not tried again.
TEST_F(RepeatFileTest, FullSheetsReportTheirDays) {
    DaySheet full{};
    ASSERT_EQ(read_day_sheet(dir, day(20270111), full), DaySheetSource::day_template);
    for (int i = first_appointment_line; i < day_sheet_lines; ++i)
        put_appointment(full, 8 + (i - first_appointment_line) / 2, 0, ' ', "Busy " + std::to_string(i));
    for (const int key : {20270111, 20270125}) ASSERT_EQ(save_day_sheet(dir, day(key), full), FileStatus::ok);
    Series s = team_meeting();
    s.until = 20270201;
    add(s);

    const RepeatReport report = top_up_repeats(dir, day(20270102));
    ASSERT_EQ(report.result, FileStatus::ok);
    ASSERT_EQ(report.no_room.size(), 2u);
    EXPECT_EQ(report.no_room[0].day, 20270111);
    EXPECT_EQ(report.no_room[1].day, 20270125);
    EXPECT_EQ(report.no_room[0].text, "Team meeting");
    EXPECT_EQ(report.written, 2);  // the 18th and the 1st of February
    EXPECT_EQ(stored(s.uid).missed, (std::vector<int>{20270111, 20270125}));
    EXPECT_TRUE(top_up_repeats(dir, day(20270301)).no_room.empty());

    const std::vector<SeriesDay> days = series_days(dir, stored(s.uid));
    ASSERT_EQ(days.size(), 5u);
    EXPECT_EQ(days[1].state, Occurrence::missed);
    EXPECT_EQ(days[2].state, Occurrence::kept);
}

// Stop from a day: the occurrences on and after it that hold the series
// are cleared (the template's line again), an edited one kept, the earlier
// ones left; the series ends the day before.  Stopped on its first day it
// leaves the file.
TEST_F(RepeatFileTest, StopClearsTheUneditedFromThatDay) {
    Series s = team_meeting();
    s.until = 20270208;
    add(s);
    ASSERT_EQ(top_up_repeats(dir, day(20270102)).written, 5);
    const int meeting = line_with(20270125, "Team meeting");
    DaySheet edited = sheet_of(20270125);
    set_text(edited.lines[meeting], "Team meeting, room 2");
    ASSERT_EQ(save_day_sheet(dir, day(20270125), edited), FileStatus::ok);

    const RepeatReport report = stop_repeat(dir, s.uid, 20270118);
    ASSERT_EQ(report.result, FileStatus::ok);
    EXPECT_EQ(report.cleared, 3);  // the 18th, 1 and 8 February
    EXPECT_EQ(report.kept, 1);
    EXPECT_EQ(line_with(20270111, "Team meeting"), meeting);
    for (const int key : {20270118, 20270201, 20270208}) {
        EXPECT_EQ(line_with(key, "Team meeting"), -1) << key;
        EXPECT_EQ(line_content(sheet_of(key).lines[meeting]), " 9:30 am\xB3 \xB3") << key;
    }
    EXPECT_EQ(line_with(20270125, "Team meeting, room 2"), meeting);
    EXPECT_EQ(stored(s.uid).until, 20270117);
    const std::vector<SeriesDay> days = series_days(dir, stored(s.uid));
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[1].state, Occurrence::kept);
    EXPECT_EQ(top_up_repeats(dir, day(20270301)).written, 0);

    ASSERT_EQ(stop_repeat(dir, s.uid, s.first).result, FileStatus::ok);
    EXPECT_EQ(read_repeat_file(dir).find(s.uid), nullptr);
    EXPECT_EQ(line_with(20270111, "Team meeting"), -1);
}

TEST_F(RepeatFileTest, SeriesDaysTellEditedFromCleared) {
    add(team_meeting());
    ASSERT_EQ(top_up_repeats(dir, day(20270102)).result, FileStatus::ok);
    const int meeting = line_with(20270111, "Team meeting");
    DaySheet sheet = sheet_of(20270111);
    set_text(sheet.lines[meeting], "Planning");
    ASSERT_EQ(save_day_sheet(dir, day(20270111), sheet), FileStatus::ok);
    sheet = sheet_of(20270118);
    std::snprintf(sheet.lines[meeting], sizeof sheet.lines[meeting], " 9:30 am\xB3 \xB3");
    ASSERT_EQ(save_day_sheet(dir, day(20270118), sheet), FileStatus::ok);

    const std::vector<SeriesDay> days = series_days(dir, stored("tulvo-00000000000000aa"));
    ASSERT_EQ(days.size(), 52u);
    EXPECT_EQ(days[1].state, Occurrence::edited);
    EXPECT_EQ(days[2].state, Occurrence::cleared);
    EXPECT_EQ(days[3].state, Occurrence::kept);
}

}  // namespace
}  // namespace tulvo::testing
