/*
 * Replaces box-drawing bytes one for one, so the text keeps its length and its columns stay
 * aligned.
 */
#include "store/print_text.h"

namespace tulvo {

void to_plain_ascii(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        // Where char is signed these bytes are negative and would match no case without the cast.
        switch (static_cast<unsigned char>(*p)) {
            case 0xB3: *p = '|'; break;
            case 0xC4: *p = '-'; break;
            case 0xB4:
            case 0xBF:
            case 0xC0:
            case 0xC1:
            case 0xC2:
            case 0xC3:
            case 0xC5:
            case 0xD9:
            case 0xDA: *p = '+'; break;
            default: break;
        }
    }
}

}  // namespace tulvo
