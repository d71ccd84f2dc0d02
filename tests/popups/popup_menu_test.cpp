/*
 * Runs the pop-up menu on a fake console and checks the box it draws, the item number it returns
 * (-1 for Esc) and which cells a move rewrites. Keys are queued first and the menu polls them; a
 * pass that does not end the menu draws the selected item, so a key that ends it at the first poll
 * leaves no item highlighted. The last test swaps in a console that overwrites the screen between
 * two moves.
 */
#include "popups/popup_menu.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

using testing::ScribbleConsole;
using namespace testing::keys;

constexpr uint8_t items = 0x70;
constexpr uint8_t selected = 0x07;
// Differs from both menu attributes, so a cell the menu wrote cannot be taken for one it left
// alone.
constexpr uint8_t beneath = 0x11;

class PopupMenuTest : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        con.fill('.', beneath);
    }
};

// Element 0 is the title, the items follow, and the empty string ends the list. The lengths differ
// to show that a short item is not filled up to the box width of 3.
const char* const short_menu[] = {"Ti", "abc", "a", ""};

// The menu drawn over a screen of '.', with Esc waiting at once: each
// picture row starts at the menu's column; a '.' is a cell left as it was.
TEST_F(PopupMenuTest, DrawsTheBoxAndChangesNothingElse) {
    auto boxed = [](const char* text) { return std::string("\xB3").append(text).append("\xB3"); };
    const std::string keys = "Keys to use: \x18\x19 \x11\xC4\xD9 Esc ";
    struct Case {
        const char* name;
        const char* const* entries;
        int16_t row, col;
        std::vector<std::string> picture;
    } cases[] = {
        {"print options",
         print_options_menu,
         10,
         10,
         {"\xDA\xC4\xC4 Print File Options \xC4\xC4\xBF", boxed("With graphics characters"),
          boxed("No graphics characters  "), "\xC0" + std::string(24, '\xC4') + "\xD9", keys}},
        {"configuration",
         configuration_menu,
         10,
         5,
         {"\xDA\xC4\xC4\xC4\xC4 Configuration \xC4\xC4\xC4\xC4\xBF", boxed("Normal Text            "),
          boxed("Highlighted Text       "), boxed("Pop-up Normal          "), boxed("Pop-up Highlighted     "),
          boxed("Save                   "), boxed("Restore Defaults       "), boxed("Quit                   "),
          "\xC0" + std::string(23, '\xC4') + "\xD9", keys}},
        {"entries are not padded",
         short_menu,
         2,
         3,
         {"\xDATi.\xBF", boxed("abc"), boxed("a.."), "\xC0\xC4\xC4\xC4\xD9", keys}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        con.fill('.', beneath);
        con.push_char(ch::esc);
        EXPECT_EQ(popup_menu(c.entries, items, selected, c.row, c.col), -1);
        EXPECT_EQ(text_attribute, items);
        for (int r = 0; r < 25; ++r) {
            for (int col = 0; col < 80; ++col) {
                // Turns a screen cell into a place in the picture; a cell beyond the end of its
                // row string counts as untouched. In the configuration menu, cell 11,6 gives 1,1,
                // the N of Normal Text.
                const int pr = r - c.row, pc = col - c.col;
                char want = '.';
                if (pr >= 0 && pr < static_cast<int>(c.picture.size()) && pc >= 0 &&
                    pc < static_cast<int>(c.picture[pr].size()))
                    want = c.picture[pr][pc];
                ASSERT_EQ(con.cell(r, col), (Cell{static_cast<uint8_t>(want), want == '.' ? beneath : items}))
                    << r << "," << col;
            }
        }
    }
}

// The selection stops at both ends and does not wrap. P and H are sent as plain characters because
// their codes equal the scan codes of Down and Up, which must count just as extended keys.
TEST_F(PopupMenuTest, SelectsWithUpDownEnterAndEsc) {
    struct Case {
        const char* name;
        const char* const* entries;
        std::vector<KeyEvent> keys;
        int16_t result;
        int shown;  // the item drawn in the selected attribute, 0 for none
    } cases[] = {
        {"enter waiting at once", print_options_menu, {enter}, 1, 0},
        {"esc waiting at once", print_options_menu, {esc}, -1, 0},
        {"first pass highlights item 1", print_options_menu, {idle, enter}, 1, 1},
        {"up on item 1", print_options_menu, {up, enter}, 1, 1},
        {"down", print_options_menu, {down, enter}, 2, 2},
        {"down on the last item", print_options_menu, {down, down, down, enter}, 2, 2},
        {"esc after a move", print_options_menu, {down, esc}, -1, 2},
        {"other keys change nothing",
         print_options_menu,
         {left, right, f1, pgdn, chr('a'), chr('P'), chr('H'), tab, idle, enter},
         1,
         1},
        {"configuration to the end", configuration_menu, {down, down, down, down, down, down, down, enter}, 7, 7},
        {"configuration up again", configuration_menu, {down, down, down, up, enter}, 3, 3},
        {"configuration esc", configuration_menu, {down, down, esc}, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        push(c.keys);
        EXPECT_EQ(popup_menu(c.entries, items, selected, 10, 5), c.result);
        EXPECT_EQ(con.keys_left(), 0u);
        // After a pass the selected item is written last, so its attribute stays set; a menu ended
        // at once still has that of the box.
        EXPECT_EQ(text_attribute, c.shown == 0 ? items : selected);
        // Finds the last item by looking one ahead for the empty string, starting past the title.
        int last = 1;
        while (c.entries[last + 1][0] != '\0') ++last;
        for (int item = 1; item <= last; ++item)
            for (int col = 6; col < 6 + static_cast<int>(std::string(c.entries[item]).size()); ++col)
                ASSERT_EQ(con.attr_at(10 + item, col), item == c.shown ? selected : items) << item << "," << col;
    }
}

// From item 2 to item 3 only those two item lines are written again.
TEST_F(PopupMenuTest, AMoveRewritesOnlyTheTwoItems) {
    ScribbleConsole scribble;
    set_console(&scribble);
    scribble.push_ext(scan::down);
    scribble.push_ext(scan::down);
    // The first Down, from item 1 to 2, is drawn before the overwrite, so what shows afterwards
    // comes from the second Down alone.
    scribble.scribble_at = 2;
    EXPECT_THROW(popup_menu(configuration_menu, items, selected, 10, 5), KeysExhausted);
    for (int r = 0; r < 25; ++r) {
        for (int col = 0; col < 80; ++col) {
            Cell want{'?', 0x99};
            // Items 2 and 3 lie in rows 12 and 13, their 23 characters in columns 6 to 28; the
            // border beside them must stay overwritten.
            if ((r == 12 || r == 13) && col >= 6 && col <= 28)
                want = Cell{static_cast<uint8_t>(configuration_menu[r - 10][col - 6]), r == 13 ? selected : items};
            ASSERT_EQ(scribble.cell(r, col), want) << r << "," << col;
        }
    }
}

}  // namespace
}  // namespace tulvo
