#include "daysheet/alarm.h"

#include <cstring>
#include <optional>

#include "daysheet/day_sheet_support.h"

namespace tulvo::testing {
namespace {

struct AlarmCase {
    const char* name;
    int now_hour, now_min;
    std::vector<std::string> lines;                    // from line 4 on, '|' for the separator
    // Packed BCD shows the decimal digits in hex: 13:35 is 0x13, 0x35. With nullopt the console
    // must not be called at all.
    std::optional<std::pair<uint8_t, uint8_t>> armed;  // hours and minutes, packed BCD
    std::vector<std::string> headings = {};            // lines 1-3
};

std::vector<std::string> on_last_line(const std::string& line) {
    std::vector<std::string> lines(20, "");
    lines.push_back(line);
    return lines;
}

// Sheet order decides, not the clock: with 11:00 above 10:00, 11:00 is armed. 12:45 am counts as
// hour 0, so at 12:40 it has passed, while at 0:10 it is still to come.
const AlarmCase alarm_cases[] = {
    {"later_loud_flag_wins", 9, 10, {" 9:00 am|y|", " 9:30 am| |", "10:00 am|Y|"}, {{0x10, 0x00}}},
    {"noon_pm_stays_12", 12, 40, {"12:45 pm|y|"}, {{0x12, 0x45}}},
    {"midnight_am_is_0", 12, 40, {"12:45 am|y|"}, std::nullopt},
    {"twelve_am_arms_at_0", 0, 10, {"12:45 am|y|"}, {{0x00, 0x45}}},
    {"pm_adds_12", 9, 10, {" 1:35 pm|y| Dentist"}, {{0x13, 0x35}}},
    {"upper_case_p_is_afternoon", 9, 10, {" 1:35 Pm|y|"}, {{0x13, 0x35}}},
    {"upper_case_pm_is_afternoon", 9, 10, {" 1:35 PM|y|"}, {{0x13, 0x35}}},
    {"hour_past_12_is_not_on_the_sheets_clock", 9, 10, {"17:30  m|y|", "17:45 pm|y|"}, std::nullopt},
    {"current_minute_is_passed", 10, 0, {"10:00 am|y|", "10:01 am|y|"}, {{0x10, 0x01}}},
    {"later_minute_same_hour", 10, 0, {"10:01 am|y|"}, {{0x10, 0x01}}},
    {"blank_time_is_passed", 9, 10, {" 9:00 am|y|", "        |y| no time"}, std::nullopt},
    {"first_qualifying_line_wins", 9, 10, {"11:00 am|y|", "10:00 am|y|"}, {{0x11, 0x00}}},
    {"other_flags_are_no_alarm", 9, 10, {"10:00 am|n|", "10:30 am| |", "11:00 am|x|"}, std::nullopt},
    {"nothing_after_now", 17, 0, {" 8:00 am|y|", " 4:59 pm|Y|"}, std::nullopt},
    {"out_of_range_times_are_passed",
     9,
     10,
     {"99:99 am|y|", "13:00 am|y|", "10:60 am|y|", " 0:30 pm|y|", "-1:30 pm|y|", "11:15 am|y|"},
     {{0x11, 0x15}}},
    {"line_ending_too_early", 9, 10, {"10:00 a", "10:00"}, std::nullopt},
    // Each value has its own columns: text that is not in them arms nothing.
    {"no_space_before_am_is_malformed", 9, 10, {"10:00am|y|"}, std::nullopt},
    {"blank_am_pm_never_arms", 9, 10, {" 9:30   | |yoga", " 9:30   |y| x"}, std::nullopt},
    {"flag_only_from_its_column", 9, 10, {" 9:30 am| |yoga", " 9:45 am|y|"}, {{0x09, 0x45}}},
    {"spaces_before_each_number", 9, 0, {" 9: 5 am|y|"}, {{0x09, 0x05}}},
    {"sign_is_no_digit", 9, 0, {"+9:30 am|y|"}, std::nullopt},
    {"sign_counts_in_the_width", 9, 0, {"+10:30 am|y|"}, std::nullopt},
    {"three_digit_hour_is_malformed", 9, 0, {"100:30 am|y|"}, std::nullopt},
    {"headings_are_not_scanned", 9, 10, {}, std::nullopt, {"10:00 am|y|", "10:00 am|y|", "10:00 am|y|"}},
    {"last_line_counts", 17, 59, on_last_line(" 6:00 pm|Y|"), {{0x18, 0x00}}},
};

class AlarmScheduling : public ScreenTest, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(AlarmScheduling, ArmsTheFirstFlaggedAppointmentAfterNow) {
    const AlarmCase& c = GetParam();
    // Zeroed, so that lines a row does not fill are empty strings.
    DaySheet sheet{};
    for (size_t k = 0; k < c.headings.size(); ++k) std::strcpy(sheet.lines[1 + k], cp437(c.headings[k]).c_str());
    // strcpy checks no length: a row may hold at most 21 lines, each short enough for the sheet's
    // line.
    for (size_t k = 0; k < c.lines.size(); ++k) std::strcpy(sheet.lines[4 + k], cp437(c.lines[k]).c_str());
    std::tm now{};
    now.tm_hour = c.now_hour;
    now.tm_min = c.now_min;
    EXPECT_TRUE(schedule_alarm(now, sheet));
    std::vector<AlarmCall> expected;
    if (c.armed) {
        // Arming takes two calls in this order, the first with zeros and the second with the time.
        expected.push_back({true, 0, 0, 0});
        expected.push_back({false, c.armed->first, c.armed->second, 0x02});
    }
    EXPECT_EQ(con.alarm_calls, expected);
}

TEST_F(ScreenTest, AlarmThatCannotBeSetIsReported) {
    DaySheet sheet{};
    std::strcpy(sheet.lines[4], cp437("10:00 am|y|").c_str());
    std::tm now{};
    now.tm_hour = 9;
    // Stays on for both calls below; the second succeeds because 10:00 has passed by 11:00 and the
    // console is not asked.
    con.alarm_fails = true;
    EXPECT_FALSE(schedule_alarm(now, sheet));
    now.tm_hour = 11;  // nothing left to arm is no failure
    EXPECT_TRUE(schedule_alarm(now, sheet));
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Sheets, AlarmScheduling, ::testing::ValuesIn(alarm_cases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tulvo::testing
