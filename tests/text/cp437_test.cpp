/*
 * Pins down how code page 437 bytes map to Unicode glyphs, alternate character set letters and
 * plain ASCII, and how code points and UTF-8 text map back. Most tests walk a table of input and
 * expected output; two sweep the byte range instead, so a gap in a lookup shows up even where no
 * table row covers it. Single-byte lookups treat values below 0x20 as glyphs, while text
 * conversion turns control characters into spaces. No state is shared, so the tests can run in any
 * order.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

namespace tulvo {
namespace {

TEST(Cp437, GlyphsOfEachRange) {
    const struct {
        uint8_t byte;
        char32_t glyph;
    } cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'},
        {0x18, U'\u2191'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x41, U'A'},      {0x7E, U'~'},
        {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'},
        {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xC4, U'\u2500'}, {0xC5, U'\u253C'}, {0xC9, U'\u2554'},
        {0xD9, U'\u2518'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xF8, U'\u00B0'},
        {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    // The cast to int makes a failure print the byte as a hex number; a uint8_t would be streamed
    // as a character.
    for (const auto& c : cases) EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph) << std::hex << int(c.byte);
}

TEST(Cp437, EveryGlyphReadsBackAsItsByte) {
    // Starts at 1 because 0x00 and 0x20 both show a space, and a space reads back as 0x20, so byte
    // 0 cannot make the round trip.
    for (int byte = 1; byte < 256; ++byte)
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(byte))), byte) << std::hex << byte;
}

TEST(Cp437, LookAlikesAndUnknownCharacters) {
    const struct {
        char32_t code_point;
        // An int, since -1 means that no byte fits and 0 to 255 are all taken by bytes.
        int byte;
    } cases[] = {
        {U'\u03B2', 0xE1},                     // beta typed for sharp s
        {U'\u03BC', 0xE6},                     // mu typed for micro
        {U'\u2126', 0xEA},                     // ohm sign typed for omega
        {U' ', 0x20},        {U'\u20AC', -1},  // euro sign
        {U'\u4E2D', -1},     {U'\u0001', -1},  // a control character is no glyph
        {U'\U0001F600', -1},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_to_cp437(c.code_point), c.byte) << std::hex << uint32_t(c.code_point);
}

TEST(Cp437, LineDrawingInTheAlternateCharacterSet) {
    const struct {
        uint8_t byte;
        // 0 means no letter, unlike the character '0' expected for 0xDB. Single and double lines
        // share a letter: 0xB3 and 0xBA both give 'x'.
        char letter;
    } cases[] = {
        {0xB3, 'x'}, {0xBA, 'x'}, {0xC4, 'q'}, {0xCD, 'q'}, {0xDA, 'l'}, {0xC9, 'l'}, {0xBF, 'k'}, {0xBB, 'k'},
        {0xC0, 'm'}, {0xC8, 'm'}, {0xD9, 'j'}, {0xBC, 'j'}, {0xC3, 't'}, {0xCC, 't'}, {0xB4, 'u'}, {0xB9, 'u'},
        {0xC2, 'w'}, {0xCB, 'w'}, {0xC1, 'v'}, {0xCA, 'v'}, {0xC5, 'n'}, {0xCE, 'n'}, {0xD8, 'n'}, {0xB1, 'a'},
        {0xDB, '0'}, {0xF8, 'f'}, {0xF1, 'g'}, {'A', 0},    {0x82, 0},   {0x18, 0},   {0x20, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_acs_letter(c.byte), c.letter) << std::hex << int(c.byte);
}

// ASCII keeps a distinction that the alternate set drops: 0xC4 gives '-' and 0xCD gives '=', where
// both were 'q' there.
TEST(Cp437, AsciiLookAlikes) {
    const struct {
        uint8_t byte;
        char ascii;
    } cases[] = {
        {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '='}, {0xDA, '+'}, {0xC5, '+'}, {0xD9, '+'}, {0xB4, '+'},
        {0x18, '^'}, {0x19, 'v'}, {0x1A, '>'}, {0x1B, '<'}, {0x10, '>'}, {0x11, '<'}, {0x1E, '^'}, {0x1F, 'v'},
        {0x80, 'C'}, {0x82, 'e'}, {0x8E, 'A'}, {0x99, 'O'}, {0xA4, 'n'}, {0xA5, 'N'}, {0xDB, '#'}, {0xB0, ':'},
        {0xF1, '+'}, {0xFD, '2'}, {0xFF, ' '}, {0x00, ' '}, {'A', 'A'},  {'~', '~'},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_to_ascii(c.byte), c.ascii) << std::hex << int(c.byte);
}

TEST(Cp437, EveryByteHasAPrintableAsciiLookAlike) {
    for (int byte = 0; byte < 256; ++byte) {
        const char ascii = cp437_to_ascii(static_cast<uint8_t>(byte));
        // Both bounds matter: a byte above 0x7F passed through unchanged is negative where char is
        // signed and fails here, but exceeds 126 where it is unsigned.
        EXPECT_GE(ascii, 32) << std::hex << byte;
        EXPECT_LE(ascii, 126) << std::hex << byte;
    }
}

}  // namespace
}  // namespace tulvo

namespace tulvo {
namespace {

TEST(Cp437, Utf8InWithNearestAsciiForWhatTheCodePageLacks) {
    const struct {
        // Literals are split after some escapes because a hex escape takes in every hex digit that
        // follows: "\xB3d" would be read as one escape.
        const char* utf8;
        const char* cp437;
    } cases[] = {
        {"plain text", "plain text"},
        {"M\xC3\xBCller caf\xC3\xA9 \xC3\x85", "M\x81ller caf\x82 \x8F"},       // the code page's own letters
        {"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "\xC9\xCD\xBB"},               // box drawing
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA \xC4\x8C" "esk\xC3\xBD", "L\xA2" "dz Cesky"},  // letters without their accents
        {"\xE2\x82\xAC" "5 \xE2\x80\x94 \xE2\x80\x9Cok\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99", "E5 - \"ok\" 's'"},
        {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "?? ?"},                   // no look-alike
        {"a\tb\r\nc\x01" "d", "a b  c d"},                                      // controls: spaces, never bytes below 0x20
        {"\xE2\x98\xBA", "?"},                                                  // the PC's glyph of 0x01 is no text byte
        {"bad \xFF\xC3 \xE2\x82", "bad ?? ??"},                                 // no UTF-8
        {"\xC0\xAF", "??"},                                                     // an overlong form
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_from_utf8(c.utf8), c.cp437) << c.utf8;
}

}  // namespace
}  // namespace tulvo
