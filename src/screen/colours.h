// The four display attributes, their built-in monochrome and colour defaults,
// and the 8-byte colour file that keeps the user's choice of both sets.
#pragma once

#include <cstdint>

#include "store/colour_file.h"
#include "term/console.h"

namespace tulvo {

struct ColourScheme {
    uint8_t attr_popup;
    uint8_t attr_highlight;
    uint8_t attr_popup_highlight;
    uint8_t attr_normal;
};

// The current attributes; zeros until select_colour_set fills them.
extern ColourScheme colours;

// The stored defaults, in colour file order.
struct StoredColours {
    uint8_t MNORM, MREVR, MPNORM, MPREVR;
    uint8_t CNORM, CREVR, CPNORM, CPREVR;
};

constexpr StoredColours builtin_colours{0x07, 0x70, 0x07, 0x70, 0x1F, 0x67, 0x70, 0x07};
extern StoredColours stored_colours;

VideoMode get_video_mode();
void select_colour_set(VideoMode video_mode);
// Reads TULVO.CFG into the stored defaults; a missing or short file leaves
// the rest as they are.  path_too_long is for the program to end on.
FileResult load_colours(const DataDir& dir);
// Writes TULVO.CFG; silent on failure, as the colour file always is.  The
// result is there for tests.
bool save_colours(const DataDir& dir);
// The colour file is shared with every other calendar on the data
// directory, and the last one to save it wins.  So that what another one
// saved is seen, the colour menu calls this as it opens: the file is read
// again, and its set selected, when it is not as this program last read or
// wrote it; otherwise the colours of this run, saved or not, stay.
void reload_colours_if_changed(const DataDir& dir);

// Back to the start-of-run state (tests).
void reset_colours();

}  // namespace tulvo
