#include "term/term_style.h"

namespace tulvo {

int16_t curses_colour(int pc_colour) {
    // PC: black blue green cyan red magenta brown grey.
    // curses: black red green yellow blue magenta cyan white.
    static constexpr int16_t dark[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return static_cast<int16_t>(dark[pc_colour & 7] + (pc_colour & 8));
}

CellStyle cell_style(uint8_t attr, ColourDepth depth) {
    const int fg = attr & 0x0F;
    const int bg = attr >> 4;
    CellStyle style;
    switch (depth) {
        case ColourDepth::sixteen:
            style.fg = curses_colour(fg);
            style.bg = curses_colour(bg);
            break;
        case ColourDepth::eight:
            style.fg = curses_colour(fg & 7);
            style.bg = curses_colour(bg & 7);
            style.bold = (fg & 8) != 0;
            break;
        case ColourDepth::mono: {
            const bool light_back = (bg & 7) == 7;
            if ((fg & 7) == (bg & 7) || (!light_back && (fg & 7) == 0)) {
                // Nothing shows but the background.
                style.blank = true;
                style.reverse = light_back;
                break;
            }
            style.reverse = light_back;
            style.underline = !light_back && (fg & 7) == 1;
            style.bold = (fg & 8) != 0;
            break;
        }
    }
    return style;
}

ColourDepth colour_depth(int colors, int pairs) {
    if (colors >= 16 && pairs >= 16 * 16) return ColourDepth::sixteen;
    if (colors >= 8 && pairs >= 8 * 8) return ColourDepth::eight;
    return ColourDepth::mono;
}

int colour_pair(const CellStyle& style, ColourDepth depth, int pairs) {
    if (depth == ColourDepth::mono) return 0;
    const int side = depth == ColourDepth::sixteen ? 16 : 8;
    const int index = style.fg * side + style.bg;
    if (pairs > side * side) return index + 1;
    // One pair short of a pair each: grey on black takes pair 0.
    const int grey_on_black = 7 * side + 0;
    if (index == grey_on_black) return 0;
    return index < grey_on_black ? index + 1 : index;
}

}  // namespace tulvo
