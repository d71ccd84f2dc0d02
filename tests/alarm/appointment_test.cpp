#include "alarm/appointment.h"

#include <sys/stat.h>

#include <cstring>

#include <gtest/gtest.h>

#include "alarm/alarm_fixture.h"

namespace tulvo {
namespace {

using testing::AlarmDirs;
using Appointment = AlarmDirs;

CalDate june_15_1990() {
    CalDate d;
    d.tm_mday = 15;
    d.tm_mon = 5;
    d.tm_year = 90;
    d.tm_wday = 5;
    return d;
}

void set_line(DaySheet& sheet, int i, const char* text) {
    std::snprintf(sheet.lines[i], sizeof sheet.lines[i], "%s", text);
}

TEST_F(Appointment, TheFirstFlaggedLineAtTheAlarmsTimeOnTheSheetsClock) {
    DaySheet sheet{};
    set_line(sheet, 4, " 9:00 am\xB3y\xB3Too early");
    set_line(sheet, 5, "10:00 am\xB3 \xB3Not flagged");
    set_line(sheet, 6, "10:00 am\xB3Y\xB3  Dentist   ");
    set_line(sheet, 7, "10:00 am\xB3y\xB3Second at ten");
    set_line(sheet, 8, "12:45 am\xB3y\xB3Night bus");
    set_line(sheet, 9, "12:05 pm\xB3y\xB3Lunch");
    set_line(sheet, 10,
             " 1:35 pm\xB3y\xB3"
             "Afternoon");
    set_line(sheet, 11, " 2:15 Pm\xB3y\xB3Upper-case P is the afternoon");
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

TEST_F(Appointment, TheDaysOwnFileIsReadInAnyCase) {
    write_sheet("APP06-15.90", {"10:00 am|Y|Dentist"});
    DaySheet sheet{};
    std::string path, why;
    ASSERT_EQ(read_alarm_sheet(data.string(), june_15_1990(), sheet, path, why), SheetRead::read);
    EXPECT_EQ(alarm_appointment(sheet, alarm_appointment_line(sheet, 10, 0)).text, "Dentist");

    // Without a recorded directory, TULVO names it, as for the calendar.
    ::setenv("TULVO", data.c_str(), 1);
    DaySheet again{};
    ASSERT_EQ(read_alarm_sheet("", june_15_1990(), again, path, why), SheetRead::read);
    EXPECT_EQ(alarm_appointment_line(again, 10, 0), 4);
}

TEST_F(Appointment, WhatCannotBeReadSaysWhy) {
    DaySheet sheet{};
    std::string path, why;
    // The template stands in for a day in the calendar, never for an alarm.
    write_sheet("MODEL.APT", {"10:00 am|Y|From the template"});
    EXPECT_EQ(read_alarm_sheet(data.string(), june_15_1990(), sheet, path, why), SheetRead::no_sheet);

    EXPECT_EQ(read_alarm_sheet((root / "gone").string(), june_15_1990(), sheet, path, why), SheetRead::no_directory);
    EXPECT_EQ(path, (root / "gone").string());

    ASSERT_EQ(::mkfifo((data / "app06-15.90").c_str(), 0600), 0);
    EXPECT_EQ(read_alarm_sheet(data.string(), june_15_1990(), sheet, path, why), SheetRead::unreadable);
    EXPECT_EQ(path, (data / "app06-15.90").string());
    EXPECT_EQ(why, "not a plain file");

    ::setenv("TULVO", std::string(45, 'd').c_str(), 1);  // no room for the name
    EXPECT_EQ(read_alarm_sheet("", june_15_1990(), sheet, path, why), SheetRead::too_long);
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
