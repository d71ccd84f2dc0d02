#include "calendar/appointment_time.h"

#include <string>

#include <gtest/gtest.h>

namespace tulvo {
namespace {

// Lines in the sheet's columns: time 0-4, am/pm 6-7, separators 8 and 10,
// flag 9.
TEST(AppointmentTimeRule, OneTableForEveryReader) {
    const struct {
        const char* line;
        int as_written;   // the hour for the agenda, the export, the notifier, --next
        int sheet_clock;  // the hour for the calendar's own alarm
    } cases[] = {
        {" 9:30 am|y|", 9, 9},
        {"12:15 am|y|", 0, 0},
        {" 3:00 pm|y|", 15, 15},
        {"12:05 pm|y|", 12, 12},
        {" 3:00 Pm|Y|", 15, 15},
        {" 3:00 PM|Y|", 15, 15},
        {" 3:00 P |y|", 15, 15},
        {" 3:00 Am| |", 3, 3},
        {"17:30  m|y|", 17, no_time_of_day},   // blank am/pm, 13-23: 24 hours
        {"17:30    |y|", 17, no_time_of_day},  // no am/pm at all
        {"17:30 xm|y|", 17, no_time_of_day},   // wrong letter
        {"23:59 am|y|", 23, no_time_of_day},   // wrong half: the hour decides
        {"13:00 pm|y|", 13, no_time_of_day},
        {" 9:30  m|y|", no_time_of_day, no_time_of_day},  // blank with 1-12: either half
        {"12:00 xm|y|", no_time_of_day, no_time_of_day},
        {"24:00  m|y|", no_time_of_day, no_time_of_day},
        {" 0:30 am|y|", no_time_of_day, no_time_of_day},
        {" 9:60 am|y|", no_time_of_day, no_time_of_day},
        {"99:99 pm|y|", no_time_of_day, no_time_of_day},
        {" 9-30 am|y|", no_time_of_day, no_time_of_day},  // garbage
        {"ab:cd pm|y|", no_time_of_day, no_time_of_day},
        {"  :   am|y|", no_time_of_day, no_time_of_day},
        {"        | |", no_time_of_day, no_time_of_day},
        {" 9:30 am", no_time_of_day, no_time_of_day},  // ends before the flag
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\"");
        AppointmentTime t{};
        EXPECT_EQ(appointment_hour_24(c.line, t), c.as_written);
        EXPECT_EQ(appointment_hour_24(c.line, t, TimeReading::sheet_clock), c.sheet_clock);
        if (c.as_written != no_time_of_day) {
            EXPECT_EQ(t.minute, std::stoi(std::string(c.line + 3, 2)));
            EXPECT_EQ(t.flag, c.line[9]);
        }
    }
}

}  // namespace
}  // namespace tulvo
