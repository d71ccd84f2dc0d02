/*
 * Checks how stored calendar data is turned into dates, note text and appointments, first with
 * pure functions and then through DataReader on real files. The first three tests build their
 * input in memory: a date, a month grid or a day sheet. The DataReading tests write files into the
 * fixture's data directory, make a reader on it, then ask for a month, a day sheet or a listing.
 * The reader adds up what it could not read in failures(), which keeps its count across calls, so
 * each test checks the total last.
 */
#include "store/data_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daysheet/day_sheet_support.h"
#include "store/month_file.h"

namespace tulvo::testing {
namespace {

// CalDate counts as struct tm does: years from 1900, months from 0, Sunday as weekday 0. The text
// has the year and month in everyday numbers, so "1990-06-15/5" is a Friday in June.
std::string ymd(const CalDate& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d/%d", d.tm_year + 1900, d.tm_mon + 1, d.tm_mday, d.tm_wday);
    return text;
}

// make_date takes the month as 1 to 12, while day_of further down takes it from 0: day_of(1990, 5,
// 1) is 1 June.
TEST(DayDates, WeekdaysAcrossMonthsAndYears) {
    CalDate d;
    ASSERT_TRUE(make_date(1990, 6, 15, d));
    EXPECT_EQ(ymd(d), "1990-06-15/5");
    // 15 June is day 166 of 1990, so 199 days on is the last day of that year and 166 days back is
    // the last day of 1989.
    const struct {
        int days;
        const char* expected;
    } steps[] = {{0, "1990-06-15/5"},
                 {16, "1990-07-01/0"},
                 {199, "1990-12-31/1"},
                 {200, "1991-01-01/2"},
                 {-166, "1989-12-31/0"}};
    // Every step counts from the same 15 June, so add_days has to leave its argument unchanged.
    for (const auto& s : steps) EXPECT_EQ(ymd(add_days(d, s.days)), s.expected) << s.days;
    EXPECT_TRUE(make_date(1992, 2, 29, d));
    EXPECT_FALSE(make_date(1990, 2, 29, d));
    // 1900 divides by 4 but is a century year not divisible by 400, hence no 29 February. The last
    // day of 1899 is a real date and is refused all the same.
    EXPECT_FALSE(make_date(1900, 2, 29, d));
    EXPECT_FALSE(make_date(1990, 4, 31, d));
    EXPECT_FALSE(make_date(1899, 12, 31, d));
    EXPECT_FALSE(make_date(1990, 13, 1, d));
}

TEST(DayNotes, LinesJoinAsTheyWereTyped) {
    // A line that fills all ten columns runs straight into the next; a shorter one gets a single
    // space. A hyphen at the end of a line goes, and the parts join, when a letter stands before
    // it and a small letter follows, accented ones included; a capital, a digit or a lone hyphen
    // keeps it. Blank lines between do not matter.
    const struct {
        const char* name;
        std::string lines[3];  // columns 1-10 of note lines 1-3
        std::string text;
    } cases[] = {
        {"empty", {"", "", ""}, ""},
        {"one_line", {"Lunch", "", ""}, "Lunch"},
        {"ended_early_then_more", {"Caf\x82 with", "Zo\x89", ""}, "Caf\x82 with Zo\x89"},
        {"full_line_runs_on", {"Independen", "ce Day", ""}, "Independence Day"},
        {"full_line_then_a_space", {"Meeting at", " 10", ""}, "Meeting at 10"},
        {"blank_line_between", {"Gym", "", "Call mum"}, "Gym Call mum"},
        {"spaces_around_go", {"  indented", "  ", " last  "}, "indented last"},
        {"box_drawing_kept", {"\xC9\xCD\xCD\xBB", "", ""}, "\xC9\xCD\xCD\xBB"},
        {"all_three_full", {"abcdefghij", "klmnopqrst", "uvwxyz0123"}, "abcdefghijklmnopqrstuvwxyz0123"},
        // A word split with a hyphen, as spec.day labels are: one word.
        {"hyphen_split", {"Independ-", "ence Day", ""}, "Independence Day"},
        {"hyphen_split_padded", {"Thanks-   ", "giving", ""}, "Thanksgiving"},
        {"hyphen_split_accented", {"Gr\x81\xE1-", "\x84mter", ""}, "Gr\x81\xE1\x84mter"},
        {"hyphen_then_a_capital", {"Jean-", "Paul", ""}, "Jean- Paul"},
        {"hyphen_after_a_digit", {"10-", "12 am", ""}, "10- 12 am"},
        {"hyphen_alone", {"-", "two", ""}, "- two"},
        {"hyphen_over_a_blank_line", {"Independ-", "", "ence Day"}, "Independence Day"},
    };
    for (const auto& c : cases) {
        // A fresh grid for each case keeps text of the case before from showing through.
        MonthGrid grid;
        build_month_grid(day_of(1990, 5, 1), grid);  // June 1990: the 15th is cell 19
        for (int j = 0; j < 3; ++j) std::memcpy(grid.cells[19].lines[j + 1] + 1, c.lines[j].data(), c.lines[j].size());
        EXPECT_EQ(day_note_text(grid, 15), c.text) << c.name;
        EXPECT_EQ(day_note_text(grid, 16), "") << c.name;
        EXPECT_EQ(day_note_text(grid, 31), "") << c.name << ": June has no 31st";
    }
}

TEST(DayAppointments, LinesWithTextAfterTheAlarmColumn) {
    DaySheet sheet{};
    // The literal is split because a hex escape takes in every hex digit after it: the "a" of "am"
    // and the "A" would become part of the number.
    std::strcpy(sheet.lines[1],
                "Time\xB3"
                "am\xB3"
                "A\xB3 Appointment");  // a heading: never an appointment
    std::strcpy(sheet.lines[4], " 8:00 am\xB3 \xB3");
    std::strcpy(sheet.lines[5], " 8:30 am\xB3y\xB3  Dentist  ");
    std::strcpy(sheet.lines[6], " 9:00 am\xB3 \xB3       ");
    std::strcpy(sheet.lines[7], "10:00 am\xB3Y\xB3x");
    std::strcpy(sheet.lines[8], "xx:yy");
    std::strcpy(sheet.lines[24], " 6:00 pm\xB3n\xB3Gym");
    const std::vector<SheetAppointment> found = sheet_appointments(sheet);
    ASSERT_EQ(found.size(), 3u);
    const struct {
        int line;
        const char* time;
        char flag;
        const char* text;
    } expected[] = {{5, " 8:30 am", 'y', "Dentist"}, {7, "10:00 am", 'Y', "x"}, {24, " 6:00 pm", 'n', "Gym"}};
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].line, expected[i].line);
        EXPECT_EQ(found[i].time, expected[i].time);
        EXPECT_EQ(found[i].flag, expected[i].flag);
        EXPECT_EQ(found[i].text, expected[i].text);
    }
    // The row has five characters, so its time is filled up with three spaces to the full eight.
    EXPECT_EQ(sheet_appointment(sheet, 8).time, "xx:yy   ");
}

class DataReading : public ScreenTest {};

TEST_F(DataReading, MonthFromItsFileOrWithItsSpecialDays) {
    // Months in spec.day count from 0 too: "5 15" is 15 June and "6 4" is 4 July.
    write_data("spec.day", "0 5 15 0 0 Label\r\n0 6 4 0 0 Fourth\r\n");
    MonthGrid june;
    build_month_grid(day_of(1990, 5, 1), june);
    std::memcpy(june.cells[19].lines[1] + 1, "Saved", 5);
    ASSERT_EQ(save_calendar(dir, day_of(1990, 5, 1), june), FileStatus::ok);
    DataReader reader(dir);
    const MonthGrid* grid = reader.month(day_of(1990, 5, 15), true);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(day_note_text(*grid, 15), "Saved") << "a month with a file: its notes only";
    grid = reader.month(day_of(1990, 6, 4), true);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(day_note_text(*grid, 4), "Fourth") << "a month without a file: as the month screen shows it";
    // With false as the second argument, a month that has no file gives null instead of a grid
    // made from the special days. A missing file is no failure, so the count stays 0.
    EXPECT_EQ(reader.month(day_of(1990, 6, 4), false), nullptr);
    EXPECT_EQ(reader.failures(), 0);
}

TEST_F(DataReading, FilesThatCannotBeReadAreCountedAndSkipped) {
    // A directory and a pipe stand where the month file and the day sheet should be. Both names
    // exist, so this is not the case of a missing file: the month must not fall back to special
    // days, and each adds one to failures().
    ASSERT_EQ(::mkdir(data_path("CAL6.90").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(data_path("APP06-15.90").c_str(), 0644), 0);
    write_data("spec.day", "0 5 15 0 0 Label\r\n");
    DataReader reader(dir);
    EXPECT_EQ(reader.month(day_of(1990, 5, 15), true), nullptr) << "no special days in place of the notes";
    DaySheet sheet;
    EXPECT_FALSE(reader.day_sheet(day_of(1990, 5, 15), sheet));
    EXPECT_EQ(reader.failures(), 2);
}

TEST_F(DataReading, OnlyTheDaysOwnSheetNeverTheTemplate) {
    write_data("MODEL.APT", dos_file({"", "", "", "", "11:00 am\xB3Y\xB3 From the template"}));
    write_data("app06-16.90", dos_file({"", "", "", "", " 8:00 am\xB3y\xB3 Own"}));
    DataReader reader(dir);
    DaySheet sheet;
    // The 15th has no sheet of its own, and MODEL.APT must not pass for one, or its 11:00 row
    // would be reported as an appointment of that day.
    EXPECT_FALSE(reader.day_sheet(day_of(1990, 5, 15), sheet));
    ASSERT_TRUE(reader.day_sheet(day_of(1990, 5, 16), sheet));
    ASSERT_EQ(sheet_appointments(sheet).size(), 1u);
    EXPECT_EQ(sheet_appointments(sheet)[0].text, "Own");
    EXPECT_EQ(reader.failures(), 0);
}

TEST_F(DataReading, ListsTheNamesTheCalendarOpensInAnyCase) {
    // The part after the dot is the year less 1900: "100" is 2000 and "05" is 1905. Month files
    // have no leading zero in the month, day files need two digits for month and day, and the date
    // must exist, which rules out 30 February.
    for (const char* name : {"CAL6.90", "cal6.90", "Cal12.90", "cal1.100", "CAL1.0", "APP06-15.90", "app06-15.90",
                             "app01-05.100", "app12-31.05",
                             // never opened by the calendar under these names:
                             "CAL06.90", "CAL13.90", "CAL6.", "CAL6.90.bak", "app6-15.90", "app02-30.90", "app06-15.5",
                             "xCAL6.90", "MODEL.APT", "spec.day"})
        write_data(name, "");
    DataReader reader(dir);
    StoredFiles files;
    ASSERT_TRUE(reader.list(files));
    std::vector<std::string> months, days;
    for (const CalDate& d : files.months) months.push_back(ymd(d));
    for (const CalDate& d : files.days) days.push_back(ymd(d));
    // Dates come out in order, each once, though CAL6.90 and cal6.90 are two files. A month is
    // given as its first day.
    EXPECT_EQ(months, (std::vector<std::string>{"1900-01-01/1", "1990-06-01/5", "1990-12-01/6", "2000-01-01/6"}));
    EXPECT_EQ(days, (std::vector<std::string>{"1905-12-31/0", "1990-06-15/5", "2000-01-05/3"}));
}

// A pipe under the very name the calendar forms is opened without waiting
// for a writer and refused, listed or not; a file gone between the listing
// and its open is reported, and reading goes on.
TEST_F(DataReading, APipeOrAFileGoneSinceTheListingIsSkipped) {
    ASSERT_EQ(::mkfifo(data_path("CAL6.90").c_str(), 0644), 0);
    write_data("app06-15.90", dos_file({"", "", "", "", " 8:00 am\xB3y\xB3 Gone"}));
    write_data("app06-16.90", dos_file({"", "", "", "", " 9:00 am\xB3y\xB3 Kept"}));
    DataReader unlisted(dir);
    EXPECT_EQ(unlisted.month(day_of(1990, 5, 1), false), nullptr);
    EXPECT_EQ(unlisted.failures(), 1);

    DataReader reader(dir);
    StoredFiles files;
    ASSERT_TRUE(reader.list(files));
    ASSERT_EQ(::unlink(data_path("app06-15.90").c_str()), 0);
    EXPECT_EQ(reader.month(day_of(1990, 5, 1), false), nullptr);
    DaySheet sheet;
    EXPECT_FALSE(reader.day_sheet(day_of(1990, 5, 15), sheet));
    ASSERT_TRUE(reader.day_sheet(day_of(1990, 5, 16), sheet));
    EXPECT_EQ(sheet_appointments(sheet)[0].text, "Kept");
    // One for the pipe, one for the sheet removed after list(). A missing sheet that no listing
    // had named is not counted, as the template test shows.
    EXPECT_EQ(reader.failures(), 2);
}

TEST_F(DataReading, ADirectoryThatCannotBeListed) {
    use_data_dir((data_dir + "/missing"));
    DataReader reader(dir);
    StoredFiles files;
    EXPECT_FALSE(reader.list(files));
    EXPECT_EQ(reader.failures(), 1);
}

}  // namespace
}  // namespace tulvo::testing
