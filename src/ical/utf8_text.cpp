/*
 * Converts code page 437 text byte by byte: each byte is mapped to a code point, whose one to four
 * UTF-8 bytes are appended to the result.
 */
#include "ical/utf8_text.h"

#include <cstdint>

#include "platform/cp437.h"

namespace tulvo {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+2588 becomes E2 96 88: the top four bits, then two groups of six.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string utf8_from_cp437(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    // Where char is signed, the cast keeps bytes from 0x80 up at 128-255 instead of negative.
    for (char byte : cp437) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(byte)));
    return out;
}

}  // namespace tulvo
