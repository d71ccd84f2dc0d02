/*
 * Checks the small month blocks against the standard library's calendar, then drives the year
 * overview with scripted keys and reads back screen, attributes and returned date. The nine blocks
 * stand three by three from row 1, eight rows by 23 columns apiece, so block k starts at row (k /
 * 3) * 8 + 1 and column (k % 3) * 23. Keys are queued before year_overview is called. If the queue
 * ends with Enter, PgDn or Esc the call returns; if it runs dry, KeysExhausted is thrown and the
 * screen stays as last drawn for the checks to read.
 */
#include "overview/year_overview.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/colours.h"
#include "screen/keyboard.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

namespace chrono = std::chrono;
using testing::cal_date;
using testing::day_of;
using testing::ScribbleConsole;
using namespace testing::keys;

// Dates from the standard library's calendar, not from the program's own
// month steps, so the checks below do not lean on what they check.
chrono::year_month_day ymd(int year, int mon, int mday) {
    // Months count from 0 here, as in tm_mon, while chrono counts from 1, hence the + 1.
    return chrono::year{year} / chrono::month{static_cast<unsigned>(mon + 1)} /
           chrono::day{static_cast<unsigned>(mday)};
}

// Asks chrono for the last day, so leap years come from the library: (1900, 1) gives 28 and (2000,
// 1) gives 29.
int month_length(int year, int mon) {
    const auto last = chrono::year{year} / chrono::month{static_cast<unsigned>(mon + 1)} / chrono::last;
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

// Two blanks, a name field of 14, one blank, a year field of 4 and two blanks make 23 characters.
// A year of five characters would widen this line, so such years are tested with literal titles
// instead.
std::string title(const char* month, int year) {
    char line[64];
    std::snprintf(line, sizeof line, "  %-14s %4d  ", month, year);
    return line;
}

// The week lines of a month, from the date of the cell under each day field.
std::string expected_week_line(int year, int mon, int week) {
    // An empty week: a bar, 21 blanks and a bar. Day numbers are written over the blanks, so a
    // week without days of the month stays as it is here.
    std::string line = testing::cp437("|                     |");
    const chrono::sys_days first{ymd(year, mon, 1)};
    // c_encoding counts from Sunday as 0, so lead is the number of empty day fields before the
    // 1st. June 1990 begins on a Friday and has a lead of 5.
    const int lead = static_cast<int>(chrono::weekday{first}.c_encoding());
    for (int j = 1; j <= 7; ++j) {
        // The date under field j of this week, which may lie before or after the month. For June
        // 1990, week 0, field 6 is 0 + 5 - 5 = 0 days from the 1st, so the 1st itself; field 5 is
        // 31 May.
        const chrono::year_month_day at{first + chrono::days{week * 7 + (j - 1) - lead}};
        // Comparing the month without the year is enough: six weeks are 42 days, too few to reach
        // the same month of another year.
        if (at.month() != chrono::month{static_cast<unsigned>(mon + 1)}) continue;
        char field[4];
        // Padded to two characters, so a day below 10 puts a blank in field[0]; the fourth byte of
        // the buffer is spare beyond the terminator.
        std::snprintf(field, sizeof field, "%2u", static_cast<unsigned>(at.day()));
        // Field j takes columns 3j - 1 and 3j, which sets the units digit right under the weekday
        // letter of the heading. Friday, j = 6, uses columns 17 and 18.
        line[3 * static_cast<size_t>(j) - 1] = field[0];
        line[3 * static_cast<size_t>(j)] = field[1];
    }
    return line;
}

// Compares all eight lines of every month in the range, leap and century years included, with
// lines worked out separately.
TEST(BuildMiniMonth, MatchesIndependentCalendarFrom1900To2100) {
    MiniMonth block;  // reused, so nothing of an earlier month may survive
    for (int year = 1900; year <= 2100; ++year) {
        for (int mon = 0; mon < 12; ++mon) {
            // Built from the first and from the last day, since the block must depend on the month
            // alone and not on the day handed in.
            for (int mday : {1, month_length(year, mon)}) {
                // Row 9 and column 46 are the place of block 5; the block must carry them
                // unchanged.
                build_mini_month(day_of(year, mon, mday), 9, 46, block);
                SCOPED_TRACE(std::to_string(year) + "-" + std::to_string(mon + 1) + "-" + std::to_string(mday));
                EXPECT_EQ(block.row, 9);
                EXPECT_EQ(block.col, 46);
                EXPECT_EQ(block.lines[0], title(month_names[mon], year));
                EXPECT_STREQ(block.lines[1], "   S  M  T  W  T  F  S ");
                // All six week lines are compared even when the month needs four or five, so a
                // week left over from the block's earlier contents would show up.
                for (int week = 0; week < 6; ++week)
                    ASSERT_EQ(block.lines[2 + week], expected_week_line(year, mon, week)) << "week " << week;
            }
        }
    }
}

// Literal lines for the shortest month, which fills four, five or no more weeks depending on its
// first weekday; they also guard the helper above against sharing an error with the code.
TEST(BuildMiniMonth, KnownFebruaries) {
    using testing::cp437;
    MiniMonth block;
    for (int mday : {1, 28}) {
        build_mini_month(day_of(1990, 1, mday), 1, 0, block);  // begins on a Thursday
        EXPECT_EQ(block.lines[2], cp437("|              1  2  3|"));
        EXPECT_EQ(block.lines[6], cp437("| 25 26 27 28         |"));
        EXPECT_EQ(block.lines[7], cp437("|                     |"));

        // 28 days from a Sunday fill exactly four weeks, so both of the last two lines must be
        // empty.
        build_mini_month(day_of(1987, 1, mday), 1, 0, block);  // begins on a Sunday
        EXPECT_EQ(block.lines[2], cp437("|  1  2  3  4  5  6  7|"));
        EXPECT_EQ(block.lines[5], cp437("| 22 23 24 25 26 27 28|"));
        EXPECT_EQ(block.lines[6], cp437("|                     |"));
        EXPECT_EQ(block.lines[7], cp437("|                     |"));
    }
    build_mini_month(day_of(2000, 1, 29), 1, 0, block);
    EXPECT_EQ(block.lines[6], cp437("| 27 28 29            |"));
    build_mini_month(day_of(1900, 1, 28), 1, 0, block);
    EXPECT_EQ(std::string(block.lines[6]).find("29"), std::string::npos);
}

// A longer year takes its extra columns from the padding after the name, so the block's width
// holds. The largest case, 32767 + 1900 = 34667, no longer fits a signed 16-bit number, so the sum
// needs a wider type.
TEST(BuildMiniMonth, TitleStaysTwentyThreeCharactersForAnyYear) {
    struct Case {
        int tm_year;
        int mon;
        const char* line;
    } cases[] = {
        {90, 5, "  JUNE           1990  "},     {-1000, 0, "  JANUARY         900  "},
        {-1900, 0, "  JANUARY           0  "},  {-1901, 11, "  DECEMBER         -1  "},
        {8100, 4, "  MAY           10000  "},   {32767, 8, "  SEPTEMBER     34667  "},
        {-32768, 8, "  SEPTEMBER    -30868  "},
    };
    for (const Case& c : cases) {
        MiniMonth block;
        // The weekday is given as 0 whatever the date, because only the title line is read.
        build_mini_month(cal_date(1, c.mon, c.tm_year, 0), 1, 0, block);
        EXPECT_STREQ(block.lines[0], c.line) << c.tm_year;
    }
}

// Screen checks shared by the overview tests. Expected attributes are read from colours, which
// SetUp fills after the base fixture is ready.
class YearOverviewTest : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        use_colours();
    }

    // The block drawn in attr_highlight, -1 for none; every other cell of the
    // nine blocks must be attr_normal.
    int highlighted_block() {
        // A block counts as highlighted when all 8 * 23 = 184 of its cells are lit. A smaller
        // number, or a second lit block, is reported as a failure while the scan goes on. Marked
        // days would break this count, so the tests with appointments use drawn_otherwise.
        int found = -1;
        for (int k = 0; k < 9; ++k) {
            int lit = 0;
            for (int m = 0; m < 8; ++m)
                for (int c = 0; c < 23; ++c)
                    if (con.attr_at((k / 3) * 8 + 1 + m, (k % 3) * 23 + c) == colours.attr_highlight) ++lit;
            if (lit == 8 * 23 && found == -1)
                found = k;
            else if (lit != 0)
                ADD_FAILURE() << "block " << k << " partly highlighted or a second highlight";
        }
        return found;
    }

    // Nine consecutive months from (year, mon) in reading order.
    void expect_months(int year, int mon) {
        for (int k = 0; k < 9; ++k, ++mon) {
            // Carries into the next year: starting from (1989, 11), block 0 is December 1989 and
            // block 1 is January 1990.
            if (mon == 12) mon = 0, ++year;
            MiniMonth block;
            // The expected text comes from build_mini_month, which has its own tests above; what
            // is checked here is which month stands in which place. Row and column are 0 because
            // only the lines are used.
            build_mini_month(day_of(year, mon, 1), 0, 0, block);
            for (int m = 0; m < 8; ++m)
                EXPECT_EQ(con.text((k / 3) * 8 + 1 + m, (k % 3) * 23, 23), block.lines[m])
                    << "block " << k << " line " << m;
        }
    }

    // Row 0 holds only `label` at column 15; columns 69-79 stay blank.
    void expect_frame(const char* label) {
        std::string row0(80, ' ');
        // Replaces as many blanks as the label is long, so the row stays 80 characters and
        // anything left over from a longer label fails the comparison.
        row0.replace(15, std::string(label).size(), label);
        EXPECT_EQ(con.row_text(0), row0);
        for (int r = 0; r < 25; ++r) {
            // Three blocks of 23 columns end at column 68, and this strip is what remains of the
            // row.
            EXPECT_EQ(con.text(r, 69, 11), std::string(11, ' ')) << r;
            for (int c = 69; c < 80; ++c) ASSERT_EQ(con.attr_at(r, c), colours.attr_normal) << r << "," << c;
        }
        for (int c = 0; c < 80; ++c) ASSERT_EQ(con.attr_at(0, c), colours.attr_normal) << c;
    }
};

// February is block 0, so the working month lands in the centre, block 4. The date already reads
// the 30th when the exception arrives: it is set before any key is read.
TEST_F(YearOverviewTest, EntryShowsNineMonthsAroundTheWorkingMonth) {
    CalDate date = day_of(1990, 5, 15);
    EXPECT_THROW(year_overview(dir, date), KeysExhausted);  // highlighted before the first poll
    expect_months(1990, 1);
    EXPECT_EQ(highlighted_block(), 4);
    EXPECT_EQ(con.text(9, 23, 23), "  JUNE           1990  ");
    expect_frame("Quarle Calendar");
    EXPECT_EQ(date.tm_mday, 30);
}

// Keys from the working month June 1990 (blocks February to October),
// ending with Enter or PgDn; the months shown, the highlight and the date
// handed back.
TEST_F(YearOverviewTest, MovesScrollsAndReturnsTheHighlightedMonth) {
    // Row 0 shows this text from entry on, and the key bar below once help or the information
    // screen has been shown.
    constexpr const char* quarle = "Quarle Calendar";
    constexpr const char* key_bar = "F1 HELP  F9 REG";
    // A move past the edge scrolls just far enough to bring the target into a corner block: Down
    // from block 7 aims at December, which becomes block 8, with April as block 0. In these rows a
    // month up to June comes back on its last day and a later one on its first. The key that ends
    // help is used up, so Right there moves nothing, and the information screen takes two keys.
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        int first_year, first_mon;  // block 0
        int lit;
        const char* lit_title;
        int year, mon, mday;  // the date returned
        const char* row0;
    } cases[] = {
        {"enter at once", {enter}, 1990, 1, 4, "  JUNE           1990  ", 1990, 5, 30, quarle},
        {"pgdn at once", {pgdn}, 1990, 1, 4, "  JUNE           1990  ", 1990, 5, 30, quarle},
        {"right", {idle, right, idle, enter}, 1990, 1, 5, "  JULY           1990  ", 1990, 6, 1, quarle},
        {"left", {left, enter}, 1990, 1, 3, "  MAY            1990  ", 1990, 4, 31, quarle},
        {"right then left", {right, left, enter}, 1990, 1, 4, "  JUNE           1990  ", 1990, 5, 30, quarle},
        {"down within", {down, enter}, 1990, 1, 7, "  SEPTEMBER      1990  ", 1990, 8, 1, quarle},
        {"up within", {up, enter}, 1990, 1, 1, "  MARCH          1990  ", 1990, 2, 31, quarle},
        {"right on block 8",
         {right, right, right, right, right, enter},
         1990,
         2,
         8,
         "  NOVEMBER       1990  ",
         1990,
         10,
         1,
         quarle},
        {"down from 7", {down, down, enter}, 1990, 3, 8, "  DECEMBER       1990  ", 1990, 11, 1, quarle},
        {"down three times", {down, down, down, enter}, 1990, 6, 8, "  MARCH          1991  ", 1991, 2, 1, quarle},
        {"up from 2", {up, right, up, enter}, 1990, 0, 0, "  JANUARY        1990  ", 1990, 0, 31, quarle},
        {"up from 1", {up, up, enter}, 1989, 11, 0, "  DECEMBER       1989  ", 1989, 11, 31, quarle},
        {"tab past block 8",
         {tab, tab, tab, tab, tab, enter},
         1990,
         2,
         8,
         "  NOVEMBER       1990  ",
         1990,
         10,
         1,
         quarle},
        {"shift-tab past block 0",
         {shift_tab, shift_tab, shift_tab, shift_tab, shift_tab, enter},
         1990,
         0,
         0,
         "  JANUARY        1990  ",
         1990,
         0,
         31,
         quarle},
        {"left past block 0",
         {left, left, left, left, left, enter},
         1990,
         0,
         0,
         "  JANUARY        1990  ",
         1990,
         0,
         31,
         quarle},
        {"december into january",
         {right, right, right, right, right, right, right, enter},
         1990,
         4,
         8,
         "  JANUARY        1991  ",
         1991,
         0,
         1,
         quarle},
        {"january back into december",
         {left, left, left, left, left, left, enter},
         1989,
         11,
         0,
         "  DECEMBER       1989  ",
         1989,
         11,
         31,
         quarle},
        {"other keys do nothing",
         {chr('H'), chr('P'), chr('M'), chr('I'), f3, f4, pgup, ctrl_right, ctrl_left, idle, enter},
         1990,
         1,
         4,
         "  JUNE           1990  ",
         1990,
         5,
         30,
         quarle},
        {"help ended by Right",
         {f1, idle, idle, right, enter},
         1990,
         1,
         4,
         "  JUNE           1990  ",
         1990,
         5,
         30,
         key_bar},
        {"help ended by Esc", {f1, esc, enter}, 1990, 1, 4, "  JUNE           1990  ", 1990, 5, 30, key_bar},
        {"help ended by F9", {f1, f9, enter}, 1990, 1, 4, "  JUNE           1990  ", 1990, 5, 30, key_bar},
        {"help ended by Enter", {f1, enter, enter}, 1990, 1, 4, "  JUNE           1990  ", 1990, 5, 30, key_bar},
        {"move after help", {f1, chr('x'), right, enter}, 1990, 1, 5, "  JULY           1990  ", 1990, 6, 1, key_bar},
        {"information screen", {f9, chr('a'), f1, enter}, 1990, 1, 4, "  JUNE           1990  ", 1990, 5, 30, key_bar},
        {"scroll after information",
         {f9, chr('a'), chr('b'), up, up, enter},
         1989,
         11,
         0,
         "  DECEMBER       1989  ",
         1989,
         11,
         31,
         key_bar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalDate date = day_of(1990, 5, 15);
        // Fields the overview must hand back untouched. 165 is the day of the year of 15 June, and
        // it is expected to stay so even when another day is returned.
        date.tm_hour = 9, date.tm_min = 10, date.tm_sec = 11, date.tm_yday = 165, date.tm_isdst = 1;
        push(c.keys);
        // Running out of keys here would mean that the last key did not end the overview.
        ASSERT_NO_THROW(year_overview(dir, date));
        // The console is shared by the cases, so a leftover key would be read by the next one.
        EXPECT_EQ(con.keys_left(), 0u);
        expect_months(c.first_year, c.first_mon);
        ASSERT_EQ(highlighted_block(), c.lit);
        EXPECT_EQ(con.text((c.lit / 3) * 8 + 1, (c.lit % 3) * 23, 23), c.lit_title);
        expect_frame(c.row0);

        const CalDate want = day_of(c.year, c.mon, c.mday);
        EXPECT_EQ(date.tm_year, want.tm_year);
        EXPECT_EQ(date.tm_mon, want.tm_mon);
        EXPECT_EQ(date.tm_mday, want.tm_mday);
        EXPECT_EQ(date.tm_wday, want.tm_wday);
        EXPECT_EQ(date.tm_hour, 9);
        EXPECT_EQ(date.tm_min, 10);
        EXPECT_EQ(date.tm_sec, 11);
        EXPECT_EQ(date.tm_yday, 165);
        EXPECT_EQ(date.tm_isdst, 1);
    }
}

// A move within the nine blocks redraws two blocks; a scroll all nine.
TEST_F(YearOverviewTest, RedrawsOnlyWhatAKeyChanges) {
    // Each case overwrites the screen once its keys have been read, so whatever differs from the
    // scribble afterwards was drawn in answer to the last key.
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        std::vector<int> written;  // blocks written after the last key
        int lit;
    } cases[] = {
        {"move", {right}, {4, 5}, 5},
        {"move back", {up}, {1, 4}, 1},
        {"scroll", {right, right, right, right, right}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScribbleConsole scribble;
        set_console(&scribble);
        for (const KeyEvent& k : c.keys) scribble.push_key(k.kind, k.code);
        scribble.scribble_at = static_cast<int>(c.keys.size());
        CalDate date = day_of(1990, 5, 15);
        EXPECT_THROW(year_overview(dir, date), KeysExhausted);
        for (int r = 0; r < 25; ++r) {
            for (int col = 0; col < 80; ++col) {
                // Turns a cell back into its block number, or -1 for row 0 and the right-hand
                // strip. Row 9, column 23 gives (8 / 8) * 3 + 1 = 4.
                const int k = r >= 1 && col < 69 ? ((r - 1) / 8) * 3 + col / 23 : -1;
                const bool written = k >= 0 && std::find(c.written.begin(), c.written.end(), k) != c.written.end();
                const Cell got = scribble.cell(r, col);
                if (!written) {
                    ASSERT_EQ(got, (Cell{'?', 0x99})) << r << "," << col;
                } else {
                    // Month blocks contain no question mark, so one found here is a cell that was
                    // not redrawn.
                    ASSERT_NE(got.ch, '?') << r << "," << col;
                    ASSERT_EQ(got.attr, k == c.lit ? colours.attr_highlight : colours.attr_normal) << r << "," << col;
                }
            }
        }
        // The scribbling console ends with this pass of the loop, so the fixture's own must be
        // current again before that.
        set_console(&con);
    }
}

TEST_F(YearOverviewTest, HelpIsShownUntilAKeyArrives) {
    CalDate date = day_of(1990, 5, 15);
    // The idle polls must not count as a key; the queue then runs dry with help still showing.
    push({right, f1, idle, idle});
    EXPECT_THROW(year_overview(dir, date), KeysExhausted);
    EXPECT_EQ(con.row_text(2).substr(0, 37), "                             Key Help");
    EXPECT_EQ(con.text(10, 0, 30), "    Press any key to continue.");
    // The row that held the title is blank, so help replaces the whole overview and is not drawn
    // over it.
    EXPECT_EQ(con.row_text(0), std::string(80, ' '));
}

// Esc leaves the program: the overview blanks the screen and says so; the
// program's loop ends it (with status 0, tested there).
TEST_F(YearOverviewTest, EscBlanksTheScreenAndLeaves) {
    CalDate date = day_of(1990, 5, 15);
    push({right, esc});
    // False tells the caller to leave; choosing a month or a day returns true. The blank screen is
    // in plain 0x07, not in the attribute from colours.
    EXPECT_FALSE(year_overview(dir, date));
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) ASSERT_EQ(con.cell(r, c), (Cell{' ', 0x07})) << r << "," << c;
}

// Days whose sheets hold an appointment stand in their block's other
// attribute: attr_highlight in a block drawn normal, attr_normal in the
// highlighted one.  The marks go with their months as the overview scrolls.
class YearOverviewMarks : public YearOverviewTest {
protected:
    void SetUp() override {
        YearOverviewTest::SetUp();
        const std::string model = testing::read_file(std::string(TULVO_SOURCE_DIR) + "/data/MODEL.APT");
        std::string with_text = model;
        // Puts seven characters in place of seven, at offset 4 * 80 + 11 = 331, so the sheet keeps
        // its length and the text after it does not shift.
        with_text.replace(4 * 80 + 11, 7, "Dentist");
        write_data("app06-15.90", with_text);
        write_data("app06-16.90", model);  // the template's times only: no appointment
        write_data("app07-04.90", with_text);
        // An upper-case file name, whose day must be marked like the others.
        write_data("APP10-31.90", with_text);
        write_data("app11-01.90", with_text);
    }

    struct Field {
        int row, col;
        bool operator==(const Field&) const = default;
    };
    // Where day `mday` of the month stands when block k shows it.
    static Field field_of(int k, int year, int mon, int mday) {
        // Counts fields from the first Sunday, then adds the two heading lines. For 15 June 1990
        // in block 4: first is 5, 14 + 5 = 19, so i = 4 and j = 6, which gives row 13 and column
        // 40.
        const int first = day_of(year, mon, 1).tm_wday;
        const int i = (mday - 1 + first) / 7 + 2, j = (mday - 1 + first) % 7 + 1;
        return {(k / 3) * 8 + 1 + i, (k % 3) * 23 + 3 * j - 1};
    }
    // The cells of the blocks drawn otherwise than their block, a run of
    // neighbours by its first cell: a day field is one run of two.
    std::vector<Field> drawn_otherwise(int lit) const {
        // Lists fields block by block and row by row, so expected lists must be in that order too.
        std::vector<Field> found;
        for (int k = 0; k < 9; ++k) {
            const uint8_t own = k == lit ? colours.attr_highlight : colours.attr_normal;
            for (int m = 0; m < 8; ++m)
                for (int c = 0; c < 23; ++c) {
                    const int row = (k / 3) * 8 + 1 + m, col = (k % 3) * 23 + c;
                    if (con.attr_at(row, col) == own) continue;
                    // Only the first cell of a run is stored, so the second joins it and a third
                    // would start a new entry. A mark wider than its two digits therefore fails
                    // the comparison.
                    if (found.empty() || !(found.back() == Field{row, col - 1})) found.push_back({row, col});
                }
        }
        return found;
    }
};

TEST_F(YearOverviewMarks, DaysWithAppointmentsStandInTheOtherAttribute) {
    CalDate date = day_of(1990, 5, 15);
    EXPECT_THROW(year_overview(dir, date), KeysExhausted);
    expect_months(1990, 1);
    // 16 June is absent because its sheet holds no text, and 1 November because the blocks end
    // with October.
    const std::vector<Field> at_entry{field_of(4, 1990, 5, 15), field_of(5, 1990, 6, 4), field_of(8, 1990, 9, 31)};
    EXPECT_EQ(drawn_otherwise(4), at_entry);
    EXPECT_EQ(con.attr_at(at_entry[0].row, at_entry[0].col), colours.attr_normal);
    EXPECT_EQ(con.attr_at(at_entry[0].row, at_entry[0].col + 1), colours.attr_normal);
    EXPECT_EQ(con.attr_at(at_entry[1].row, at_entry[1].col), colours.attr_highlight);
    EXPECT_EQ(con.text(at_entry[0].row, at_entry[0].col, 2), "15");

    // One Right: June drawn normal again, July highlighted.
    push({right});
    // The assignment resets the date and passes it on in one step; the call before has already
    // changed it.
    EXPECT_THROW(year_overview(dir, date = day_of(1990, 5, 15)), KeysExhausted);
    // The same list holds although the highlight moved, since a marked day is found by differing
    // from its own block, whichever attribute that block has.
    EXPECT_EQ(drawn_otherwise(5), at_entry);
    EXPECT_EQ(con.attr_at(at_entry[0].row, at_entry[0].col), colours.attr_highlight);
    EXPECT_EQ(con.attr_at(at_entry[1].row, at_entry[1].col), colours.attr_normal);

    // Past block 8: every month one block on, November in.
    push(right, 5);
    // Four moves reach block 8 and the fifth scrolls by one month, so June goes from block 4 to
    // block 3 and 1 November comes into view.
    EXPECT_THROW(year_overview(dir, date = day_of(1990, 5, 15)), KeysExhausted);
    expect_months(1990, 2);
    EXPECT_EQ(drawn_otherwise(8), (std::vector<Field>{field_of(3, 1990, 5, 15), field_of(4, 1990, 6, 4),
                                                      field_of(7, 1990, 9, 31), field_of(8, 1990, 10, 1)}));
}

// Home centres the overview on today (the clock's day) with the date on
// that day; a move afterwards makes it an ordinary choice of a month again.
TEST_F(YearOverviewTest, HomeCentresTheOverviewOnToday) {
    con.now.tm_year = 131, con.now.tm_mon = 1, con.now.tm_mday = 28, con.now.tm_wday = 5;  // Friday 28 February 2031
    // With today in February 2031 the blocks run from October 2030 to June 2031, and these moves
    // stay inside them. After Home the day is chosen relative to today's month: Right gives 1
    // March and Left gives 31 January.
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        int year, mon, mday;
        bool exact;
        int lit;
    } cases[] = {
        {"Home, Enter", {right, right, home, enter}, 2031, 1, 28, true, 4},
        {"Home, help, Enter", {up, home, f1, chr('x'), enter}, 2031, 1, 28, true, 4},
        {"Home, Right, Enter", {home, right, enter}, 2031, 2, 1, false, 5},
        {"Home, Left, PgDn", {home, left, pgdn}, 2031, 0, 31, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalDate date = day_of(1990, 5, 15);
        // Starts as the opposite of what is expected, so the check fails if the overview leaves it
        // unset.
        bool exact = !c.exact;
        push(c.keys);
        EXPECT_TRUE(year_overview(dir, date, &exact));
        expect_months(2030, 9);
        EXPECT_EQ(highlighted_block(), c.lit);
        EXPECT_EQ(date.tm_year + 1900, c.year);
        EXPECT_EQ(date.tm_mon, c.mon);
        EXPECT_EQ(date.tm_mday, c.mday);
        EXPECT_EQ(date.tm_wday, day_of(c.year, c.mon, c.mday).tm_wday);
        EXPECT_EQ(exact, c.exact);
    }
}

TEST_F(YearOverviewTest, F2ReturnsTheDayTyped) {
    // In the last case the backspaces remove the nine characters typed first, and the date typed
    // after them is the one taken.
    struct Case {
        const char* typed;
        int year, mon, mday;
    } cases[] = {
        {"2031-02-28", 2031, 1, 28}, {"", 1990, 5, 15}, {"1899-12-3\b\b\b\b\b\b\b\b\b\b2000-02-29", 2000, 1, 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CalDate date = day_of(1990, 5, 15);
        bool exact = false;
        push({right, f2});
        con.push_text(c.typed);
        push({enter});
        EXPECT_TRUE(year_overview(dir, date, &exact));
        // The Enter that ends the prompt also ends the overview; no second one is needed.
        EXPECT_EQ(con.keys_left(), 0u);
        EXPECT_TRUE(exact);
        const CalDate want = day_of(c.year, c.mon, c.mday);
        EXPECT_EQ(date.tm_year, want.tm_year);
        EXPECT_EQ(date.tm_mon, want.tm_mon);
        EXPECT_EQ(date.tm_mday, want.tm_mday);
        EXPECT_EQ(date.tm_wday, want.tm_wday);
    }
}

// A bad date is said on row 24 until a key; then the overview stands as it
// was, and the month chosen afterwards is the one highlighted.
TEST_F(YearOverviewTest, F2RefusesABadDateAndChangesNothing) {
    // A well-formed date that does not exist and text of the wrong form get different messages,
    // both repeating what was typed.
    struct Case {
        const char* typed;
        const char* message;  // null: Esc at the prompt
    } cases[] = {
        {"2031-02-30", "No such day: 2031-02-30  Press any key"},
        {"x", "Not a date (YYYY-MM-DD): x  Press any key"},
        {"31-02-2031", "Not a date (YYYY-MM-DD): 31-02-2031  Press any key"},
        {"2031-02-2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CalDate date = day_of(1990, 5, 15);
        push({right, f2});
        con.push_text(c.typed);
        if (c.message != nullptr) {
            push({enter});
            // This first run has no key to dismiss the message, so it stops with the message on
            // screen; the second run below adds one and goes on.
            EXPECT_THROW(year_overview(dir, date), KeysExhausted);
            EXPECT_EQ(con.text(24, 0, static_cast<int>(std::strlen(c.message))), c.message);
            date = day_of(1990, 5, 15);
            push({right, f2});
            con.push_text(c.typed);
            // The k is used up by the message and does not reach the overview.
            push({enter, chr('k')});
        } else {
            push({esc});
        }
        bool exact = true;
        push({enter});
        EXPECT_TRUE(year_overview(dir, date, &exact));
        EXPECT_FALSE(exact);
        // Row 24 is also the bottom line of blocks 6 to 8, so this fails if the message or the
        // prompt leaves anything behind there.
        expect_months(1990, 1);
        EXPECT_EQ(highlighted_block(), 5);
        expect_frame("Quarle Calendar");
        // Right had moved the highlight to July before F2, and the final Enter returns that month
        // on its first day, with no trace of the refused date.
        EXPECT_EQ(date.tm_mon, 6);
        EXPECT_EQ(date.tm_mday, 1);
    }
}

}  // namespace
}  // namespace tulvo
