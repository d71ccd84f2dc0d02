#include "term/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstdint>

namespace tulvo {

const char* terminfo_string(const char* capability) {
    const char* text = tigetstr(capability);
    // The cancelled marker is the address -1 by terminfo's own definition.
    const auto cancelled =
        reinterpret_cast<const char*>(static_cast<intptr_t>(-1));  // NOLINT(performance-no-int-to-ptr)
    return text == cancelled ? nullptr : text;
}

}  // namespace tulvo
