/*
 * Checks the way from an alarm's time back to the appointment that set it. File names give the
 * days that have sheets, a search of one sheet gives a line number, and that number gives the text
 * and the loud flag. The sheets are built in memory or in the fixture's directory, and -1 stands
 * for no line all the way through.
 */
#include "alarm/appointment.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "alarm/alarm_fixture.h"

namespace tulvo {
namespace {

using testing::AlarmDirs;
using Appointment = AlarmDirs;

// snprintf cuts text that is too long for the line and ends it with a zero; passing the text
// through "%s" keeps a percent sign in it harmless.
void set_line(DaySheet& sheet, int i, const char* text) {
    std::snprintf(sheet.lines[i], sizeof sheet.lines[i], "%s", text);
}

// A line has its time in columns 0 to 7, the flag in column 9 and the text from column 11, with
// 0xB3 between them. Both y and Y arm the alarm, but only Y makes it loud. Blanks around the text
// are dropped.
TEST_F(Appointment, TheFirstFlaggedLineAtTheAlarmsTimeOnTheSheetsClock) {
    DaySheet sheet{};
    set_line(sheet, 4, " 9:00 am\xB3y\xB3Too early");
    set_line(sheet, 5, "10:00 am\xB3 \xB3Not flagged");
    set_line(sheet, 6, "10:00 am\xB3Y\xB3  Dentist   ");
    set_line(sheet, 7, "10:00 am\xB3y\xB3Second at ten");
    set_line(sheet, 8, "12:45 am\xB3y\xB3Night bus");
    set_line(sheet, 9, "12:05 pm\xB3y\xB3Lunch");
    // The literal is split because A is a hexadecimal digit: unsplit, the escape \xB3 would
    // swallow it.
    set_line(sheet, 10,
             " 1:35 pm\xB3y\xB3"
             "Afternoon");
    set_line(sheet, 11, " 2:15 Pm\xB3y\xB3Upper-case P is the afternoon");
    // With neither a nor p before the m, the hour is taken as it stands, so 17:30 is found at hour
    // 17.
    set_line(sheet, 13, "17:30  m\xB3Y\xB3Written on the 24-hour clock");
    set_line(sheet, 12, " 3:00 pm\xB3x\xB3Other flag");
    const struct {
        int hour, minute, line;
        bool loud;
        const char* text;
    } cases[] = {
        {10, 0, 6, true, "Dentist"},
        {0, 45, 8, false, "Night bus"},
        {12, 5, 9, false, "Lunch"},
        {13, 35, 10, false, "Afternoon"},
        {14, 15, 11, false, "Upper-case P is the afternoon"},
        {2, 15, -1, false, ""},
        {17, 30, 13, true, "Written on the 24-hour clock"},
        {15, 0, -1, false, ""},
        {12, 45, -1, false, ""},
        {11, 0, -1, false, ""},
    };
    for (const auto& c : cases) {
        const int line = alarm_appointment_line(sheet, c.hour, c.minute);
        EXPECT_EQ(line, c.line) << c.hour << ":" << c.minute;
        const AlarmAppointment a = alarm_appointment(sheet, line);
        EXPECT_EQ(a.found, c.line >= 0);
        EXPECT_EQ(a.loud, c.loud);
        EXPECT_EQ(a.text, c.text);
    }
}

// The suffix is the year less 1900 without padding, so 126 is 2026 and 090 is refused. The date
// must exist: 29 February passes for 100, a leap year, and fails for 90.
TEST_F(Appointment, TheDaysFilesAreFoundByTheirNamesInAnyCase) {
    const struct {
        const char* name;
        int key;  // 0: no day sheet
    } cases[] = {
        {"app06-15.90", 19900615},  {"APP06-15.90", 19900615}, {"app12-31.126", 20261231},
        {"app02-29.100", 20000229}, {"app02-29.90", 0},        {"app13-01.90", 0},
        {"app06-15.090", 0},        {"MODEL.APT", 0},          {"app06-15.9", 0},
        {"app06-15.90~", 0},        {"spec.day", 0},
    };
    for (const auto& c : cases) {
        CalDate date;
        const bool found = appointment_file_day(c.name, date);
        EXPECT_EQ(found ? date_key(date) : 0, c.key) << c.name;
    }
    // The template stands in for a day in the calendar, never for an alarm.
    write_sheet("MODEL.APT", {"10:00 am|Y|From the template"});
    write_sheet("App06-14.90", {});
    write_sheet("app06-15.90", {});
    write_sheet("app07-01.90", {});
    std::vector<SheetFile> found;
    // The key is the first day wanted, itself included, so the sheet of 14 June is left out.
    ASSERT_TRUE(list_day_sheets(data.string(), 19900615, found).ok());
    std::vector<std::string> names;
    names.reserve(found.size());
    for (const SheetFile& f : found) names.push_back(f.name);
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"app06-15.90", "app07-01.90"}));
    EXPECT_EQ(list_day_sheets((root / "gone").string(), 0, found).error(), ENOENT);
}

TEST_F(Appointment, TimesAsTheSheetShowsThem) {
    const struct {
        int hour, minute;
        const char* text;
    } cases[] = {{0, 0, "12:00 am"},  {0, 45, "12:45 am"}, {9, 30, "9:30 am"},
                 {12, 0, "12:00 pm"}, {13, 35, "1:35 pm"}, {23, 59, "11:59 pm"}};
    for (const auto& c : cases) EXPECT_EQ(clock_12(c.hour, c.minute), c.text);
}

}  // namespace
}  // namespace tulvo
