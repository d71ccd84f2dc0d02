#include "calendar/cal_date.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tulvo
