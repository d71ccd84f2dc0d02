// Code page 437, the character set of every screen cell and data file, and
// its translation for a terminal: to Unicode for display, from Unicode for
// typed input, and to line drawing or plain ASCII where the locale cannot
// show Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tulvo {

// The glyph a PC shows for the byte; 0x00-0x1F and 0x7F are the PC's symbol
// glyphs, not control characters (0x00 and 0xFF show as blanks).
char32_t cp437_to_unicode(uint8_t byte);

// The byte whose glyph is `code_point` (a few look-alikes are accepted too,
// such as Greek beta for 0xE1); -1 when code page 437 has no such glyph.
int unicode_to_cp437(char32_t code_point);

// The precomposed letter of a Latin letter and a combining mark (grave,
// acute, circumflex, tilde, diaeresis, ring above, cedilla), as Unicode
// composes them; 0 when it composes none.  The table holds the Latin-1
// letters only: every letter of code page 437 made with a mark is among
// them, and no other composition could be typed.
char32_t compose_latin(char32_t base, char32_t mark);

// A combining mark (U+0300-U+036F): part of the character before it.
inline bool is_combining_mark(char32_t code_point) { return code_point >= 0x300 && code_point <= 0x36F; }

// The small letter of a capital of code page 437 (A-Z, and the eight
// accented capitals it has: Ç Ä Å É Æ Ö Ü Ñ); any other byte as it is.
uint8_t cp437_lower(uint8_t byte);

// The text with ASCII capitals made small and every other byte as it is:
// file names compared in any case, as DOS compares them.
std::string ascii_lower(std::string text);

// The VT100 alternate character set letter ('x' vertical line, 'q'
// horizontal line, 'l' upper left corner, ...) that stands for the byte on a
// terminal without Unicode; 0 when there is none.
char cp437_acs_letter(uint8_t byte);

// A printable ASCII character (32-126) that looks like the byte: box drawing
// to + - |, arrows to ^ v < >, accented letters to their base letter.
char cp437_to_ascii(uint8_t byte);

// Text for what leaves the program other than through the terminal console
// (the command line's output, the export, the notifier's line, a command's
// environment).  Every byte becomes the glyph a PC shows for it, so control
// bytes of a damaged file come out as visible symbols, never as controls.
std::string utf8_from_cp437(std::string_view cp437);
// The same as UTF-8 or, for a locale that is not UTF-8, as look-alike ASCII.
std::string cp437_text(std::string_view cp437, bool utf8);

// UTF-8 text as code page 437, for what comes into the data files from
// outside (an imported calendar).  A character the code page has becomes its
// byte; one it lacks becomes the nearest ASCII letter or sign (a letter
// without its accent, a dash or a quote) or "?", as does a byte that is no
// UTF-8.  Control characters (a line end, a tab) become spaces: no byte below
// 0x20 is written, for those end a line or the file of a data file.
std::string cp437_from_utf8(std::string_view utf8);

// The UTF-8 form of one code point (at most U+10FFFF) appended to `out`.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace tulvo
