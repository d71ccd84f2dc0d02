#include "popups/popup_menu.h"

#include <cstring>

#include "screen/keyboard.h"
#include "screen/text_screen.h"

namespace tulvo {

// Every entry of a menu has the title's length, so the title (with its runs
// of 0xC4) fills the top border from corner to corner.
const char* const print_options_menu[] = {
    "\xC4\xC4 Print File Options \xC4\xC4",
    "With graphics characters",
    "No graphics characters  ",
    "",
};

const char* const configuration_menu[] = {
    "\xC4\xC4\xC4\xC4 Configuration \xC4\xC4\xC4\xC4",
    "Normal Text            ",
    "Highlighted Text       ",
    "Pop-up Normal          ",
    "Pop-up Highlighted     ",
    "Save                   ",
    "Restore Defaults       ",
    "Quit                   ",
    "",
};

namespace {

// Up and down arrows, then the picture of the Enter key.
const char keys_line[] = "Keys to use: \x18\x19 \x11\xC4\xD9 Esc ";

}  // namespace

int16_t popup_menu(const char* const* entries, uint8_t attr_items, uint8_t attr_selected, int16_t row, int16_t col) {
    set_attribute(attr_items);
    // Entries are not padded: behind a short one the screen keeps what it had.
    int16_t width = 0;
    int16_t i = 0;
    for (; entries[i][0] != '\0'; ++i) {
        const auto length = static_cast<int16_t>(std::strlen(entries[i]));
        if (length > width) width = length;
        put_text(static_cast<int16_t>(row + i), static_cast<int16_t>(col + 1), entries[i]);
    }
    const int16_t last = static_cast<int16_t>(i - 1);
    const auto right = static_cast<int16_t>(col + width + 1);
    const auto bottom = static_cast<int16_t>(row + last + 1);

    put_text(row, col, "\xDA");
    put_text(row, right, "\xBF");
    for (int16_t k = 1; k <= last; ++k) {
        put_text(static_cast<int16_t>(row + k), col, "\xB3");
        put_text(static_cast<int16_t>(row + k), right, "\xB3");
    }
    put_text(bottom, col, "\xC0");
    put_text(bottom, right, "\xD9");
    for (int16_t k = 1; k <= width; ++k) put_text(bottom, static_cast<int16_t>(col + k), "\xC4");
    put_text(static_cast<int16_t>(bottom + 1), col, keys_line);

    int16_t selection = 1;
    int16_t shown = 0;  // the item drawn in attr_selected; 0 for none yet
    for (;;) {
        KeyEvent key;
        read_key(key);
        if (key.kind == KeyKind::extended) {
            if (key.code == scan::up) --selection;
            if (key.code == scan::down) ++selection;
            if (selection < 1) selection = 1;
            if (selection > last) selection = last;
        } else if (key.kind == KeyKind::character) {
            if (key.code == ch::enter) return selection;
            if (key.code == ch::esc) return -1;
        }
        if (selection != shown) {
            if (shown != 0) {
                set_attribute(attr_items);
                put_text(static_cast<int16_t>(row + shown), static_cast<int16_t>(col + 1), entries[shown]);
            }
            set_attribute(attr_selected);
            put_text(static_cast<int16_t>(row + selection), static_cast<int16_t>(col + 1), entries[selection]);
            shown = selection;
        }
    }
}

}  // namespace tulvo
