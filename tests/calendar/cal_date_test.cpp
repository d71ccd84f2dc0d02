/*
 * Tests February's length under the leap-year rule, the steps to the next and previous month, and
 * the weekday of a month's first day. Dates follow std::tm: months count from 0, years from 1900
 * and weekdays from Sunday as 0. The small tables fix the edge cases by hand, while the long walk
 * compares each step with a weekday worked out by the standard library.
 */
#include "calendar/cal_date.h"

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tulvo {
namespace {

using testing::cal_date;
using testing::day_of;

TEST(DaysInMonth, GregorianRule) {
    struct Case {
        int16_t year;
        // The length of February, as the loop passes month 1.
        int16_t days;
    } cases[] = {{1990, 28}, {1992, 29}, {1900, 28}, {2000, 29}, {2100, 28}, {2400, 29}, {1987, 28}};
    for (const Case& c : cases) EXPECT_EQ(days_in_month(c.year, 1), c.days) << c.year;
    const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int mon = 0; mon < 12; ++mon) EXPECT_EQ(days_in_month(1990, mon), lengths[mon]) << mon;
}

struct Step {
    const char* what;
    CalDate from;
    bool forward;
    int mday, mon, year, wday;
};

TEST(MonthStep, MovesToFirstOrLastDayWithWeekday) {
    const Step steps[] = {
        {"31 Jan 1990 -> 1 Feb", cal_date(31, 0, 90, 3), true, 1, 1, 90, 4},
        {"15 Dec 1999 -> 1 Jan 2000", cal_date(15, 11, 99, 3), true, 1, 0, 100, 6},
        {"1 Mar 2000 -> 29 Feb", cal_date(1, 2, 100, 3), false, 29, 1, 100, 2},
        {"1 Mar 1900 -> 28 Feb", cal_date(1, 2, 0, 4), false, 28, 1, 0, 3},
        {"10 Jan 1991 -> 31 Dec 1990", cal_date(10, 0, 91, 4), false, 31, 11, 90, 1},
        {"Sunday 1 Jul 1990 -> Saturday 30 Jun", cal_date(1, 6, 90, 0), false, 30, 5, 90, 6},
    };
    for (const Step& s : steps) {
        CalDate d = s.from;
        // Hour and day of year get marks that a month step must carry through untouched.
        d.tm_hour = 9;
        d.tm_yday = 123;
        if (s.forward)
            next_month(d);
        else
            prev_month(d);
        EXPECT_EQ(d.tm_mday, s.mday) << s.what;
        EXPECT_EQ(d.tm_mon, s.mon) << s.what;
        EXPECT_EQ(d.tm_year, s.year) << s.what;
        EXPECT_EQ(d.tm_wday, s.wday) << s.what;
        EXPECT_EQ(d.tm_hour, 9) << s.what;
        EXPECT_EQ(d.tm_yday, 123) << "other fields are left as they are: " << s.what;
    }
}

// The weekday from the standard library's calendar, not from the month steps.
int true_weekday(const CalDate& d) { return day_of(d.tm_year + 1900, d.tm_mon, d.tm_mday).tm_wday; }

// Each step starts from the weekday the last one left, so one wrong month length would spoil all
// later ones. 2400 months forward and 4800 back end 200 years before 1990.
TEST(MonthStep, WeekdayStaysTrueOverCenturiesBothWays) {
    CalDate d = cal_date(15, 5, 90, 5);  // Friday 15 June 1990
    for (int i = 0; i < 2400; ++i) {
        next_month(d);
        ASSERT_EQ(d.tm_wday, true_weekday(d)) << i;
    }
    for (int i = 0; i < 4800; ++i) {
        prev_month(d);
        ASSERT_EQ(d.tm_wday, true_weekday(d)) << i;
    }
    EXPECT_EQ(d.tm_year + 1900, 1790);
}

TEST(FirstWeekday, SameFromAnyDayOfTheMonth) {
    EXPECT_EQ(first_weekday(cal_date(1, 1, 90, 4)), 4);
    // 27 days back is 6 weekdays modulo 7, so Saturday (6) becomes Sunday (0).
    EXPECT_EQ(first_weekday(cal_date(28, 1, 87, 6)), 0);  // 28 Feb 1987, a Saturday
    EXPECT_EQ(first_weekday(cal_date(7, 6, 90, 6)), 0);   // 7 July 1990
    // 30 days back is 2 weekdays: Monday (1) minus 2 wraps round to Saturday (6).
    EXPECT_EQ(first_weekday(cal_date(31, 11, 90, 1)), 6);
}

}  // namespace
}  // namespace tulvo
