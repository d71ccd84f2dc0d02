// Placeholder until the colour configuration lands.
#include "popups/colour_menu.h"
namespace tulvo {
void colour_menu() {}
void colour_picker(int16_t&, int16_t&, const char*) {}
}  // namespace tulvo
