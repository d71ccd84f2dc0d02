// The colour configuration menu and its colour picker.
#pragma once

#include <cstdint>

#include "store/data_dir.h"

namespace tulvo {

// Returns with the screen blanked; the caller redraws.
void colour_menu(const DataDir& dir);
// Changes foreground and background (0-15) in place until Enter or Esc.
void colour_picker(int16_t& foreground, int16_t& background, const char* sample_text);

}  // namespace tulvo
