#include "store/appointment_days.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "daysheet/day_sheet_support.h"

namespace tulvo::testing {
namespace {

// The shipped template with some lines written over from column 0 (code
// page 437, '|' standing for the column rule), as a saved sheet holds them.
std::string sheet_file(const std::map<int, std::string>& lines) {
    std::string file = shipped_template();
    for (const auto& [i, text] : lines) file.replace(static_cast<size_t>(i) * 80, 78, pad78(cp437(text)));
    return file;
}

DaySheet sheet_of(const std::map<int, std::string>& lines) {
    DaySheet sheet{};
    for (int i = 0; i < day_sheet_lines; ++i) std::snprintf(sheet.lines[i], sizeof sheet.lines[i], "%s", "");
    for (const auto& [i, text] : lines) std::snprintf(sheet.lines[i], sizeof sheet.lines[i], "%s", text.c_str());
    return sheet;
}

// The rule is the agenda's and the export's: a line with text after the
// alarm column.  Checked against sheet_appointments, case by case.
TEST(HasAppointment, IsALineWithTextAfterTheAlarmColumn) {
    const struct Case {
        const char* name;
        std::map<int, std::string> lines;
        bool holds;
    } cases[] = {
        {"empty sheet", {}, false},
        {"the template's times only", {{4, " 8:00 am| |"}, {24, " 6:00 pm| |"}}, false},
        {"a time and a flag", {{4, " 8:00 am|Y|"}}, false},
        {"blanks after the column", {{4, " 8:00 am| |    "}}, false},
        {"text", {{4, " 8:00 am| |Dentist"}}, true},
        {"one character in column 77", {{24, " 6:00 pm| |" + std::string(66, ' ') + "x"}}, true},
        {"no time, text", {{9, "           Call"}}, true},
        {"text in column 10 only", {{4, " 8:00 am| x"}}, false},
        {"text on a heading line", {{1, " Time|am|A| Appointment"}}, false},
        {"a short line", {{12, "1"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> raw;
        for (const auto& [i, text] : c.lines) raw[i] = cp437(text);
        const DaySheet sheet = sheet_of(raw);
        EXPECT_EQ(has_appointment(sheet), c.holds);
        EXPECT_EQ(has_appointment(sheet), !sheet_appointments(sheet).empty());
    }
}

// The marks read a sheet's bytes themselves; they must take from them what
// the calendar's reader takes, file by file.
TEST_F(ScreenTest, SheetBytesReadAsTheCalendarReadsTheFile) {
    const std::string long_line(100, 'L');
    const struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"the template", shipped_template()},
        {"LF line ends", "a\nb\n\n\n0123456789 text\n"},
        {"a lone CR", "one\rtwo\r\nthree\r"},
        {"Ctrl-Z in a line",
         "head\r\n\r\n\r\n\r\n 8:00 am  A\x1A"
         "after the end\r\n"},
        {"a NUL", std::string("x\0y\r\n", 5)},
        {"a line over 78 characters", "h\r\n" + long_line + "\r\n" + long_line + "\r\nlast\r\n"},
        {"a line of exactly 79", "h\r\n" + std::string(79, 'M') + "\r\nnext\r\n"},
        {"no line end at all", std::string(300, 'z')},
        {"empty", ""},
        {"more than 25 lines", std::string(40 * 3, 'k').replace(2, 1, "\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_data("app06-15.90", c.bytes);
        DaySheet want{}, got{};
        OpenedFile file = dir.open("app06-15.90", "rt");
        ASSERT_TRUE(file);
        read_day_sheet_from(*file, june_15_1990(), want);
        read_sheet_bytes(c.bytes.data(), std::min(c.bytes.size(), sheet_bytes_read), got);
        for (int i = 1; i < day_sheet_lines; ++i) EXPECT_STREQ(got.lines[i], want.lines[i]) << "line " << i;
    }
}

class AppointmentDays : public ScreenTest {
protected:
    const CalDate june = june_15_1990();
};

TEST_F(AppointmentDays, MarksTheDaysOfTheMonthWhoseSheetHoldsAnAppointment) {
    write_data("MODEL.APT", sheet_file({{6, " 9:00 am| |In the template"}}));  // never a day's sheet
    write_data("app06-03.90", sheet_file({{4, " 8:00 am| |Dentist"}}));
    write_data("app06-04.90", sheet_file({}));                              // the template's times only
    write_data("app06-05.90", sheet_file({{4, "10:30 am|y|"}}));            // a time and a flag, no text
    write_data("APP06-20.90", sheet_file({{24, " 6:00 pm| |Late"}}));       // a DOS name, in upper case
    write_data("app06-21.90", sheet_file({}));                              // the name the calendar opens...
    write_data("App06-21.90", sheet_file({{4, " 8:00 am| |Shadowed"}}));    // ...and one it does not
    write_data("App06-22.90", sheet_file({{4, " 8:00 am| |Mixed case"}}));  // the only one of its day
    write_data("app06-23.090", sheet_file({{4, " 8:00 am| |Not a name"}}));
    write_data("app06-30.90", std::string("short\r\n\r\n\r\n\r\nx          y\r\n"));  // cut short, read as it is
    write_data("app07-01.90", sheet_file({{4, " 8:00 am| |July"}}));
    write_data("app05-31.90", sheet_file({{4, " 8:00 am| |May"}}));
    write_data("app06-10.91", sheet_file({{4, " 8:00 am| |A year on"}}));
    write_data("CAL6.90", std::string(24 * 79, ' '));
    std::filesystem::create_directory(data_path("app06-25.90"));
    ASSERT_EQ(::mkfifo(data_path("app06-26.90").c_str(), 0644), 0);  // opened, it would wait for ever

    DayMarks want;
    for (int day : {3, 20, 22, 30}) want.set(day);
    EXPECT_EQ(appointment_days(dir, june), want);

    DayMarks july, may;
    july.set(1);
    may.set(31);
    SheetIndex sheets(dir);
    EXPECT_EQ(sheets.marks(testing::cal_date(1, 6, 90, 0)), july);
    EXPECT_EQ(sheets.marks(june), want) << "the same index, another month";
    EXPECT_EQ(appointment_days(dir, testing::cal_date(31, 4, 90, 4)), may);
}

TEST_F(AppointmentDays, NothingIsMarkedWhereNothingCanBeRead) {
    EXPECT_EQ(appointment_days(dir, june), DayMarks{}) << "no sheets";
    use_data_dir(data_dir + "/missing");
    EXPECT_EQ(appointment_days(dir, june), DayMarks{}) << "no directory";

    // The month's file fits the path limit, the sheet's longer name does not.
    const std::string deep = data_dir + "/" + std::string(50 - data_dir.size() - 9, 'd');
    ASSERT_EQ((deep + "/CAL6.90").size(), 50u);
    std::filesystem::create_directory(deep);
    write_file(deep + "/app06-03.90", sheet_file({{4, " 8:00 am| |Dentist"}}));
    use_data_dir(deep);
    EXPECT_EQ(appointment_days(dir, june), DayMarks{});
}

}  // namespace
}  // namespace tulvo::testing
