/*
 * Pins down what the alarm notifier decides, with the present moment passed in so that no real
 * clock matters. A due time and a moment give a step, a saved state gives the moment it is due,
 * and a firing gives the line that tells of it. The step governs the rest: the wording of the
 * line, and whether the alarm rings or is loud, follow from it.
 */
#include "alarm/alarm_rules.h"

#include <gtest/gtest.h>

#include "alarm/alarm_fixture.h"

namespace tulvo {
namespace {

using testing::AlarmDirs;
using AlarmRules = AlarmDirs;

// Both limits are inclusive: the alarm rings as on time up to on_time_seconds late and as missed
// up to 900 seconds late, and at 901 it is told without ringing. Rows one second apart at each
// limit catch a < swapped for <=.
TEST_F(AlarmRules, TheStepDependsOnHowLateItIs) {
    const std::time_t due = at("1990-06-15 10:00:02");
    const struct {
        std::time_t now;
        AlarmStep step;
    } cases[] = {
        {due - 3600, AlarmStep::wait},
        {due - 1, AlarmStep::wait},
        {due, AlarmStep::ring},
        {due + on_time_seconds, AlarmStep::ring},
        {due + on_time_seconds + 1, AlarmStep::ring_missed},
        {due + 15 * 60, AlarmStep::ring_missed},
        {due + 15 * 60 + 1, AlarmStep::tell_missed},
        {due + 86400, AlarmStep::tell_missed},
    };
    for (const auto& c : cases) EXPECT_EQ(alarm_step(due, c.now), c.step) << c.now - due << " s late";
}

// The moment passed in supplies the day only when the state has no date. With armed_on set, a
// moment in 2001 still gives a due time in 1990.
TEST_F(AlarmRules, AnArmingIsDueOnItsDateOrOnTheDayTheFileWasWritten) {
    AlarmState state;
    state.hour = 10;
    state.second = 2;
    state.armed_on = std::chrono::year{1990} / 6 / 15;
    Arming arming;
    ASSERT_TRUE(make_arming(state, at("2001-01-01 00:00:00"), arming));
    EXPECT_EQ(arming.due, at("1990-06-15 10:00:02"));
    EXPECT_EQ(arming.day, std::chrono::year{1990} / 6 / 15);

    AlarmState older;  // a file of the time alone
    older.hour = 13;
    older.minute = 35;
    older.second = 2;
    // 13:35:02 stays on 16 June although 23:59 is already past it; the due time is not moved to
    // the next day.
    ASSERT_TRUE(make_arming(older, at("1990-06-16 23:59:00"), arming));
    EXPECT_EQ(arming.due, at("1990-06-16 13:35:02"));
    EXPECT_EQ(arming.day, std::chrono::year{1990} / 6 / 16);
}

TEST_F(AlarmRules, TheLineSaysTheTimeTheTextAndWhatWasMissed) {
    const struct {
        AlarmStep step;
        int hour, minute;
        bool found, earlier_day;
        const char* text;
        const char* line;
    } cases[] = {
        {AlarmStep::ring, 10, 0, true, false, "Dentist", "10:00 am  Dentist"},
        {AlarmStep::ring, 0, 45, true, false, "Night bus", "12:45 am  Night bus"},
        {AlarmStep::ring, 12, 5, true, false, "Lunch", "12:05 pm  Lunch"},
        {AlarmStep::ring, 13, 35, true, false, "", "1:35 pm"},
        {AlarmStep::ring, 9, 30, false, false, "", "9:30 am  (appointment not found)"},
        {AlarmStep::ring_missed, 10, 0, true, false, "Dentist", "10:00 am  Dentist  (missed, was due at 10:00 am)"},
        {AlarmStep::tell_missed, 10, 0, true, false, "Dentist",
         "10:00 am  Dentist  (missed, was due at 10:00 am; too late to ring)"},
        {AlarmStep::tell_missed, 10, 0, false, true, "",
         "10:00 am  (appointment not found)  (missed, was due at 10:00 am on 1990-06-15; too late to ring)"},
        {AlarmStep::ring, 23, 59, true, false, "Caf\x82 \x10 \x1B[2J", "11:59 pm  Café ► ←[2J"},
    };
    // Control codes have glyphs in code page 437, so the last row's byte 0x1B comes out as an
    // arrow and the terminal never acts on the sequence.
    for (const auto& c : cases) {
        Firing f;
        f.step = c.step;
        f.hour = c.hour;
        f.minute = c.minute;
        f.day = std::chrono::year{1990} / 6 / 15;
        f.earlier_day = c.earlier_day;
        f.appointment.found = c.found;
        f.appointment.text = c.text;
        EXPECT_EQ(firing_line(f, true), c.line);
    }
}

TEST_F(AlarmRules, ATerminalWithoutUnicodeGetsLookAlikes) {
    Firing f;
    f.hour = 10;
    f.appointment.found = true;
    f.appointment.text = "Caf\x82 \xB3 \x10";
    EXPECT_EQ(firing_line(f, false), "10:00 am  Cafe | >");
}

// LC_ALL outranks LC_CTYPE, which outranks LANG, and the one that counts decides alone. Letter
// case, the hyphen and a modifier such as @euro make no difference.
TEST(AlarmLocale, UnicodeWhereTheLocaleThatCountsIsNamedUtf8) {
    struct Case {
        const char *lc_all, *lc_ctype, *lang;
        bool utf8;
    } cases[] = {
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "de_DE.utf8@euro", true},
        {"", "en_GB.Utf-8", "C", true},
        {"C", "en_GB.UTF-8", "en_GB.UTF-8", false},  // LC_ALL first
        {nullptr, nullptr, "de_DE.ISO-8859-1", false},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_locale_name(c.lc_all, c.lc_ctype, c.lang), c.utf8)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
}

TEST_F(AlarmRules, OnlyARingingLoudAlarmIsLoud) {
    Firing f;
    f.appointment.loud = true;
    for (const AlarmStep step : {AlarmStep::ring, AlarmStep::ring_missed}) {
        f.step = step;
        EXPECT_TRUE(f.loud());
        EXPECT_TRUE(f.rings());
    }
    // The appointment's loud flag is still set here; the step alone silences it.
    f.step = AlarmStep::tell_missed;
    EXPECT_FALSE(f.loud());
    EXPECT_FALSE(f.rings());
}

}  // namespace
}  // namespace tulvo
