#include "calendar/repeat_rule.h"

#include <vector>

#include <gtest/gtest.h>

namespace tulvo {
namespace {

// The days each rule gives from its first day on, over a stretch that
// crosses the edges it must get right: weekends, short months, leap years.
TEST(RepeatRule, DaysOfEachRule) {
    struct Case {
        const char* name;
        Repeat rule;
        int first, until, from, to;
        std::vector<int> days;
    } cases[] = {
        {"daily from the first",
         Repeat::daily,
         20270130,
         0,
         20270101,
         20270202,
         {20270130, 20270131, 20270201, 20270202}},
        // Friday 8 January 2027 to Wednesday the 13th: the weekend left out.
        {"weekdays", Repeat::weekdays, 20270108, 0, 20270108, 20270113, {20270108, 20270111, 20270112, 20270113}},
        {"weekly across a year", Repeat::weekly, 20261228, 0, 20261229, 20270118, {20270104, 20270111, 20270118}},
        {"every 2 weeks", Repeat::fortnightly, 20270104, 0, 20270104, 20270201, {20270104, 20270118, 20270201}},
        // The 31st: only the months that have one.
        {"monthly on the 31st",
         Repeat::monthly,
         20270131,
         0,
         20270101,
         20270831,
         {20270131, 20270331, 20270531, 20270731, 20270831}},
        {"monthly on the 15th", Repeat::monthly, 20271115, 0, 20271116, 20280215, {20271215, 20280115, 20280215}},
        // 29 February: only in leap years (2100 is none).
        {"yearly on 29 February", Repeat::yearly, 20240229, 0, 20240301, 20330301, {20280229, 20320229}},
        {"yearly on 29 February, 2100 no leap year", Repeat::yearly, 20960229, 0, 20960301, 21040301, {21040229}},
        {"until ends it", Repeat::weekly, 20270104, 20270117, 20270101, 20271231, {20270104, 20270111}},
        {"until on an occurrence", Repeat::daily, 20270104, 20270105, 20270104, 20270110, {20270104, 20270105}},
        {"before the first", Repeat::daily, 20270104, 0, 20270101, 20270103, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repeat_days(c.rule, c.first, c.until, c.from, c.to), c.days);
    }
}

TEST(RepeatRule, KeysAndWordsReadBack) {
    const char keys[] = {'d', 'k', 'w', '2', 'm', 'y'};
    for (const char key : keys) {
        const std::optional<Repeat> rule = repeat_of_key(key);
        ASSERT_TRUE(rule) << key;
        EXPECT_EQ(repeat_of_word(repeat_word(*rule)), rule) << key;
    }
    EXPECT_EQ(repeat_of_key('W'), Repeat::weekly);
    EXPECT_FALSE(repeat_of_key('x'));
    EXPECT_FALSE(repeat_of_word("fortnightly"));
}

TEST(RepeatRule, OneYearAhead) {
    EXPECT_EQ(one_year_after(20270102), 20280102);
    EXPECT_EQ(one_year_after(20280229), 20290228);
}

}  // namespace
}  // namespace tulvo
