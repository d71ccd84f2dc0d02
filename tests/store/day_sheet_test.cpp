#include "store/day_sheet.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "calendar/appointment_time.h"
#include "daysheet/day_sheet_screen.h"
#include "daysheet/day_sheet_support.h"
#include "screen/colours.h"
#include "screen/text_screen.h"
#include "store/day_sheet.h"

namespace tulvo::testing {
namespace {

const std::string key_bar = "F1 HELP  F3 SAVE  F4 PRINT  F9 REG";

// The attribute map of a screen drawn in one attribute throughout.
std::string one_attribute_map() {
    std::string map;
    for (int r = 0; r < 25; ++r) map += (r ? "\n" : "") + std::string(80, 'a');
    return map;
}

class DaySheetFile : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        use_colours();
    }
    std::string screen_line(int row) const { return con.row_text(row).substr(0, 78); }
    DaySheet sheet{};
};

TEST(DaySheetTemplate, ShippedTemplateKeepsTheColumnLayout) {
    const std::string file = shipped_template();
    // 25 records of 78 characters and CR LF make 2000 bytes, and the Ctrl-Z is the last one.
    ASSERT_EQ(file.size(), 2001u);
    EXPECT_EQ(file.back(), '\x1A');
    const char bar = '\xB3';
    // Below any time of day, so a first line of 12:00 am, which is minute 0, would still count as
    // later.
    int previous = -1;
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        ASSERT_EQ(file.substr(static_cast<size_t>(i) * 80 + 78, 2), "\r\n");
        const std::string line = record(file, i);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        if (i == 1 || i == 2) {
            EXPECT_EQ(line[5], bar);
            EXPECT_EQ(line[8], bar);
            EXPECT_EQ(line[10], bar);
        }
        if (i == 3) {
            for (int col : {8, 10}) EXPECT_NE(std::string("\xB3\xC5\xC2\xB4\xC3").find(line[col]), std::string::npos);
        }
        if (i >= 4) {
            EXPECT_EQ(line[8], bar);
            EXPECT_EQ(line[9], ' ');
            EXPECT_EQ(line[10], bar);
            AppointmentTime t;
            ASSERT_TRUE(parse_appointment_time(line.c_str(), t));
            ASSERT_TRUE(t.am_pm == 'a' || t.am_pm == 'p');
            EXPECT_EQ(line.substr(5, 3), std::string(" ") + t.am_pm + "m");
            EXPECT_TRUE(t.hour >= 1 && t.hour <= 12 && t.minute >= 0 && t.minute <= 59);
            // hour % 12 turns 12 into 0 before the half day is added: 12:30 pm is (0 + 12) * 60 +
            // 30 = 750, 1:00 pm is 780, and 12:00 am is 0.
            int minutes = (t.hour % 12 + (t.am_pm == 'p' ? 12 : 0)) * 60 + t.minute;
            EXPECT_GT(minutes, previous) << "times run from morning to evening";
            previous = minutes;
        }
    }
}

TEST_F(DaySheetFile, ShippedTemplateIsInTheFormThatSavingWrites) {
    const std::string model = shipped_template();
    write_data("MODEL.APT", model);
    ASSERT_EQ(load_day_sheet(dir, june_15_1990(), sheet, true), 0);
    ASSERT_EQ(save_day_sheet(dir, june_15_1990(), sheet), FileStatus::ok);
    const std::string saved = read_data("app06-15.90");
    EXPECT_EQ(record(saved, 0), pad78("FRIDAY  6-15-90"));
    // Only record 0 may differ, as the load puts the date there. Everything from byte 80 on, the
    // Ctrl-Z included, must come back byte for byte, so the template needs its trailing blanks.
    EXPECT_EQ(saved.substr(80), model.substr(80));
}

TEST_F(DaySheetFile, DayWithoutFileShowsTheTemplateUnderItsHeader) {
    const std::string model = shipped_template();
    write_data("MODEL.APT", model);
    ASSERT_EQ(load_day_sheet(dir, june_15_1990(), sheet, true), 0);
    EXPECT_EQ(con.text(0, 0, 20), "FRIDAY  6-15-90     ");
    EXPECT_EQ(con.text(0, 20, 60), key_bar + std::string(26, ' '));
    for (int row = 1; row < 25; ++row) {
        EXPECT_EQ(screen_line(row), record(model, row)) << "row " << row;
        EXPECT_EQ(sheet.lines[row], record(model, row));
    }
    EXPECT_STREQ(sheet.lines[0], "FRIDAY  6-15-90");
    EXPECT_EQ(con.attr_map(), one_attribute_map());
    EXPECT_EQ(con.attr_at(0, 0), colours.attr_normal);
}

TEST_F(DaySheetFile, DayFileComesBeforeTheTemplate) {
    write_data("MODEL.APT", shipped_template());
    write_data("app06-15.90", dos_file({"old header", "h1", "h2", "h3", " 9:00 am|y| Dentist"}));
    ASSERT_EQ(load_day_sheet(dir, june_15_1990(), sheet, true), 0);
    EXPECT_STREQ(sheet.lines[0], "FRIDAY  6-15-90");
    EXPECT_EQ(screen_line(4), pad78(" 9:00 am|y| Dentist"));
    EXPECT_STREQ(sheet.lines[5], "");
}

TEST_F(DaySheetFile, NeitherFileLeavesTheSheetAndAClearedScreen) {
    std::strcpy(sheet.lines[4], "kept");
    // A character and an attribute put on the screen beforehand, so that the blank rows below
    // prove a clearing and not an untouched screen.
    con.store(3, 3, 'x', 0x4E);
    EXPECT_EQ(load_day_sheet(dir, june_15_1990(), sheet, true), 1);
    EXPECT_STREQ(sheet.lines[4], "kept");
    for (int row = 0; row < 25; ++row) EXPECT_EQ(con.row_text(row), std::string(80, ' '));
    EXPECT_EQ(con.attr_at(3, 3), colours.attr_normal);
    EXPECT_EQ(text_attribute, colours.attr_normal);
}

struct LineCase {
    const char* name;
    std::string file;
    std::vector<std::string> expected;  // sheet lines 1-24
};

std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

std::vector<LineCase> line_cases() {
    std::vector<LineCase> cases;
    {
        std::vector<std::string> file = numbered(0, 9);
        std::vector<std::string> expected = numbered(1, 9);
        expected.resize(24, "");
        cases.push_back({"short", dos_file(file, false), expected});
    }
    {
        std::vector<std::string> file = numbered(0, 24);
        std::string long_line;
        for (int k = 0; k < 100; ++k) long_line.push_back(static_cast<char>('A' + k % 26));
        file[1] = long_line;
        std::vector<std::string> expected = {long_line.substr(0, 78), long_line.substr(79)};
        for (int i = 2; i <= 23; ++i) expected.push_back("line " + std::to_string(i));
        cases.push_back({"over_long", dos_file(file, false), expected});
    }
    {
        std::vector<std::string> file = numbered(0, 24);
        file[2] = "";
        file[3] = "";
        std::vector<std::string> expected = numbered(1, 24);
        expected[1] = "";
        expected[2] = "";
        cases.push_back({"empty_lines", dos_file(file, false), expected});
    }
    {
        std::string file = "head\nh1\nh2\n";
        std::vector<std::string> expected = {"h1", "h2"};
        expected.resize(24, "");
        cases.push_back({"lf_without_ctrl_z", file, expected});
    }
    {
        std::string file = dos_file({"head", "h1"}, false) + "after the end\r\n";
        std::vector<std::string> expected = {"h1"};
        expected.resize(24, "");
        cases.push_back({"nothing_after_ctrl_z", file, expected});
    }
    {
        // The length 16 is needed: without it the string would end at the first NUL, after 9:00.
        // Each NUL becomes one blank, so the columns behind it stay put.
        std::string file = dos_file({"head", std::string("9:00\0am\0\0Dentist", 16)}, false);
        std::vector<std::string> expected = {"9:00 am  Dentist"};
        expected.resize(24, "");
        cases.push_back({"nul_bytes_read_as_spaces", file, expected});
    }
    return cases;
}

class DaySheetLines : public DaySheetFile, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DaySheetLines, FileLinesLandInTheSheet) {
    write_data("app06-15.90", GetParam().file);
    ASSERT_EQ(load_day_sheet(dir, june_15_1990(), sheet, true), 0);
    EXPECT_STREQ(sheet.lines[0], "FRIDAY  6-15-90");
    for (int i = 1; i < 25; ++i) {
        EXPECT_EQ(sheet.lines[i], GetParam().expected[static_cast<size_t>(i - 1)]) << "line " << i;
        EXPECT_EQ(screen_line(i), pad78(GetParam().expected[static_cast<size_t>(i - 1)])) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DaySheetLines, ::testing::ValuesIn(line_cases()),
                         [](const auto& param) { return std::string(param.param.name); });

struct NameCase {
    CalDate date;
    const char* header;
    const char* file_name;
};

TEST(DaySheetNames, HeaderAndFileNameFollowTheDate) {
    // The month counts from 0 and the year from 1900, so 5 and 90 mean June 1990 and 105 is
    // written out in full. The header pads month and day with a blank, the file name with a zero:
    // 3- 1-105 but app03-01.105.
    const NameCase cases[] = {
        {cal_date(15, 5, 90, 5), "FRIDAY  6-15-90", "app06-15.90"},
        {cal_date(1, 2, 105, 2), "TUESDAY  3- 1-105", "app03-01.105"},
        {cal_date(5, 0, 100, 3), "WEDNESDAY  1- 5-100", "app01-05.100"},
        {cal_date(31, 11, 99, 5), "FRIDAY 12-31-99", "app12-31.99"},
        {cal_date(9, 8, 103, 2), "TUESDAY  9- 9-103", "app09-09.103"},
    };
    for (const auto& c : cases) {
        char header[79];
        char name[32];
        day_sheet_header(c.date, header);
        appointment_file_name(c.date, name);
        EXPECT_STREQ(header, c.header);
        EXPECT_STREQ(name, c.file_name);
    }
}

TEST_F(DaySheetFile, SaveWritesEveryLineAt78CharactersAndCtrlZ) {
    day_sheet_header(june_15_1990(), sheet.lines[0]);
    std::strcpy(sheet.lines[1], "heading");
    std::memset(sheet.lines[4], 'x', 78);
    sheet.lines[4][78] = '\0';
    std::strcpy(sheet.lines[5], " 9:30 am\xB3y\xB3 trailing  ");
    ASSERT_EQ(save_day_sheet(dir, june_15_1990(), sheet), FileStatus::ok);

    std::vector<std::string> expected(25, "");
    expected[0] = "FRIDAY  6-15-90";
    expected[1] = "heading";
    expected[4] = std::string(78, 'x');
    expected[5] = " 9:30 am\xB3y\xB3 trailing  ";
    const std::string saved = read_data("app06-15.90");
    EXPECT_EQ(saved.size(), 2001u);
    EXPECT_EQ(saved, dos_file(expected));

    DaySheet again{};
    ASSERT_EQ(load_day_sheet(dir, june_15_1990(), again, true), 0);
    for (int i = 1; i < 25; ++i) EXPECT_EQ(again.lines[i], pad78(expected[static_cast<size_t>(i)])) << i;
}

TEST_F(DaySheetFile, SaveThatCannotOpenReportsFailureAndWritesNothing) {
    // A directory under the file's name stands in the way of the save whatever rights the test
    // runs with.
    std::filesystem::create_directory(data_path("app06-15.90"));
    EXPECT_EQ(save_day_sheet(dir, june_15_1990(), sheet), FileStatus::failed);
    EXPECT_TRUE(std::filesystem::is_directory(data_path("app06-15.90")));
    EXPECT_EQ(data_files().size(), 1u);
}

TEST_F(DaySheetFile, SaveThatFailsPartWayKeepsTheOldFile) {
    const std::string old = dos_file({"old", "kept"});
    write_data("app06-15.90", old);
    std::strcpy(sheet.lines[1], "new");
    bool saved;
    {
        // A whole sheet takes 2001 bytes, so the write breaks off part way. The block ends the
        // limit before the checks, and the result is carried out in a bool.
        FileSizeLimit limit(1000);
        saved = save_day_sheet(dir, june_15_1990(), sheet) == FileStatus::ok;
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_data("app06-15.90"), old);
    EXPECT_EQ(data_files(), std::vector<std::string>{"app06-15.90"});
}

TEST_F(DaySheetFile, RedrawShowsTheSheetInMemoryAndReadsNoFile) {
    write_data("MODEL.APT", shipped_template());
    ASSERT_EQ(load_day_sheet(dir, june_15_1990(), sheet, true), 0);
    std::strcpy(sheet.lines[6], "edited");
    std::strcpy(sheet.lines[0], "stale");
    std::filesystem::remove(data_path("MODEL.APT"));
    ASSERT_EQ(load_day_sheet(dir, cal_date(16, 5, 90, 6), sheet, false), 0);
    EXPECT_EQ(screen_line(6), pad78("edited"));
    EXPECT_EQ(con.text(0, 0, 20), "SATURDAY  6-16-90   ");
    EXPECT_EQ(con.text(0, 20, 34), key_bar);
    EXPECT_TRUE(data_files().empty());
}

}  // namespace
}  // namespace tulvo::testing
