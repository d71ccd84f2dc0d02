/*
 * Writes, clears and cursor moves are made on an 80 by 25 text screen, then characters, attributes
 * and cursor are read back through `con`. The current attribute, text_attribute, is the state the
 * calls share: put_text draws with it, clear_screen resets it and blank_screen leaves it alone.
 * Rows and columns count from 0, and the tests pin down where the cursor stands after a call.
 */
#include "screen/text_screen.h"

#include <gtest/gtest.h>

#include "screen/colours.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

class TextScreen : public testing::ScreenTest {};

TEST_F(TextScreen, WritesInCurrentAttributeAndLeavesCursorOnFirstCharacter) {
    EXPECT_EQ(text_attribute, 7) << "attribute 7 before any set_attribute";
    set_attribute(0x1F);
    put_text(3, 10, "abc");
    EXPECT_EQ(con.text(3, 10, 3), "abc");
    for (int c = 10; c < 13; ++c) EXPECT_EQ(con.attr_at(3, c), 0x1F);
    // The cell just after "abc" still has the old attribute, so the write coloured three cells and
    // no more.
    EXPECT_EQ(con.attr_at(3, 13), 0x07);
    EXPECT_EQ(con.cursor_row(), 3);
    EXPECT_EQ(con.cursor_col(), 10);
}

TEST_F(TextScreen, MinusOneKeepsCursorRowOrColumn) {
    set_cursor(7, 33);
    put_text(-1, 10, "x");
    EXPECT_EQ(con.cell(7, 10).ch, 'x');
    put_text(2, -1, "y");
    EXPECT_EQ(con.cell(2, 10).ch, 'y');
    // Row 2 comes from the second write, column 10 from the first: "x" had already moved the
    // cursor from column 33 to 10, which -1 then kept.
    EXPECT_EQ(con.cursor_row(), 2);
    EXPECT_EQ(con.cursor_col(), 10);
}

TEST_F(TextScreen, EmptyTextOnlyMovesCursor) {
    const std::string before = con.screen_text();
    put_text(12, 40, "");
    EXPECT_EQ(con.screen_text(), before);
    EXPECT_EQ(con.cursor_row(), 12);
    EXPECT_EQ(con.cursor_col(), 40);
}

TEST_F(TextScreen, TextRunsOnLinearlyAndStopsAtTheEndOfTheScreen) {
    put_text(5, 0, std::string(80, 'r').c_str());
    EXPECT_EQ(con.row_text(5), std::string(80, 'r'));
    EXPECT_EQ(con.cell(6, 0).ch, ' ');
    EXPECT_EQ(con.cursor_col(), 0);

    // Columns 75 to 79 take "12345"; the other three characters go on at row 4, column 0.
    put_text(3, 75, "12345678");
    EXPECT_EQ(con.text(3, 75, 5), "12345");
    EXPECT_EQ(con.text(4, 0, 3), "678");

    put_text(24, 78, "abcdef");  // past (24, 79): dropped, nothing wraps to the top
    EXPECT_EQ(con.text(24, 78, 2), "ab");
    EXPECT_EQ(con.cell(0, 0).ch, ' ');
}

TEST_F(TextScreen, ClearScreenUsesNormalAttribute) {
    use_colours();
    set_attribute(0x42);
    put_text(0, 0, "junk");
    clear_screen();
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(con.cell(r, c).ch, ' ');
            ASSERT_EQ(con.attr_at(r, c), 0x1F);
        }
    EXPECT_EQ(text_attribute, colours.attr_normal);
    EXPECT_EQ(con.cursor_row(), 24);
    EXPECT_EQ(con.cursor_col(), 0);
}

TEST_F(TextScreen, BlankScreenUsesAttributeSevenAndKeepsState) {
    use_colours();
    set_attribute(0x42);
    put_text(0, 0, "junk");
    set_cursor(4, 5);  // not where any write or a clear would leave it
    blank_screen();
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) ASSERT_EQ(con.cell(r, c), (Cell{' ', 0x07}));
    EXPECT_EQ(text_attribute, 0x42);
    EXPECT_EQ(con.cursor_row(), 4);
    EXPECT_EQ(con.cursor_col(), 5);
    // Writing once more shows that 0x42 is still in use for new text, not just left in the
    // variable.
    put_text(1, 1, "z");
    EXPECT_EQ(con.attr_at(1, 1), 0x42);
}

}  // namespace
}  // namespace tulvo
