// How a PC attribute byte looks on a terminal: colours in curses order with
// the emphasis a terminal of the given depth needs, or the monochrome way.
#pragma once

#include <cstdint>

namespace tulvo {

enum class ColourDepth : uint8_t {
    mono,     // no colours (or NO_COLOR): shown as a PC monochrome adapter would
    eight,    // 8 colours: bright foreground as bold, bright background as its dark twin
    sixteen,  // 16 colours or more: all 16 foregrounds and backgrounds
};

struct CellStyle {
    int16_t fg = 7;  // curses colour numbers, 0-15 (0-7 unless sixteen)
    int16_t bg = 0;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
    bool blank = false;  // invisible text: show a space
    bool operator==(const CellStyle&) const = default;
};

// The curses colour of PC colour 0-15: PC 1 is blue, curses 1 is red.
int16_t curses_colour(int pc_colour);

// Monochrome, as a PC monochrome adapter shows attributes: a light grey
// background (0x70) is reverse video, foreground 1 on black is underlined,
// the intensity bit of the foreground is bold, equal foreground and
// background are invisible (a blank cell, reverse on grey), every other
// background counts as black and the background's intensity bit (blink on
// the PC) is not shown.  Colours stay at 7 on 0.
CellStyle cell_style(uint8_t attr, ColourDepth depth);

// What a terminal with `colors` colours and `pairs` colour pairs can show.
// Each combination of foreground and background needs a pair of its own;
// pair 0, the terminal's own colours, stands in for grey on black, so 16
// colours need 256 pairs (as the *-16color entries have) and 8 need 64.
ColourDepth colour_depth(int colors, int pairs);

// The colour pair of `style` on such a terminal at `depth`: 0 for grey on
// black when the pairs are just enough, and for every style in mono.
int colour_pair(const CellStyle& style, ColourDepth depth, int pairs);

}  // namespace tulvo
