/*
 * Checks apply_special_days by comparing two copies of a month grid. The code under test changes
 * one copy, the expected labels are written by hand into the other, and then the grids must match
 * cell for cell. The table cases each put their own spec.day in the fixture's temporary directory,
 * while the last test copies the shipped file there. Months run from 0 to 11 throughout, in the
 * records as in the C++ arguments, so 11 is December.
 */
#include "store/special_days.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace tulvo {
namespace {

using testing::day_of;

// A labelled day: note lines 1 and 2 after the rule, 10 characters each.
struct Label {
    int day;
    std::string line1, line2;
};

// Searches in grid order and returns the first cell that carries the day number, or -1 when the
// month has no such day. Callers must test for -1 before they index with the result.
int cell_of(const MonthGrid& grid, int day) {
    for (int i = 0; i < grid_cells; ++i)
        if (cell_day_number(grid.cells[i]) == day) return i;
    return -1;
}

class SpecialDays : public testing::ScreenTest {
protected:
    // Applies the file to a fresh month and checks that exactly the labels
    // given changed the grid.
    void expect_labels(int year, int mon, const std::vector<Label>& labels) {
        const CalDate date = day_of(year, mon, 1);
        MonthGrid fresh, grid;
        build_month_grid(date, fresh);
        // A copy by value: the call below changes grid alone, and fresh stays the untouched month
        // on which the expectation is built.
        grid = fresh;
        apply_special_days(dir, date, grid);
        // From here on fresh turns into the expected month. Labels are patched into it rather than
        // read out of grid, so a label in the wrong cell shows up twice, once where it is missing
        // and once where it landed.
        for (const Label& l : labels) {
            const int i = cell_of(fresh, l.day);
            // Stops before a -1 could index in front of the array. The assertion returns from this
            // helper only, so a loop in the caller goes on with its next case.
            ASSERT_GE(i, 0) << l.day;
            // Copies exactly 10 characters and leaves the first one of the line alone. Strings in
            // a Label must therefore be padded to 10 with spaces; a shorter one would bring its
            // terminating NUL into the cell.
            std::memcpy(fresh.cells[i].lines[1] + 1, l.line1.data(), 10);
            std::memcpy(fresh.cells[i].lines[2] + 1, l.line2.data(), 10);
        }
        // Covers all cells, not just the labelled ones, so a stray label anywhere in the month
        // fails too.
        for (int i = 0; i < grid_cells; ++i) {
            EXPECT_EQ(grid.cells[i].row, fresh.cells[i].row);
            EXPECT_EQ(grid.cells[i].col, fresh.cells[i].col);
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(std::string(grid.cells[i].lines[j], 12), std::string(fresh.cells[i].lines[j], 12))
                    << "cell " << i << " line " << j;
        }
    }
};

// Ten spaces, the expected second line for a label of 10 characters or fewer.
const std::string blank = "          ";

// A record is year, month, day, weekday, occurrence, label. Year 0 fits whichever year is shown,
// and day 0 hands over to the weekday rule, with Sunday as 0. "0 10 0 4 4 Thanks" for November
// 1990, whose Thursdays are the 1st, 8th, 15th, 22nd and 29th, labels the 22nd. March 1991 begins
// on a Friday, so its fifth Sunday, the 31st, lies in the sixth week row: occurrence 5 reaches it,
// but 9, 0 and -1 place nothing.
TEST_F(SpecialDays, RecordsOfTheFile) {
    // Some inputs are picked for their arithmetic. 4294967321 is 2^32 + 25, which would turn into
    // day 25 if it wrapped at 32 bits. The label of 25 letters places A to T, and the remaining
    // UVWXY is read as the start of a record and must not spoil the one after it.
    struct Case {
        const char* what;
        // A std::string, not a char pointer, because one case holds a NUL byte and gives its
        // length of 19 explicitly to keep what follows.
        std::string file;
        int year, mon;
        // An empty list means the month must stay exactly as built.
        std::vector<Label> labels;
    } cases[] = {
        {"fixed date", "0 11 25 0 0 Christmas Day\r\n", 1990, 11, {{25, "Christmas ", "Day       "}}},
        {"LF line ends, tabs, signs",
         "\t+0\n 11\t+25 0\n-0 Christmas Day\n",
         1990,
         11,
         {{25, "Christmas ", "Day       "}}},
        {"first Thursday is the 1st", "0 10 0 4 1 First\r\n", 1990, 10, {{1, "First     ", blank}}},
        {"blank cells before day 1 end nothing", "0 8 0 1 1 Labor Day\r\n", 1990, 8, {{3, "Labor Day ", blank}}},
        {"fourth Thursday", "0 10 0 4 4 Thanks\r\n", 1990, 10, {{22, "Thanks    ", blank}}},
        {"fifth Thursday", "0 10 0 4 5 Last\r\n", 1990, 10, {{29, "Last      ", blank}}},
        {"occurrence 9 with a blank sixth row is the last",
         "0 10 0 4 9 Last\r\n",
         1990,
         10,
         {{29, "Last      ", blank}}},
        {"occurrence 5 in a month with four", "0 4 0 1 5 Memorial\r\n", 1990, 4, {{28, "Memorial  ", blank}}},
        {"fifth in the sixth week row", "0 2 0 0 5 Last\r\n", 1991, 2, {{31, "Last      ", blank}}},
        {"occurrence 9, fifth in the sixth row: not placed",
         "0 2 0 0 9 X\r\n0 2 0 0 0 Y\r\n0 2 0 0 -1 Z\r\n",
         1991,
         2,
         {}},
        {"occurrence 0 elsewhere is the last", "0 2 0 1 0 Last\r\n", 1991, 2, {{25, "Last      ", blank}}},
        {"year 90 in 1990", "90 11 25 0 0 Ninety\r\n", 1990, 11, {{25, "Ninety    ", blank}}},
        {"year 90 not in 1991, four digits never", "90 11 25 0 0 A\r\n1990 11 25 0 0 B\r\n", 1991, 11, {}},
        {"month and day out of range, weekday out of range",
         "0 12 1 0 0 A\r\n0 11 32 0 0 B\r\n0 11 -1 0 0 C\r\n0 11 0 7 1 D\r\n0 11 0 -1 1 E\r\n",
         1990,
         11,
         {}},
        {"a day the month lacks", "0 1 30 0 0 A\r\n", 1990, 1, {}},
        {"label of 10", "0 11 25 0 0 ABCDEFGHIJ\r\n", 1990, 11, {{25, "ABCDEFGHIJ", blank}}},
        {"label of 15", "0 11 25 0 0 ABCDEFGHIJKLMNO\r\n", 1990, 11, {{25, "ABCDEFGHIJ", "KLMNO     "}}},
        {"label of 20",
         "0 11 25 0 0 ABCDEFGHIJKLMNOPQRST\r\n0 11 26 0 0 Next\r\n",
         1990,
         11,
         {{25, "ABCDEFGHIJ", "KLMNOPQRST"}, {26, "Next      ", blank}}},
        {"longer label: the rest starts the next record",
         "0 11 25 0 0 ABCDEFGHIJKLMNOPQRSTUVWXY\r\n0 11 26 0 0 Next\r\n",
         1990,
         11,
         {{25, "ABCDEFGHIJ", "KLMNOPQRST"}, {26, "Next      ", blank}}},
        {"a word where a number belongs",
         "0 x 25 0 0 Christmas Day\r\n0 11 24 0 0 Eve\r\n",
         1990,
         11,
         {{24, "Eve       ", blank}}},
        {"a lone sign where a number belongs",
         "0 11 + 0 0 A\r\n0 11 24 0 0 Eve\r\n",
         1990,
         11,
         {{24, "Eve       ", blank}}},
        {"a later label overwrites only as far as it reaches",
         "0 11 25 0 0 Christmas Day\r\n0 11 25 0 0 Xmas\r\n",
         1990,
         11,
         {{25, "Xmasstmas ", "Day       "}}},
        {"an empty label takes the next line", "0 11 25 0 0\r\n\r\nNoel\r\n", 1990, 11, {{25, "Noel      ", blank}}},
        {"label at the end of the file without a line end",
         "0 11 25 0 0 Christmas",
         1990,
         11,
         {{25, "Christmas ", blank}}},
        {"15 characters at the end without a line end",
         "0 11 25 0 0 Christmas Day",
         1990,
         11,
         {{25, "Christmas ", "Day       "}}},
        {"file ends after the numbers", "0 11 24 0 0 Eve\r\n0 11 25 0 0", 1990, 11, {{24, "Eve       ", blank}}},
        {"file ends in the white space after the numbers",
         "0 11 24 0 0 Eve\r\n0 11 25 0 0 \r\n\r\n",
         1990,
         11,
         {{24, "Eve       ", blank}}},
        {"file ends inside the numbers", "0 11 24 0 0 Eve\r\n0 11 25", 1990, 11, {{24, "Eve       ", blank}}},
        {"Ctrl-Z ends the file",
         "0 11 24 0 0 Eve\r\n\x1A"
         "0 11 25 0 0 Christmas\r\n",
         1990,
         11,
         {{24, "Eve       ", blank}}},
        {"numbers too large match nothing, never wrap",
         "0 11 4294967321 0 0 A\r\n99999999999 11 25 0 0 B\r\n0 11 0 2 99999999999 C\r\n"
         "0 11 0 2 -99999999999 D\r\n0 11 26 0 0 Next\r\n",
         1990,
         11,
         {{26, "Next      ", blank}}},
        {"a NUL ends what a piece places",
         std::string("0 11 25 0 0 Ab\0cd\r\n", 19),
         1990,
         11,
         {{25, "Ab        ", blank}}},
    };
    for (const Case& c : cases) {
        // The checks fail inside a shared helper, so without this the output would not tell which
        // case was running.
        SCOPED_TRACE(c.what);
        // Replaces the previous case's file whole, since all cases share one directory.
        write_data("spec.day", c.file);
        expect_labels(c.year, c.mon, c.labels);
    }
}

TEST_F(SpecialDays, NoFileLeavesTheMonthAsBuilt) { expect_labels(1990, 11, {}); }

TEST_F(SpecialDays, ShippedFileIsADosFileThatApplies) {
    const std::string shipped = testing::read_file(std::string(TULVO_SOURCE_DIR) + "/data/spec.day");
    // read_file gives an empty string for a file it cannot open, and back() below needs at least
    // one character.
    ASSERT_FALSE(shipped.empty());
    for (size_t at = shipped.find('\n'); at != std::string::npos; at = shipped.find('\n', at + 1))
        EXPECT_EQ(shipped[at - 1], '\r') << at;
    EXPECT_EQ(shipped.back(), '\n');
    write_data("spec.day", shipped);

    expect_labels(1990, 10, {{22, "Thanks-   ", "giving    "}});
    expect_labels(1990, 11,
                  {{25, "Christmas ", "Day       "}, {26, "Boxing Day", blank}, {31, "New Year's", " Eve      "}});
    expect_labels(1990, 4, {{13, "Mother's  ", "Day       "}, {28, "Memorial  ", "Day       "}});

    // Every record takes effect: one label a holiday over the year.
    int labelled = 0;
    for (int mon = 0; mon < 12; ++mon) {
        const CalDate date = day_of(1990, mon, 1);
        MonthGrid fresh, grid;
        build_month_grid(date, fresh);
        grid = fresh;
        apply_special_days(dir, date, grid);
        // Counts changed cells, not records: two labels on one day would add only one.
        for (int i = 0; i < grid_cells; ++i)
            if (std::memcmp(&grid.cells[i], &fresh.cells[i], sizeof(DayCell)) != 0) ++labelled;
    }
    // Tied to the shipped data and the year 1990. A new holiday on a day without a label needs a
    // higher number here.
    EXPECT_EQ(labelled, 15);
}

}  // namespace
}  // namespace tulvo
