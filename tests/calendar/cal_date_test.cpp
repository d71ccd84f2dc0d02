#include "calendar/cal_date.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tulvo {
namespace {

TEST(SetFebruary, GregorianRule) {
    struct Case { int16_t year; int16_t days; } cases[] = {
        {1990, 28}, {1992, 29}, {1900, 28}, {2000, 29}, {2100, 28}, {2400, 29}, {1987, 28}};
    for (const Case& c : cases) {
        set_february(c.year);
        EXPECT_EQ(days_in_month[1], c.days) << c.year;
    }
}

CalDate make(int mday, int mon, int year_since_1900, int wday) {
    CalDate d;
    d.tm_mday = static_cast<int16_t>(mday);
    d.tm_mon = static_cast<int16_t>(mon);
    d.tm_year = static_cast<int16_t>(year_since_1900);
    d.tm_wday = static_cast<int16_t>(wday);
    return d;
}

struct Step {
    const char* what;
    CalDate from;
    bool forward;
    int mday, mon, year, wday;
};

TEST(MonthStep, MovesToFirstOrLastDayWithWeekday) {
    const Step steps[] = {
        {"31 Jan 1990 -> 1 Feb", make(31, 0, 90, 3), true, 1, 1, 90, 4},
        {"15 Dec 1999 -> 1 Jan 2000", make(15, 11, 99, 3), true, 1, 0, 100, 6},
        {"1 Mar 2000 -> 29 Feb", make(1, 2, 100, 3), false, 29, 1, 100, 2},
        {"1 Mar 1900 -> 28 Feb", make(1, 2, 0, 4), false, 28, 1, 0, 3},
        {"10 Jan 1991 -> 31 Dec 1990", make(10, 0, 91, 4), false, 31, 11, 90, 1},
        {"Sunday 1 Jul 1990 -> Saturday 30 Jun", make(1, 6, 90, 0), false, 30, 5, 90, 6},
    };
    for (const Step& s : steps) {
        CalDate d = s.from;
        d.tm_hour = 9;
        d.tm_yday = 123;
        if (s.forward) next_month(d); else prev_month(d);
        EXPECT_EQ(d.tm_mday, s.mday) << s.what;
        EXPECT_EQ(d.tm_mon, s.mon) << s.what;
        EXPECT_EQ(d.tm_year, s.year) << s.what;
        EXPECT_EQ(d.tm_wday, s.wday) << s.what;
        EXPECT_EQ(d.tm_hour, 9) << s.what;
        EXPECT_EQ(d.tm_yday, 123) << "other fields are left as they are: " << s.what;
    }
}

int true_weekday(int year, int mon, int mday) {
    using namespace std::chrono;
    return static_cast<int>(weekday(sys_days(std::chrono::year(year) / (mon + 1) / mday)).c_encoding());
}

TEST(MonthStep, WeekdayStaysTrueOverCenturiesBothWays) {
    CalDate d = make(15, 5, 90, 5);  // Friday 15 June 1990
    for (int i = 0; i < 2400; ++i) {
        next_month(d);
        ASSERT_EQ(d.tm_wday, true_weekday(d.tm_year + 1900, d.tm_mon, d.tm_mday)) << i;
    }
    for (int i = 0; i < 4800; ++i) {
        prev_month(d);
        ASSERT_EQ(d.tm_wday, true_weekday(d.tm_year + 1900, d.tm_mon, d.tm_mday)) << i;
    }
    EXPECT_EQ(d.tm_year + 1900, 1790);
}

TEST(FirstWeekday, SameFromAnyDayOfTheMonth) {
    EXPECT_EQ(first_weekday(make(1, 1, 90, 4)), 4);
    EXPECT_EQ(first_weekday(make(28, 1, 87, 6)), 0);  // 28 Feb 1987, a Saturday
    EXPECT_EQ(first_weekday(make(7, 6, 90, 6)), 0);   // 7 July 1990
    EXPECT_EQ(first_weekday(make(31, 11, 90, 1)), 6);
}

}  // namespace
}  // namespace tulvo
