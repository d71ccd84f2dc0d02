#include "text/cp437.h"

namespace tulvo {

namespace {

// Glyphs of 0x00-0x1F (0x00 is blank on a PC).
constexpr char16_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Glyphs of 0x80-0xFF.
constexpr char16_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Look-alikes that a keyboard or an input method may produce instead of the
// code page's own glyph.
struct Alias {
    char16_t code_point;
    uint8_t byte;
};
constexpr Alias aliases[] = {
    {0x03B2, 0xE1},  // Greek beta for sharp s
    {0x03BC, 0xE6},  // Greek mu for micro sign
    {0x2126, 0xEA},  // ohm sign
    {0x2211, 0xE4},  // n-ary summation
    {0x03D5, 0xED},  // phi symbol
    {0x2205, 0xED},  // empty set
    {0x2208, 0xEE},  // element of
};

// ASCII look-alikes of 0x00-0x1F, 0x7F (index 32) ...
constexpr char low_ascii[33] = {
    ' ', 'o', 'o', '*', '+', '*', '*', '*', '#', 'o', '#', '*', '*', '*', '*', '*', '>',
    '<', '|', '!', 'P', 'S', '-', '|', '^', 'v', '>', '<', 'L', '-', '^', 'v', '^',
};

// ... and of 0x80-0xFF.
constexpr char high_ascii[129] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--//!<>"   // A0
    ":%#|++++++|+++++"   // B0
    "++++-++++++++=++"   // C0
    "+++++++++++#####"   // D0
    "aBGpEsutOOOd8oen"   // E0
    "=+><()/~o..vn2# ";  // F0

// VT100 alternate character set letters of 0xB0-0xDF.
constexpr char box_acs[49] =
    "aaaxuuukkuxkjjjk"   // B0
    "mvwtqnttmlvwtqnv"   // C0
    "vwwmmllnnjl00000";  // D0

// The nearest ASCII letter of U+00C0-U+017F: the letter without its mark.
constexpr char latin_ascii[193] =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"   // 00C0
    "aaaaaaaceeeeiiiidnooooo?ouuuuyty"   // 00E0
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"   // 0100
    "GgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"   // 0120
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSs"   // 0140
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";  // 0160

// The nearest ASCII for a character that code page 437 lacks; '?' when
// there is none.
char nearest_ascii(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return ' ';
    if (c >= 0xC0 && c < 0x180) return latin_ascii[c - 0xC0];
    if (c == 0xA0 || c == 0x2002 || c == 0x2003 || c == 0x2009 || c == 0x202F) return ' ';
    if (c >= 0x2010 && c <= 0x2015) return '-';
    if (c >= 0x2018 && c <= 0x201B) return '\'';
    if (c >= 0x201C && c <= 0x201F) return '"';
    if (c == 0x2026) return '.';
    if (c == 0x20AC) return 'E';  // the euro sign
    return '?';
}

// The next code point of `text` from `at`, which it moves past; U+FFFD for
// a byte that starts no well-formed sequence (that byte alone is skipped).
char32_t next_code_point(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    int length = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (length == 1) {
        ++at;
        return lead;
    }
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    char32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and what lies past U+10FFFF are no characters.
    static constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++at;
        return 0xFFFD;
    }
    at += length;
    return c;
}

}  // namespace

std::string cp437_from_utf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        const char32_t c = next_code_point(utf8, at);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const int byte = c < 0x20 ? -1 : unicode_to_cp437(c);
        // The PC's symbols for 0x01-0x1F are control bytes in a file.
        if (byte >= 0x20)
            out.push_back(static_cast<char>(byte));
        else
            out.push_back(nearest_ascii(c));
    }
    return out;
}

char32_t cp437_to_unicode(uint8_t byte) {
    if (byte < 0x20) return low_glyphs[byte];
    if (byte < 0x7F) return byte;
    if (byte == 0x7F) return 0x2302;
    return high_glyphs[byte - 0x80];
}

int unicode_to_cp437(char32_t code_point) {
    if (code_point >= 0x20 && code_point < 0x7F) return static_cast<int>(code_point);
    if (code_point == 0x2302) return 0x7F;
    for (int i = 0; i < 128; ++i)
        if (high_glyphs[i] == code_point) return 0x80 + i;
    for (int i = 1; i < 32; ++i)
        if (low_glyphs[i] == code_point) return i;
    for (const Alias& alias : aliases)
        if (alias.code_point == code_point) return alias.byte;
    return -1;
}

char32_t compose_latin(char32_t base, char32_t mark) {
    struct Composition {
        char base;
        char16_t mark;
        char16_t upper;  // the capital; the small letter is 0x20 above it, from a base 0x20 above
    };
    static constexpr Composition compositions[] = {
        {'A', 0x300, 0xC0}, {'A', 0x301, 0xC1}, {'A', 0x302, 0xC2}, {'A', 0x303, 0xC3}, {'A', 0x308, 0xC4},
        {'A', 0x30A, 0xC5}, {'C', 0x327, 0xC7}, {'E', 0x300, 0xC8}, {'E', 0x301, 0xC9}, {'E', 0x302, 0xCA},
        {'E', 0x308, 0xCB}, {'I', 0x300, 0xCC}, {'I', 0x301, 0xCD}, {'I', 0x302, 0xCE}, {'I', 0x308, 0xCF},
        {'N', 0x303, 0xD1}, {'O', 0x300, 0xD2}, {'O', 0x301, 0xD3}, {'O', 0x302, 0xD4}, {'O', 0x303, 0xD5},
        {'O', 0x308, 0xD6}, {'U', 0x300, 0xD9}, {'U', 0x301, 0xDA}, {'U', 0x302, 0xDB}, {'U', 0x308, 0xDC},
        {'Y', 0x301, 0xDD},
    };
    if (base == 'y' && mark == 0x308) return 0xFF;  // y diaeresis: its capital lies outside Latin-1
    const bool small = base >= 'a' && base <= 'z';
    const char32_t capital = small ? base - 0x20 : base;
    for (const Composition& c : compositions)
        if (static_cast<char32_t>(c.base) == capital && c.mark == mark) return small ? c.upper + 0x20 : c.upper;
    return 0;
}

uint8_t cp437_lower(uint8_t byte) {
    if (byte >= 'A' && byte <= 'Z') return static_cast<uint8_t>(byte - 'A' + 'a');
    switch (byte) {
        case 0x80: return 0x87;  // C cedilla
        case 0x8E: return 0x84;  // A diaeresis
        case 0x8F: return 0x86;  // A ring
        case 0x90: return 0x82;  // E acute
        case 0x92: return 0x91;  // AE
        case 0x99: return 0x94;  // O diaeresis
        case 0x9A: return 0x81;  // U diaeresis
        case 0xA5: return 0xA4;  // N tilde
        default: return byte;
    }
}

char cp437_acs_letter(uint8_t byte) {
    if (byte >= 0xB0 && byte <= 0xDF) return box_acs[byte - 0xB0];
    switch (byte) {
        case 0x04: return '`';  // diamond
        case 0x07: return '~';  // bullet
        case 0x9C: return '}';  // pound sterling
        case 0xE3: return '{';  // pi
        case 0xF1: return 'g';  // plus-minus
        case 0xF2: return 'z';  // greater or equal
        case 0xF3: return 'y';  // less or equal
        case 0xF8: return 'f';  // degree
        case 0xF9:
        case 0xFA: return '~';
        case 0xFE: return '0';  // square as a block
        default: return 0;
    }
}

char cp437_to_ascii(uint8_t byte) {
    if (byte < 0x20) return low_ascii[byte];
    if (byte < 0x7F) return static_cast<char>(byte);
    if (byte == 0x7F) return low_ascii[32];
    return high_ascii[byte - 0x80];
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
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
    for (char byte : cp437) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(byte)));
    return out;
}

std::string cp437_text(std::string_view cp437, bool utf8) {
    if (utf8) return utf8_from_cp437(cp437);
    std::string out;
    out.reserve(cp437.size());
    for (char byte : cp437) out.push_back(cp437_to_ascii(static_cast<uint8_t>(byte)));
    return out;
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace tulvo
