// Code page 437 text as UTF-8, for text that leaves the program other than
// through the terminal console: the command line's output and the
// iCalendar export.
#pragma once

#include <string>
#include <string_view>

namespace tulvo {

// Every byte as the glyph a PC shows for it (cp437_to_unicode), so control
// bytes of a damaged file come out as visible symbols, never as controls.
std::string utf8_from_cp437(std::string_view cp437);

// The UTF-8 form of one code point (at most U+10FFFF) appended to `out`.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace tulvo
