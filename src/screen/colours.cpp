#include "screen/colours.h"

#include "platform/console.h"
#include "platform/data_dir.h"

namespace tulvo {

ColourScheme colours{0, 0, 0, 0};
StoredColours stored_colours = builtin_colours;

uint16_t get_video_mode() { return static_cast<uint16_t>(console().video_mode() & 0xFF); }

void select_colour_set(uint16_t video_mode) {
    const StoredColours& s = stored_colours;
    if (video_mode == monochrome_mode) {
        colours.attr_normal = s.MNORM;
        colours.attr_highlight = s.MREVR;
        colours.attr_popup = s.MPNORM;
        colours.attr_popup_highlight = s.MPREVR;
    } else {
        colours.attr_normal = s.CNORM;
        colours.attr_highlight = s.CREVR;
        colours.attr_popup = s.CPNORM;
        colours.attr_popup_highlight = s.CPREVR;
    }
}

void load_colours() {
    auto file = open_data_file(colour_file_name, "rb");
    if (!file) return;
    uint8_t* fields[] = {&stored_colours.MNORM, &stored_colours.MREVR, &stored_colours.MPNORM,
                         &stored_colours.MPREVR, &stored_colours.CNORM, &stored_colours.CREVR,
                         &stored_colours.CPNORM, &stored_colours.CPREVR};
    for (uint8_t* field : fields) {
        int byte = file->get();
        if (byte < 0) break;
        *field = static_cast<uint8_t>(byte);
    }
    file->close();
}

bool save_colours() {
    auto file = open_data_file(colour_file_name, "wb");
    if (!file) return false;
    const StoredColours& s = stored_colours;
    const ColourScheme& c = colours;
    uint8_t bytes[8];
    if (get_video_mode() == monochrome_mode) {
        const uint8_t out[8] = {c.attr_normal, c.attr_highlight, c.attr_popup, c.attr_popup_highlight,
                                s.CNORM, s.CREVR, s.CPNORM, s.CPREVR};
        for (int i = 0; i < 8; ++i) bytes[i] = out[i];
    } else {
        const uint8_t out[8] = {s.MNORM, s.MREVR, s.MPNORM, s.MPREVR,
                                c.attr_normal, c.attr_highlight, c.attr_popup, c.attr_popup_highlight};
        for (int i = 0; i < 8; ++i) bytes[i] = out[i];
    }
    for (uint8_t b : bytes) file->put(static_cast<char>(b));
    return file->close();
}

void reset_colours() {
    colours = ColourScheme{0, 0, 0, 0};
    stored_colours = builtin_colours;
}

}  // namespace tulvo
