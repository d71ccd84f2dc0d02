#include "term/term_style.h"

#include <set>

#include <gtest/gtest.h>

namespace tulvo {
namespace {

CellStyle colours(int16_t fg, int16_t bg, bool bold = false) {
    CellStyle s;
    s.fg = fg;
    s.bg = bg;
    s.bold = bold;
    return s;
}

CellStyle mono(bool reverse, bool bold = false, bool underline = false, bool blank = false) {
    CellStyle s;
    s.reverse = reverse;
    s.bold = bold;
    s.underline = underline;
    s.blank = blank;
    return s;
}

TEST(CursesColour, PcOrderToCursesOrder) {
    // PC: black blue green cyan red magenta brown grey, then the bright ones.
    const int16_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(curses_colour(pc), expected[pc]) << pc;
}

TEST(CellStyle, SixteenColours) {
    const struct {
        uint8_t attr;
        CellStyle style;
    } cases[] = {
        {0x1F, colours(15, 4)},                                                 // white on blue
        {0x67, colours(7, 3)},                                                  // grey on brown
        {0x70, colours(0, 7)},  {0x07, colours(7, 0)}, {0x4E, colours(11, 1)},  // yellow on red
        {0xC9, colours(12, 9)},                                                 // light blue on light red
    };
    for (const auto& c : cases) EXPECT_EQ(cell_style(c.attr, ColourDepth::sixteen), c.style) << std::hex << int(c.attr);
}

TEST(CellStyle, EightColoursShowBrightAsBoldOrDark) {
    const struct {
        uint8_t attr;
        CellStyle style;
    } cases[] = {
        {0x1F, colours(7, 4, true)},                                                // white: bold light grey
        {0x17, colours(7, 4)},       {0x67, colours(7, 3)}, {0xC0, colours(0, 1)},  // light red background: red
        {0x89, colours(4, 0, true)},                                                // light blue on dark grey
    };
    for (const auto& c : cases) EXPECT_EQ(cell_style(c.attr, ColourDepth::eight), c.style) << std::hex << int(c.attr);
}

TEST(CellStyle, MonochromeAsAPcMonochromeAdapter) {
    const struct {
        uint8_t attr;
        CellStyle style;
    } cases[] = {
        {0x07, mono(false)},
        {0x70, mono(true)},
        {0x0F, mono(false, true)},
        {0x01, mono(false, false, true)},  // underline
        {0x09, mono(false, true, true)},   // bright underline
        {0x78, mono(true, true)},
        {0x1F, mono(false, true)},  // a dark background counts as black
        {0x87, mono(false)},        // the blink bit is not shown
        {0x00, mono(false, false, false, true)},
        {0x77, mono(true, false, false, true)},  // grey on grey: a reverse blank
        {0x44, mono(false, false, false, true)},
        {0x10, mono(false, false, false, true)},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_style(c.attr, ColourDepth::mono), c.style) << std::hex << int(c.attr);
}

TEST(ColourDepth, FromTheColoursAndPairsOfTheTerminal) {
    const struct {
        int colors;
        int pairs;
        ColourDepth depth;
    } cases[] = {
        {256, 65536, ColourDepth::sixteen},                               // xterm-256color, tmux-256color
        {16, 256, ColourDepth::sixteen},                                  // xterm-16color and its kind
        {16, 255, ColourDepth::eight},      {8, 64, ColourDepth::eight},  // xterm, screen, linux
        {8, 63, ColourDepth::mono},         {2, 4, ColourDepth::mono},   {0, 0, ColourDepth::mono},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colour_depth(c.colors, c.pairs), c.depth) << c.colors << " colours, " << c.pairs << " pairs";
}

// Every combination a depth can show gets a pair of its own within the
// terminal's pairs, also when there is just one pair per combination.
TEST(ColourPair, EachCombinationItsOwnPairWithinTheTerminalsPairs) {
    const struct {
        ColourDepth depth;
        int pairs;
        int grey_on_black;  // the pair of curses colour 7 on 0
    } cases[] = {
        {ColourDepth::sixteen, 65536, 7 * 16 + 1},
        {ColourDepth::sixteen, 256, 0},
        {ColourDepth::eight, 64, 0},
        {ColourDepth::eight, 256, 7 * 8 + 1},
    };
    for (const auto& c : cases) {
        const int side = c.depth == ColourDepth::sixteen ? 16 : 8;
        std::set<int> used;
        for (int16_t fg = 0; fg < side; ++fg) {
            for (int16_t bg = 0; bg < side; ++bg) {
                const int pair = colour_pair(colours(fg, bg), c.depth, c.pairs);
                EXPECT_GE(pair, 0);
                EXPECT_LT(pair, c.pairs) << fg << " on " << bg;
                used.insert(pair);
            }
        }
        EXPECT_EQ(used.size(), static_cast<size_t>(side * side)) << c.pairs << " pairs";
        EXPECT_EQ(colour_pair(colours(7, 0), c.depth, c.pairs), c.grey_on_black) << c.pairs << " pairs";
    }
    EXPECT_EQ(colour_pair(colours(15, 4), ColourDepth::mono, 256), 0);
}

}  // namespace
}  // namespace tulvo
