/*
 * Checks print_day_sheet, which writes a day sheet double-spaced to a text file in the data
 * directory, reports the outcome on screen rows 23 and 24 and takes one key. The fixture loads a
 * sheet, keeps a copy for comparison and queues that key. The tests then compare the whole file
 * with one built independently, for both character modes and for failures at the open and part-way
 * through writing. The last test covers the file name alone.
 */
#include "store/day_print.h"

#include <cstring>
#include <filesystem>

#include "daysheet/day_sheet_editor.h"
#include "daysheet/day_sheet_screen.h"
#include "daysheet/day_sheet_support.h"
#include "screen/colours.h"
#include "screen/text_screen.h"

namespace tulvo::testing {
namespace {

// The sheet of 15 June 1990 from the shipped template, with one appointment
// that carries box characters of its own.
class DayPrint : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        use_colours();
        write_data("MODEL.APT", shipped_template());
        ASSERT_EQ(load_day_sheet(dir, june_15_1990(), sheet, true), 0);
        // Column 9 is the alarm flag. The 14 bytes are copied without a terminator, so the
        // template's padding behind them remains.
        std::memcpy(sheet.lines[6] + 9, "Y\xB3 Dentist \xDA\xC4\xBF", 14);
        std::memcpy(&before, &sheet, sizeof sheet);
        std::strcpy(sheet.lines[0], "stale header");
        con.push_char('k');
    }
    void expect_sheet_kept() {
        for (int i = 1; i < 25; ++i) EXPECT_STREQ(sheet.lines[i], before.lines[i]) << "line " << i;
    }
    DaySheet sheet{};
    DaySheet before{};
};

// The 25 sheet lines and the in-between lines, as the test reads the layout.
std::string expected_print(const std::vector<std::string>& lines, const std::string& bar) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i] + "\r\n";
        // The bars of the in-between lines must meet those of the rows around them: columns 5, 8
        // and 10 below the two heading lines, 8 and 10 from the rule downwards. Nothing is drawn
        // below the date.
        if (i == 0)
            out += "\r\n";
        else if (i <= 2)
            out += "     " + bar + "  " + bar + " " + bar + "\r\n";
        else
            out += "        " + bar + " " + bar + "\r\n";
    }
    return out;
}

TEST_F(DayPrint, GraphicsModeWritesTheSheetDoubleSpaced) {
    // The name carries no year, so a print of the same day in another year is replaced.
    write_data("app6-15.prn", "an older year's print\r\n");
    set_attribute(0x4E);
    print_day_sheet(dir, 1, june_15_1990(), sheet);

    const std::string model = shipped_template();
    std::vector<std::string> lines = {"FRIDAY  6-15-90"};
    for (int i = 1; i < 25; ++i) lines.push_back(record(model, i));
    lines[6].replace(9, 14, "Y\xB3 Dentist \xDA\xC4\xBF");
    const std::string printed = read_data("app6-15.prn");
    EXPECT_EQ(printed, expected_print(lines, "\xB3"));
    size_t line_ends = 0;
    for (size_t at = printed.find("\r\n"); at != std::string::npos; at = printed.find("\r\n", at + 2)) ++line_ends;
    // 25 sheet lines, each followed by an in-between line, the last one included.
    EXPECT_EQ(line_ends, 50u);

    EXPECT_STREQ(sheet.lines[0], "FRIDAY  6-15-90");
    expect_sheet_kept();
    EXPECT_EQ(con.text(23, 0, 31), "Print file created: app6-15.prn");
    EXPECT_EQ(con.text(24, 0, 13), "Press any key");
    EXPECT_EQ(con.attr_at(23, 0), 0x4E);
    EXPECT_EQ(con.attr_at(24, 12), 0x4E);
    EXPECT_EQ(con.keys_left(), 0u);
    // Printing does not save the sheet: the day file, whose month has two digits, is not created.
    EXPECT_FALSE(data_exists("app06-15.90"));
}

TEST_F(DayPrint, PlainModeTurnsBoxCharactersIntoAscii) {
    print_day_sheet(dir, 2, june_15_1990(), sheet);

    std::vector<std::string> lines = {
        "FRIDAY  6-15-90",
        pad78(" Time|am|A| Appointment"),
        pad78("     |pm| | (A: y for a quiet alarm, Y for a loud alarm)"),
        "-----+--+-+" + std::string(67, '-'),
    };
    const char* times[] = {" 8:00 am", " 8:30 am", " 9:00 am", " 9:30 am", "10:00 am", "10:30 am", "11:00 am",
                           "11:30 am", "12:00 pm", "12:30 pm", " 1:00 pm", " 1:30 pm", " 2:00 pm", " 2:30 pm",
                           " 3:00 pm", " 3:30 pm", " 4:00 pm", " 4:30 pm", " 5:00 pm", " 5:30 pm", " 6:00 pm"};
    for (const char* t : times) lines.push_back(pad78(std::string(t) + "| |"));
    lines[6].replace(9, 14, "Y| Dentist +-+");
    EXPECT_EQ(read_data("app6-15.prn"), expected_print(lines, "|"));
    // The change to ASCII is made on the way out; the sheet in memory keeps its box characters.
    expect_sheet_kept();
    EXPECT_EQ(con.text(23, 0, 31), "Print file created: app6-15.prn");
}

TEST_F(DayPrint, FileThatCannotBeCreatedIsReported) {
    std::filesystem::create_directory(data_path("app6-15.prn"));
    print_day_sheet(dir, 1, june_15_1990(), sheet);
    EXPECT_EQ(con.text(23, 0, 30), "Unable to write to file       ");
    EXPECT_EQ(con.text(24, 0, 13), "Press any key");
    EXPECT_EQ(con.keys_left(), 0u);
    // The open comes before the header is set, so a refused file leaves the sheet wholly as it
    // was.
    EXPECT_STREQ(sheet.lines[0], "stale header");  // not touched
    EXPECT_EQ(data_files(), (std::vector<std::string>{"MODEL.APT", "app6-15.prn"}));
}

TEST_F(DayPrint, FileThatFailsPartWayIsReportedAndTheOldOneKept) {
    write_data("app6-15.prn", "old print\r\n");
    {
        // The sheet takes more than 1000 bytes, so the open succeeds and the write fails later.
        // The limit's block ends before the checks.
        FileSizeLimit limit(1000);
        print_day_sheet(dir, 1, june_15_1990(), sheet);
    }
    // All 31 columns of the success message are compared, so the blanks show that none of it is
    // left behind the shorter one.
    EXPECT_EQ(con.text(23, 0, 31), "Unable to write to file        ");
    EXPECT_EQ(con.text(24, 0, 13), "Press any key");
    EXPECT_EQ(read_data("app6-15.prn"), "old print\r\n");
    EXPECT_EQ(data_files(), (std::vector<std::string>{"MODEL.APT", "app6-15.prn"}));
    expect_sheet_kept();
}

TEST(DayPrintName, MonthAndDayWithoutYear) {
    char name[32];
    day_print_file_name(cal_date(15, 5, 90, 5), name);
    EXPECT_STREQ(name, "app6-15.prn");
    // Neither month nor day is padded, and the year, 105 for 2005, leaves no trace in the name.
    day_print_file_name(cal_date(5, 0, 105, 3), name);
    EXPECT_STREQ(name, "app1-5.prn");
    day_print_file_name(cal_date(31, 11, 99, 5), name);
    EXPECT_STREQ(name, "app12-31.prn");
}

}  // namespace
}  // namespace tulvo::testing
