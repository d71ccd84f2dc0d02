// What the two print files share: the two ways of printing that the print
// menu offers, and the plain form of the box-drawing characters.
#pragma once

#include <cstdint>

namespace tulvo {

// The results of the print menu.
constexpr int16_t print_with_graphics = 1;  // box-drawing characters as they are
constexpr int16_t print_plain = 2;          // "+", "-" and "|" in their place

// Converts the single-line box characters of a NUL-terminated string in place.
void to_plain_ascii(char* text);

}  // namespace tulvo
