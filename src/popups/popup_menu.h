// The boxed pop-up menu, chosen with Up, Down, Enter and Esc, and the two
// entry lists of the program.
#pragma once

#include <cstdint>

namespace tulvo {

// Entry 0 is the title, then the items, ended by an empty entry.
extern const char* const print_options_menu[];
extern const char* const configuration_menu[];

// Draws the menu with its top-left corner at (row, col) over whatever the
// screen shows and leaves it there.  The number of the chosen item (1 ...)
// after Enter, -1 after Esc.  The menu must have at least one item.
int16_t popup_menu(const char* const* entries, uint8_t attr_items, uint8_t attr_selected, int16_t row, int16_t col);

}  // namespace tulvo
