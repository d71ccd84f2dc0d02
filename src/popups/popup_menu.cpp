// Placeholder until the pop-up menu lands.
#include "popups/popup_menu.h"
namespace tulvo {
const char* const print_options_menu[] = {""};
const char* const configuration_menu[] = {""};
int16_t popup_menu(const char* const*, uint8_t, uint8_t, int16_t, int16_t) { return -1; }
}  // namespace tulvo
