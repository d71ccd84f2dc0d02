/*
 * Drives the colour picker and the configuration menu with queued keys, then compares the cells,
 * the colours in force and the saved file with what is expected. A test queues its whole key
 * sequence before the call, since the picker and the menu read on until a key ends them. Where the
 * queue runs dry first, KeysExhausted comes out of the call and leaves the screen as it stood,
 * which some tests use to look at an open picker or menu. Keys for the menu, for the picker it
 * opens and for the menu again share one queue, so their order follows the nesting of the screens.
 */
#include "popups/colour_menu.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "popups/popup_menu.h"
#include "screen/colours.h"
#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

using testing::cp437;
using namespace testing::keys;

constexpr uint8_t normal = 0x1F;     // attr_normal of the colour set
constexpr uint8_t highlight = 0x67;  // attr_highlight of the colour set
constexpr char down_marker = '\x1F';
constexpr char up_marker = '\x1E';

using Bytes = std::vector<uint8_t>;

// The order is that of the expected lists in the item and restore cases, so one comparison also
// catches a change to an entry that should have stayed.
Bytes current() {
    return {colours.attr_normal, colours.attr_highlight, colours.attr_popup, colours.attr_popup_highlight};
}

class ColourScreen : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        use_colours();
        blank_screen();
    }
    // The menu keys that choose `item`, the selection starting on item 1.
    void choose(int item) {
        // Item 1 needs no Down, item 5 needs four. This holds only while the selection stands on
        // item 1, which is also where the menu puts it after the picker closes, so a test may call
        // this again at that point.
        for (int i = 1; i < item; ++i) push({down});
        push({enter});
    }
    void expect_cells(int row, int col, const std::string& text, uint8_t attr) {
        EXPECT_EQ(con.text(row, col, static_cast<int>(text.size())), text) << "at " << row << "," << col;
        for (size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(con.attr_at(row, col + static_cast<int>(i)), attr) << "at " << row << "," << col + i;
    }
    void expect_cursor(int row, int col) {
        EXPECT_EQ(con.cursor_row(), row);
        EXPECT_EQ(con.cursor_col(), col);
    }
};

// ---- the colour picker --------------------------------------------------------

using ColourPicker = ColourScreen;

TEST_F(ColourPicker, FrameBlanksItsAreaAndDrawsPaletteLabelsAndKeys) {
    con.fill('x', 0x42);
    push({enter});  // waiting at the first poll: nothing but the frame is drawn
    int16_t fg = 15, bg = 1;
    colour_picker(fg, bg, "Sample");
    EXPECT_EQ(fg, 15);
    EXPECT_EQ(bg, 1);

    // The whole screen is modelled, starting from the x cells the test filled in, so a picker that
    // writes outside rows 3 to 7 and columns 5 to 70 fails here.
    Cell expected[screen_rows][screen_cols];
    for (auto& row : expected)
        for (Cell& c : row) c = Cell{'x', 0x42};
    auto put = [&](int row, int col, const std::string& text, uint8_t attr) {
        for (size_t i = 0; i < text.size(); ++i)
            expected[row][col + static_cast<int>(i)] = Cell{static_cast<uint8_t>(text[i]), attr};
    };
    // The blanks go in first because the swatches and labels below overwrite parts of them.
    for (int row = 3; row <= 7; ++row) put(row, 5, std::string(66, ' '), normal);
    // Sixteen swatches of three cells fill columns 5 to 52, and the labels follow at column 53. A
    // full block shows only its foreground, so the attribute is the plain colour number.
    for (int c = 0; c < 16; ++c) put(5, 5 + 3 * c, "\xDB\xDB\xDB", static_cast<uint8_t>(c));
    put(4, 53, "Foreground Color", normal);
    put(6, 53, "Background Color", normal);
    put(7, 5, "Keys to use: \x18\x19 \x1A\x1B \x11\xC4\xD9 Esc", normal);

    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c) {
            const Cell got = con.cell(r, c);
            EXPECT_EQ(got.ch, expected[r][c].ch) << "char at " << r << "," << c;
            EXPECT_EQ(got.attr, expected[r][c].attr) << "attr at " << r << "," << c;
        }
    EXPECT_EQ(text_attribute, normal);
}

TEST_F(ColourPicker, FirstPassDrawsSampleAndBothMarkers) {
    // The idle poll gives the picker a pass with no key waiting, in which it draws the sample and
    // the markers. With Enter alone, as in the frame test, they would not appear.
    push({idle, enter});
    int16_t fg = 2, bg = 4;
    colour_picker(fg, bg, "Sample text  ");
    expect_cells(3, 5, "Sample text  ", 0x42);
    // A marker stands over the middle cell of its swatch: foreground 2 gives column 3 * 2 + 6 =
    // 12, seven blanks after column 5. Background 4 gives column 18 in the same way.
    expect_cells(4, 5, std::string(7, ' ') + down_marker + std::string(40, ' '), normal);
    expect_cells(6, 5, std::string(13, ' '), normal);
    expect_cells(6, 18, std::string(1, up_marker), highlight);  // the row not selected
    expect_cells(6, 19, std::string(34, ' '), normal);
    expect_cursor(0, 0);
    EXPECT_EQ(text_attribute, normal);
}

struct PickCase {
    const char* name;
    int16_t fg, bg;
    std::vector<KeyEvent> keys;  // the last one ends the picker
    int16_t want_fg, want_bg;
    // The row selected when the picker ends, which decides the attributes of the two markers.
    bool background_selected;
};

class PickerKeys : public ColourScreen, public ::testing::WithParamInterface<PickCase> {};

// After the keys: the colours in place, the sample in them, one marker on each
// row over or under its colour, the old ones blanked, the selected row's
// marker in attr_normal and the other one in attr_highlight.
TEST_P(PickerKeys, MoveMarkersAndSample) {
    const PickCase& c = GetParam();
    push(c.keys);
    int16_t fg = c.fg, bg = c.bg;
    colour_picker(fg, bg, "Sample");
    EXPECT_EQ(fg, c.want_fg);
    EXPECT_EQ(bg, c.want_bg);
    // The background is the high half of the attribute. BothRows ends with foreground 5 and
    // background 6, so its sample is in 6 * 16 + 5 = 0x65 and its markers are at columns 21 and
    // 24.
    expect_cells(3, 5, "Sample", static_cast<uint8_t>(c.want_bg * 16 + c.want_fg));
    for (int row : {4, 6}) {
        const bool is_fg_row = row == 4;
        const int marker_col = 3 * (is_fg_row ? c.want_fg : c.want_bg) + 6;
        // The foreground row is selected exactly when the background row is not, so one flag
        // serves both rows.
        const bool selected = is_fg_row != c.background_selected;
        // All 48 cells under or over the palette are checked, so a marker left behind at an
        // earlier colour is found.
        for (int col = 5; col <= 52; ++col) {
            if (col == marker_col) {
                expect_cells(row, col, std::string(1, is_fg_row ? down_marker : up_marker),
                             selected ? normal : highlight);
            } else {
                expect_cells(row, col, " ", normal);
            }
        }
    }
    expect_cursor(0, 0);
}

// Both rows wrap at 0 and 15 without touching the other colour. The letters M and P have the same
// values as the second codes of Right and Down on a PC keyboard, so OtherKeysDoNothing fails if
// plain characters are mistaken for arrows.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickerKeys,
    ::testing::Values(PickCase{"DownOnly", 4, 2, {down, enter}, 4, 2, true},
                      PickCase{"DownThenUp", 4, 2, {down, idle, up, enter}, 4, 2, false},
                      PickCase{"RightWrapsForeground", 15, 0, {right, enter}, 0, 0, false},
                      PickCase{"LeftWrapsForeground", 0, 0, {left, enter}, 15, 0, false},
                      PickCase{"RightWrapsBackground", 0, 15, {down, right, enter}, 0, 0, true},
                      PickCase{"LeftWrapsBackground", 0, 0, {down, left, enter}, 0, 15, true},
                      PickCase{"UpSelectsForegroundAgain", 5, 5, {down, idle, up, right, enter}, 6, 5, false},
                      PickCase{"BothRows", 3, 9, {right, right, down, left, left, left, enter}, 5, 6, true},
                      PickCase{"EscKeepsTheChange", 3, 9, {down, right, esc}, 3, 10, true},
                      PickCase{"SameForegroundAndBackground", 6, 7, {right, enter}, 7, 7, false},
                      PickCase{"OtherKeysDoNothing", 4, 2, {chr('M'), chr('P'), f1, idle, enter}, 4, 2, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The defaulted comparison takes in text, attributes and cursor, so two runs are equal only if all
// of them agree.
struct ScreenShot {
    std::string text, attrs;
    int cursor_row, cursor_col;
    bool operator==(const ScreenShot&) const = default;
};

TEST_F(ColourPicker, UpOnTheForegroundRowChangesNothing) {
    auto run = [&](const std::vector<KeyEvent>& keys) {
        // Each run starts from the same blank screen and cursor position, otherwise leftovers of
        // the run before could make a difference or hide one.
        blank_screen();
        set_cursor(20, 20);
        push(keys);
        int16_t fg = 9, bg = 3;
        colour_picker(fg, bg, "Sample");
        return ScreenShot{con.screen_text(), con.attr_map(), con.cursor_row(), con.cursor_col()};
    };
    const ScreenShot first_pass = run({idle, enter});
    EXPECT_EQ(run({idle, up, up, enter}), first_pass);
    EXPECT_NE(run({idle, down, enter}), first_pass);  // the comparison can see a change
}

// ---- the configuration menu ---------------------------------------------------

using ColourMenu = ColourScreen;

struct ItemCase {
    int item;
    // One Right in the picker changes only the foreground of the chosen entry; the other three
    // must stay.
    Bytes want;  // normal, highlighted, pop-up normal, pop-up highlighted after Right
};

class ColourMenuItem : public ColourScreen, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ColourMenuItem, OpensThePickerOnItsAttribute) {
    const ItemCase& c = GetParam();
    choose(c.item);
    push({right});
    // The keys end while the picker is still open, so the exception leaves its screen in place for
    // the checks below.
    EXPECT_THROW(colour_menu(dir), KeysExhausted);
    // The picker shows the item's entry, trailing blanks and all, in the new colours.
    const std::string entry = configuration_menu[c.item];
    ASSERT_EQ(entry.size(), 23u);
    // Items count from 1 and the list from 0. The 23 characters of the entry fill columns 5 to 27,
    // and the cells after them keep the frame's attribute.
    expect_cells(3, 5, entry, c.want[static_cast<size_t>(c.item - 1)]);
    expect_cells(3, 28, "  ", normal);

    // Puts the loaded colours back in force, so the second run, which goes on to the end, does not
    // build on the interrupted one.
    use_colours();
    choose(c.item);
    push({right, enter, esc});
    colour_menu(dir);
    EXPECT_EQ(current(), c.want);
}

// Item 1 goes from 0x1F to 0x10, because foreground 15 wraps to 0 without carrying into the
// background. The others just count up by one, as 0x67 to 0x68.
INSTANTIATE_TEST_SUITE_P(Items, ColourMenuItem,
                         ::testing::Values(ItemCase{1, {0x10, 0x67, 0x70, 0x07}}, ItemCase{2, {0x1F, 0x68, 0x70, 0x07}},
                                           ItemCase{3, {0x1F, 0x67, 0x71, 0x07}},
                                           ItemCase{4, {0x1F, 0x67, 0x70, 0x08}}),
                         [](const auto& p) { return "Item" + std::to_string(p.param.item); });

class ColourMenuEnds : public ColourScreen, public ::testing::WithParamInterface<KeyEvent> {};

// Enter and Esc both keep the colours shown; a background of 8-15 is kept as
// it is, not folded into 0-7.
TEST_P(ColourMenuEnds, PickerStoresWhatItShows) {
    // The highlight starts as 0x67. Down selects the background and two Rights take it from 6 to
    // 8, giving 0x87; folded into 0-7 it would be 0x07.
    choose(2);
    push({down, right, right, GetParam(), esc});
    colour_menu(dir);
    EXPECT_EQ(colours.attr_highlight, 0x87);
}

INSTANTIATE_TEST_SUITE_P(Keys, ColourMenuEnds, ::testing::Values(enter, esc),
                         [](const auto& p) { return p.param.code == ch::enter ? "Enter" : "Esc"; });

TEST_F(ColourMenu, ForegroundEqualToBackgroundIsAccepted) {
    choose(3);
    // Seven Rights take 0x70 to 0x77, text that cannot be told from its background; the picker
    // neither skips nor refuses it.
    push({right, right, right, right, right, right, right, enter, esc});
    colour_menu(dir);
    EXPECT_EQ(colours.attr_popup, 0x77);
}

TEST_F(ColourMenu, ReappearsInTheNewPopupColour) {
    choose(3);
    push({right, enter, idle});  // the idle poll lets the menu show item 1 selected
    EXPECT_THROW(colour_menu(dir), KeysExhausted);
    const uint8_t popup = 0x71;
    expect_cells(10, 5, cp437("\xDA---- Configuration ----\xBF"), popup);
    expect_cells(11, 5, "\xB3", popup);
    // Only the inside of the row is highlighted; the border to its left, checked above, keeps the
    // pop-up colour.
    expect_cells(11, 6, "Normal Text            ", colours.attr_popup_highlight);
    expect_cells(12, 5, cp437("|Highlighted Text       |"), popup);
    expect_cells(18, 5, cp437("\xC0-----------------------\xD9"), popup);
    // The seven items fill rows 11 to 17 and row 18 closes the frame, yet the cell below it must
    // be in the pop-up colour too.
    EXPECT_EQ(con.attr_at(19, 5), popup);
    expect_cells(3, 5, " ", 0x07);  // the picker is gone
}

// Another calendar on the same directory saved its colours: the menu opens
// in them.  Without such a save the colours of this run stay, saved or not.
TEST_F(ColourMenu, OpensInColoursSavedElsewhereAndOtherwiseKeepsThisRunsColours) {
    choose(1);
    push({right, enter, esc});
    colour_menu(dir);
    ASSERT_EQ(colours.attr_normal, 0x10);
    push({esc});
    colour_menu(dir);
    EXPECT_EQ(colours.attr_normal, 0x10) << "not saved, not changed elsewhere: kept";

    // Two sets of four bytes, of which the second is the one expected in colour mode.
    write_data(colour_file_name, "\x07\x70\x07\x70\x2E\x4F\x30\x03");
    push({esc});
    colour_menu(dir);
    EXPECT_EQ(current(), (Bytes{0x2E, 0x4F, 0x30, 0x03}));
}

struct SaveCase {
    const char* name;
    VideoMode mode;
    // Monochrome set first, colour set second. None of the bytes is zero, which would cut short a
    // string made from a plain literal.
    std::string want;
};

class ColourMenuSave : public ColourScreen, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(ColourMenuSave, WritesTheEightBytes) {
    const SaveCase& c = GetParam();
    con.mode = c.mode;
    // SetUp has already picked a set for the mode it found, so the choice must be made again after
    // the mode changes.
    use_colours();
    choose(1);
    push({right, enter});
    choose(5);
    // Saving does not close the menu, so Esc is still needed to end it.
    push({esc});
    colour_menu(dir);
    EXPECT_EQ(read_data(colour_file_name), c.want);
    for (int r = 0; r < screen_rows; ++r) EXPECT_EQ(con.row_text(r), std::string(80, ' ')) << r;
}

// Only the set in use takes the change: the fifth byte goes from 0x1F to 0x10 in colour, the first
// from 0x07 to 0x08 in monochrome. The other set is written out unchanged.
INSTANTIATE_TEST_SUITE_P(Modes, ColourMenuSave,
                         ::testing::Values(SaveCase{"Colour", VideoMode::colour, "\x07\x70\x07\x70\x10\x67\x70\x07"},
                                           SaveCase{"Monochrome", VideoMode::monochrome,
                                                    "\x08\x70\x07\x70\x1F\x67\x70\x07"}),
                         [](const auto& p) { return std::string(p.param.name); });

struct RestoreCase {
    const char* name;
    bool with_file;
    Bytes want;
};

class ColourMenuRestore : public ColourScreen, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(ColourMenuRestore, BringsBackTheFileOrTheBuiltInSet) {
    const RestoreCase& c = GetParam();
    if (c.with_file) {
        write_data(colour_file_name, "\x01\x02\x03\x04\x05\x06\x07\x08");
        // Loading alone is followed by use_colours() to put the set in force; the colour half of
        // this file is 5, 6, 7, 8.
        load_colours(dir);
        use_colours();
    }
    // Two entries are changed, the first and the last, so that restoring has to bring back more
    // than the entry edited last.
    choose(1);
    push({right, enter});
    choose(4);
    push({down, left, enter});
    choose(6);
    push({esc});
    colour_menu(dir);
    EXPECT_EQ(current(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourMenuRestore,
                         ::testing::Values(RestoreCase{"NoFile", false, {0x1F, 0x67, 0x70, 0x07}},
                                           RestoreCase{"WithFile", true, {5, 6, 7, 8}}),
                         [](const auto& p) { return std::string(p.param.name); });

struct LeaveCase {
    const char* name;
    std::vector<KeyEvent> keys;
};

class ColourMenuLeave : public ColourScreen, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(ColourMenuLeave, LeavesABlankScreen) {
    con.fill('x', 0x42);
    // The current attribute is set to the same odd value as the cells, so blanks written in
    // whatever attribute is current would fail the check for 0x07.
    set_attribute(0x42);
    push(GetParam().keys);
    colour_menu(dir);
    // No key may be left over, which shows that the menu ended on the last key and not earlier.
    EXPECT_EQ(con.keys_left(), 0u);
    for (int r = 0; r < screen_rows; ++r)
        for (int col = 0; col < screen_cols; ++col) {
            EXPECT_EQ(con.cell(r, col).ch, ' ') << r << "," << col;
            EXPECT_EQ(con.attr_at(r, col), 0x07) << r << "," << col;
        }
}

// Quit is item 7, six Downs from the top. QuitAfterPicker needs all six again, because the menu
// starts over on item 1 after the picker.
INSTANTIATE_TEST_SUITE_P(
    Keys, ColourMenuLeave,
    ::testing::Values(LeaveCase{"Esc", {esc}}, LeaveCase{"Quit", {down, down, down, down, down, down, enter}},
                      LeaveCase{"QuitAfterPicker", {enter, right, enter, down, down, down, down, down, down, enter}},
                      LeaveCase{"EscAfterSave", {down, down, down, down, enter, esc}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tulvo
