/*
 * Lets the user pick an attribute from a pop-up menu and edit it as a foreground and background
 * pair. colour_menu loops over popup_menu, splits the chosen attribute into two numbers, passes
 * them by reference to colour_picker and packs the result back into the shared colours, so the
 * next pass already draws with it. An edit stays in memory until the save item writes the colour
 * file, and the restore item replaces unsaved edits with the stored set.
 */
#include "popups/colour_menu.h"

#include "popups/popup_menu.h"
#include "screen/colours.h"
#include "screen/keyboard.h"
#include "screen/text_screen.h"

namespace tulvo {

namespace {

constexpr int16_t sample_row = 3;
constexpr int16_t foreground_row = 4;
constexpr int16_t palette_row = 5;
constexpr int16_t background_row = 6;
constexpr int16_t keys_row = 7;
constexpr int16_t left_col = 5;
// The palette is 16 blocks of three cells from left_col, so it ends at column 5 + 48 - 1 = 52 and
// the labels start right after it.
constexpr int16_t label_col = 53;

constexpr const char foreground_marker[] = "\x1F";  // points down at the foreground block
constexpr const char background_marker[] = "\x1E";  // points up at the background block

// Nothing has been drawn yet for a colour or for the selected row.
constexpr int16_t unset = -1;

enum : int16_t { select_foreground = 0, select_background = 1 };

// The middle cell of colour c's three-cell block in the palette.
int16_t marker_col(int16_t colour) { return static_cast<int16_t>(3 * colour + 6); }

// Good for single steps only: 16 becomes 0 and -1 becomes 15, but 18 would also become 0, not 2.
// The picker moves a colour by one per key, so that is enough.
int16_t wrap_colour(int16_t colour) {
    if (colour > 15) return 0;
    if (colour < 0) return 15;
    return colour;
}

void draw_picker_frame() {
    set_attribute(colours.attr_normal);
    // Blanks columns 5 to 70 in steps of three, which covers the labels as well as the palette.
    for (int16_t row = sample_row; row <= keys_row; ++row)
        for (int16_t col = left_col; col <= 68; col = static_cast<int16_t>(col + 3)) put_text(row, col, "   ");
    for (int16_t c = 0; c < 16; ++c) {
        set_attribute(static_cast<uint16_t>(c));
        put_text(palette_row, static_cast<int16_t>(left_col + 3 * c), "\xDB\xDB\xDB");
    }
    set_attribute(colours.attr_normal);
    put_text(foreground_row, label_col, "Foreground Color");
    put_text(background_row, label_col, "Background Color");
    // The blank after \xD9 must stay: a hex escape takes every hex digit that follows, so the E of
    // Esc would otherwise become part of it.
    put_text(keys_row, left_col, "Keys to use: \x18\x19 \x1A\x1B \x11\xC4\xD9 Esc");
}

// The attribute of each item 1-4 of the configuration menu.
uint8_t ColourScheme::*const item_attribute[] = {
    &ColourScheme::attr_normal,
    &ColourScheme::attr_highlight,
    &ColourScheme::attr_popup,
    &ColourScheme::attr_popup_highlight,
};

// These are positions in configuration_menu, as are 1-4 for the attributes; reordering that list
// means changing these and item_attribute too.
constexpr int16_t choice_save = 5;
constexpr int16_t choice_restore = 6;
constexpr int16_t choice_quit = 7;

}  // namespace

void colour_picker(int16_t& foreground, int16_t& background, const char* sample_text) {
    draw_picker_frame();
    int16_t selected = select_foreground;
    // The unset values differ from every wrapped colour and from both rows, so the first pass that
    // reaches the drawing code paints the sample and both markers without a special case.
    int16_t drawn_foreground = unset;
    int16_t drawn_background = unset;
    int16_t drawn_selected = unset;

    for (;;) {
        KeyEvent key;
        // read_key also returns when no key waits; such a pass changes nothing and finds nothing
        // to redraw, apart from the first drawing.
        read_key(key);
        if (key.kind == KeyKind::extended) {
            int16_t& colour = selected == select_foreground ? foreground : background;
            switch (key.code) {
                case scan::up: selected = select_foreground; break;
                case scan::down: selected = select_background; break;
                case scan::right: ++colour; break;
                case scan::left: --colour; break;
                default: break;
            }
        } else if (is_char(key, ch::enter) || is_char(key, ch::esc)) {
            return;
        }
        foreground = wrap_colour(foreground);
        background = wrap_colour(background);

        // This has to come before the two marker blocks, which update the drawn values it
        // compares. It also leaves attr_normal set for them.
        if (foreground != drawn_foreground || background != drawn_background) {
            // The background takes the high four bits: background 1 with foreground 15 gives 1 *
            // 16 + 15 = 31, or 0x1F.
            set_attribute(static_cast<uint16_t>(background * 16 + foreground));
            put_text(sample_row, left_col, sample_text);
            set_attribute(colours.attr_normal);
        }
        // The moving marker is written in the current attribute, attr_normal;
        // only the marker of the row that is not selected is highlighted.
        if (foreground != drawn_foreground) {
            // The old marker is blanked first, since the new one lands three columns away (or at
            // the other end after a wrap) and would not cover it.
            if (drawn_foreground != unset) put_text(foreground_row, marker_col(drawn_foreground), " ");
            put_text(foreground_row, marker_col(foreground), foreground_marker);
            drawn_foreground = foreground;
            set_cursor(0, 0);
        }
        if (background != drawn_background) {
            if (drawn_background != unset) put_text(background_row, marker_col(drawn_background), " ");
            put_text(background_row, marker_col(background), background_marker);
            drawn_background = background;
            set_cursor(0, 0);
        }
        // Both markers are reset to normal before one is highlighted, so the highlight left from
        // the previous selection goes away. A colour change alone skips this block, because the
        // marker that is not selected has not moved.
        if (selected != drawn_selected) {
            put_text(foreground_row, marker_col(foreground), foreground_marker);
            put_text(background_row, marker_col(background), background_marker);
            set_attribute(colours.attr_highlight);
            if (selected == select_foreground)
                put_text(background_row, marker_col(background), background_marker);
            else
                put_text(foreground_row, marker_col(foreground), foreground_marker);
            set_attribute(colours.attr_normal);
            drawn_selected = selected;
            set_cursor(0, 0);
        }
    }
}

void colour_menu(const DataDir& dir) {
    // Another calendar on the same directory may have saved its colours.
    reload_colours_if_changed(dir);
    for (;;) {
        blank_screen();
        // Read afresh each pass, so a new pop-up colour shows at once.
        int16_t choice = popup_menu(configuration_menu, colours.attr_popup, colours.attr_popup_highlight, 10, 5);
        blank_screen();
        if (choice == -1 || choice == choice_quit) return;
        if (choice >= 1 && choice <= 4) {
            uint8_t& attr = colours.*item_attribute[choice - 1];
            // The reverse of the packing in the picker: 0x67 gives foreground 7 and background 6.
            int16_t foreground = static_cast<int16_t>(attr & 0x0F);
            int16_t background = static_cast<int16_t>(attr >> 4);
            colour_picker(foreground, background, configuration_menu[choice]);
            // Esc keeps what is shown, just as Enter does.
            attr = static_cast<uint8_t>(background * 16 + foreground);
        } else if (choice == choice_save) {
            save_colours(dir);
        } else if (choice == choice_restore) {
            // load_colours fills only the stored defaults, so select_colour_set must follow to
            // bring them into use. If no file is found the stored values stay as they were and are
            // selected again.
            VideoMode video_mode = get_video_mode();
            load_colours(dir);
            select_colour_set(video_mode);
        }
    }
}

}  // namespace tulvo
