// Code page 437 to and from UTF-8, as the terminal console shows cells and
// takes typed text: every byte's glyph, written as UTF-8 and read back,
// gives the byte again; any UTF-8 text maps only onto bytes whose glyph is
// the character read (or a look-alike that maps back to itself); typed text
// outside ASCII never becomes a control key; the fallbacks stay printable.
//
// Input: any bytes, taken both as code page 437 text and as UTF-8 text.
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "support.h"
#include "term/term_keys.h"
#include "text/cp437.h"

using namespace tulvo;

namespace {

// Letters of the VT100 alternate character set that terminfo's acsc can name.
constexpr const char acs_letters[] = "+,-.0`afghijklmnopqrstuvwxyz{|}~";

void check_byte(uint8_t byte) {
    const char32_t glyph = cp437_to_unicode(byte);
    char utf8[MB_LEN_MAX];
    std::mbstate_t out_state{};
    const size_t n = std::wcrtomb(utf8, static_cast<wchar_t>(glyph), &out_state);
    FUZZ_CHECK(n != static_cast<size_t>(-1), "a glyph that UTF-8 cannot write: " + std::to_string(byte));
    wchar_t back = 0;
    std::mbstate_t in_state{};
    FUZZ_CHECK(std::mbrtowc(&back, utf8, n, &in_state) == n);
    // 0x00 shows as a blank: its glyph is the space's.
    FUZZ_CHECK(unicode_to_cp437(static_cast<char32_t>(back)) == (byte == 0 ? ' ' : byte),
               "no round trip for byte " + std::to_string(byte));
    const char ascii = cp437_to_ascii(byte);
    FUZZ_CHECK(ascii >= 32 && ascii <= 126);
    const char acs = cp437_acs_letter(byte);
    FUZZ_CHECK(acs == 0 || std::strchr(acs_letters, acs) != nullptr);
}

void check_code_point(char32_t cp) {
    const int byte = unicode_to_cp437(cp);
    FUZZ_CHECK(byte >= -1 && byte <= 255);
    if (byte >= 0) {
        const char32_t glyph = cp437_to_unicode(static_cast<uint8_t>(byte));
        FUZZ_CHECK(glyph == cp || unicode_to_cp437(glyph) == byte, "look-alike maps elsewhere");
    }
    // Typed: the one call into the key translation for a character.
    const RuntimeKeys none;
    const KeyResult typed = translate_key(false, static_cast<uint32_t>(cp), none);
    if (cp >= 0x80 && typed.action == KeyAction::key)
        FUZZ_CHECK(typed.key.kind == KeyKind::character && typed.key.code >= 0x20 && typed.key.code == byte,
                   "typed U+" + std::to_string(static_cast<uint32_t>(cp)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) fuzz::fail("no C.UTF-8 locale");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) check_byte(data[i]);

    std::mbstate_t state{};
    const char* p = reinterpret_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, p, left, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {  // not UTF-8: skip a byte
            state = {};
            ++p;
            --left;
            continue;
        }
        check_code_point(static_cast<char32_t>(wc));
        const size_t used = n == 0 ? 1 : n;
        p += used;
        left -= used;
    }
    // Also as raw 32-bit values, beyond what a decoder would give.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t v;
        std::memcpy(&v, data + i, 4);
        check_code_point(static_cast<char32_t>(v));
    }
    return 0;
}
