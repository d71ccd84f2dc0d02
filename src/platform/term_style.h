// How a PC attribute byte looks on a terminal: colours in curses order with
// the emphasis a terminal of the given depth needs, or the monochrome way.
#pragma once

#include <cstdint>

namespace tulvo {

enum class ColourDepth : uint8_t {
    mono,      // no colours (or NO_COLOR): shown as a PC monochrome adapter would
    eight,     // 8 colours: bright foreground as bold, bright background as its dark twin
    sixteen,   // 16 colours or more: all 16 foregrounds and backgrounds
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

}  // namespace tulvo
