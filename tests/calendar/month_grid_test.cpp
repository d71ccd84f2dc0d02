/*
 * Builds the 42 cells of a month's page and checks each cell's day number, ruled text and place on
 * the screen. Cells run week by week from Sunday, so day n lies in cell first weekday + n - 1. The
 * number is read back out of the cell's own text by cell_day_number, which gives -1 for a blank
 * field. Single months cover the edges, and a sweep over two centuries compares them with
 * std::chrono.
 */
#include "calendar/month_grid.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tulvo {
namespace {

using testing::cal_date;
using testing::cp437;
using testing::day_of;

TEST(MonthGrid, February1990) {
    MonthGrid g;
    build_month_grid(cal_date(14, 1, 90, 3), g);
    // 1 February 1990 is a Thursday (4), so cells 0 to 3 come before the month.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cell_day_number(g.cells[i]), -1) << i;
    EXPECT_EQ(std::string(g.cells[4].lines[0]), cp437(" 1---------"));
    EXPECT_EQ(std::string(g.cells[31].lines[0]), cp437("28---------"));
    // Cell 31 is in week 4, weekday 3: row 4 * 4 + 1 = 17, column 3 * 11 = 33.
    EXPECT_EQ(g.cells[31].row, 17);
    EXPECT_EQ(g.cells[31].col, 33);
    for (int i = 32; i < 42; ++i) EXPECT_EQ(std::string(g.cells[i].lines[0]), cp437("  ---------")) << i;
    for (int i = 0; i < 42; ++i)
        for (int m = 1; m < 4; ++m) EXPECT_EQ(std::string(g.cells[i].lines[m]), cp437("|          "));
}

TEST(MonthGrid, PositionsAndEdgeMonths) {
    MonthGrid g;
    build_month_grid(cal_date(1, 11, 90, 6), g);  // December 1990 begins on a Saturday
    EXPECT_EQ(cell_day_number(g.cells[6]), 1);
    EXPECT_EQ(g.cells[6].row, 1);
    EXPECT_EQ(g.cells[6].col, 66);
    // A month of 31 days that begins on Saturday reaches the sixth week: 6 + 30 = 36.
    EXPECT_EQ(cell_day_number(g.cells[36]), 31);
    EXPECT_EQ(g.cells[36].row, 21);
    EXPECT_EQ(g.cells[36].col, 11);

    build_month_grid(cal_date(29, 1, 100, 2), g);  // February 2000
    EXPECT_EQ(cell_day_number(g.cells[2 + 28]), 29);
    EXPECT_EQ(cell_day_number(g.cells[2 + 29]), -1);
    build_month_grid(cal_date(1, 1, 0, 4), g);  // February 1900: 28 days
    EXPECT_EQ(cell_day_number(g.cells[4 + 27]), 28);
    EXPECT_EQ(cell_day_number(g.cells[4 + 28]), -1);
}

TEST(MonthGrid, RebuildLeavesNoTraceOfNotes) {
    MonthGrid g;
    build_month_grid(cal_date(1, 5, 90, 5), g);
    // Stands for a note in the cell's body; the same grid is then built again, so stale text would
    // show.
    g.cells[10].lines[2][3] = 'X';
    build_month_grid(cal_date(1, 6, 90, 0), g);
    EXPECT_EQ(std::string(g.cells[10].lines[2]), cp437("|          "));
}

TEST(CellDayNumber, ReadsTheNumberField) {
    DayCell c{};
    struct Case {
        const char* line0;
        int number;
    } cases[] = {
        {" 7---------", 7}, {"17---------", 17}, {"  ---------", -1}, {"31---------", 31}, {"x1---------", -1}};
    for (const Case& k : cases) {
        std::string l = cp437(k.line0);
        std::snprintf(c.lines[0], sizeof c.lines[0], "%s", l.c_str());
        EXPECT_EQ(cell_day_number(c), k.number) << k.line0;
    }
}

// Every month from 1900 to 2100, built from its first and from its last day,
// against weekdays computed independently of the program's own arithmetic.
TEST(MonthGrid, MatchesIndependentCalendar1900To2100) {
    using namespace std::chrono;
    MonthGrid g;
    for (int y = 1900; y <= 2100; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            year_month ym{year{y}, month{m}};
            const unsigned length = static_cast<unsigned>((ym / last).day());
            const int mon = static_cast<int>(m) - 1;
            const int first = day_of(y, mon, 1).tm_wday;
            // The date passed in may be any day of the month, so both ends must give the same
            // grid.
            for (int from_last = 0; from_last < 2; ++from_last) {
                CalDate d = day_of(y, mon, from_last ? static_cast<int>(length) : 1);
                build_month_grid(d, g);
                for (int i = 0; i < 42; ++i) {
                    // With first = 4, cell 4 gives 1 and cell 3 gives 0, which is outside the
                    // month and becomes -1.
                    int expected = i - first + 1;
                    if (expected < 1 || expected > static_cast<int>(length)) expected = -1;
                    ASSERT_EQ(cell_day_number(g.cells[i]), expected) << y << "-" << m << " cell " << i;
                    ASSERT_EQ(g.cells[i].row, (i / 7) * 4 + 1);
                    ASSERT_EQ(g.cells[i].col, (i % 7) * 11);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tulvo
