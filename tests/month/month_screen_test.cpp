#include "month/month_screen.h"

#include <cstring>

#include "screen/colours.h"
#include "screen/text_screen.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

class MonthScreenTest : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        use_colours();
    }
};

TEST_F(MonthScreenTest, DrawsTitleKeyBarCellsAndBorderInNormalText) {
    const CalDate date = testing::cal_date(1, 8, 90, 6);  // September 1990 begins on a Saturday
    MonthGrid grid;
    build_month_grid(date, grid);
    std::memcpy(&grid.cells[10].lines[2][1], "Meeting", 7);  // cells are drawn as the grid holds them
    con.fill('X', 0x4E);                                     // what stood there before goes

    draw_month(date, grid);

    EXPECT_EQ(con.text(0, 0, 16), "SEPTEMBER 1990  ");
    EXPECT_EQ(con.text(0, 16, 36), "F1 HELP  F3 SAVE  F4 PRINT  F5 COLOR");
    EXPECT_EQ(con.text(0, 52, 28), std::string(28, ' '));
    for (int i = 0; i < grid_cells; ++i) {
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ(con.text(cell_row(i) + m, cell_col(i), cell_width), grid.cells[i].lines[m])
                << "cell " << i << " line " << m;
    }
    EXPECT_EQ(con.text(3, 11, 11), testing::cp437("|          "));
    EXPECT_EQ(con.text(7, 34, 7), "Meeting");
    for (int row = 1; row < screen_rows; ++row) {
        // Seven cells of 11 columns end at column 76, so the border takes 77: a corner on row 1, a
        // tee where each later week begins (5, 9, up to 21), a plain bar between.
        const uint8_t border = row == 1 ? 0xBF : (row - 1) % 4 == 0 ? 0xB4 : 0xB3;
        EXPECT_EQ(con.cell(row, 77).ch, border) << "row " << row;
        EXPECT_EQ(con.text(row, 78, 2), "  ") << "row " << row;
    }
    for (int row = 0; row < screen_rows; ++row)
        for (int col = 0; col < screen_cols; ++col)
            ASSERT_EQ(con.attr_at(row, col), colours.attr_normal) << row << "," << col;
}

TEST_F(MonthScreenTest, DrawCellWritesFourLinesAndLeavesItsAttributeCurrent) {
    const char lines[4][cell_width + 1] = {"12---------", "|note      ", "|          ", "|last line "};
    con.fill('.', 0x07);

    draw_cell(lines, 0x4E, 5, 22);

    // The cell covers rows 5 to 8 and columns 22 to 32, so the dots around it must survive.
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(con.text(5 + m, 22, cell_width), lines[m]);
        EXPECT_EQ(con.text(5 + m, 21, 1), ".");
        EXPECT_EQ(con.text(5 + m, 33, 1), ".");
        for (int col = 22; col < 33; ++col) EXPECT_EQ(con.attr_at(5 + m, col), 0x4E);
    }
    EXPECT_EQ(con.text(4, 22, cell_width), std::string(cell_width, '.'));
    EXPECT_EQ(con.text(9, 22, cell_width), std::string(cell_width, '.'));
    EXPECT_EQ(text_attribute & 0xFF, 0x4E);
}

// The mark stands on the number rule of each marked day, right after the
// number, in the rule's attribute; the grid itself never holds it.  Marks
// for days the month does not have, and cells outside it, draw nothing.
TEST_F(MonthScreenTest, MarkedDaysCarryTheMarkOnTheirNumberRuleOnly) {
    const CalDate date = testing::cal_date(1, 8, 90, 6);  // September 1990 begins on a Saturday: day d is cell d + 5
    MonthGrid grid;
    build_month_grid(date, grid);
    const MonthGrid before = grid;
    DayMarks marks;
    for (int day : {1, 9, 30, 31}) marks.set(day);  // September has no 31st

    draw_month(date, grid, marks);

    for (int i = 0; i < grid_cells; ++i) {
        const int day = i - 5;
        const bool marked = day == 1 || day == 9 || day == 30;
        std::string rule = grid.cells[i].lines[0];
        if (marked) rule[2] = appointment_mark;
        EXPECT_EQ(con.text(cell_row(i), cell_col(i), cell_width), rule) << "cell " << i;
        EXPECT_EQ(con.attr_at(cell_row(i), cell_col(i) + 2), colours.attr_normal) << "cell " << i;
        for (int m = 1; m < 4; ++m)
            EXPECT_EQ(con.text(cell_row(i) + m, cell_col(i), cell_width), grid.cells[i].lines[m]) << "cell " << i;
    }
    EXPECT_EQ(std::memcmp(&before, &grid, sizeof grid), 0) << "the grid holds no mark";

    draw_cell(grid.cells[14].lines, 0x4E, grid.cells[14].row, grid.cells[14].col, true);  // the 9th, highlighted
    EXPECT_EQ(con.cell(cell_row(14), cell_col(14) + 2), (Cell{static_cast<uint8_t>(appointment_mark), 0x4E}));
    EXPECT_EQ(std::string(grid.cells[14].lines[0]).substr(2, 1), "\xC4");
}

}  // namespace
}  // namespace tulvo
