// A compact copy of a plain data file's contents in memory (a day sheet, a
// month grid): a day sheet is 25 lines of 79 bytes, mostly runs of spaces
// and of the zeros after a line's end, so runs are kept as their byte and
// length.  The copy is exact, byte for byte, whatever the bytes are: what
// is unpacked compares equal to what was packed.  For what an import or a
// sync holds by the thousand until its batch is committed.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

namespace tulvo {

namespace packed_detail {
constexpr unsigned char run_mark = 0xFE;  // run_mark, byte, length (1-255)
constexpr size_t shortest_run = 4;        // shorter runs are kept as they are
}  // namespace packed_detail

template <class Doc>
std::string pack_bytes(const Doc& doc) {
    static_assert(std::is_trivially_copyable_v<Doc>);
    using namespace packed_detail;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&doc);
    std::string out;
    out.reserve(256);
    for (size_t i = 0; i < sizeof doc;) {
        const unsigned char b = bytes[i];
        size_t n = 1;
        while (i + n < sizeof doc && bytes[i + n] == b && n < 255) ++n;
        if (n >= shortest_run || b == run_mark) {
            out += static_cast<char>(run_mark);
            out += static_cast<char>(b);
            out += static_cast<char>(n);
        } else {
            out.append(n, static_cast<char>(b));
        }
        i += n;
    }
    out.shrink_to_fit();
    return out;
}

// What pack_bytes made, back into `doc`; false (and `doc` zeroed) for bytes
// that are no packed copy of a Doc.
template <class Doc>
bool unpack_bytes(const std::string& packed, Doc& doc) {
    static_assert(std::is_trivially_copyable_v<Doc>);
    using namespace packed_detail;
    auto* bytes = reinterpret_cast<unsigned char*>(&doc);
    size_t at = 0;
    for (size_t i = 0; i < packed.size();) {
        const auto b = static_cast<unsigned char>(packed[i]);
        size_t n = 1;
        unsigned char value = b;
        if (b == run_mark) {
            if (i + 2 >= packed.size()) break;
            value = static_cast<unsigned char>(packed[i + 1]);
            n = static_cast<unsigned char>(packed[i + 2]);
            i += 3;
        } else {
            ++i;
        }
        if (n == 0 || at + n > sizeof doc) {
            at = sizeof doc + 1;
            break;
        }
        std::memset(bytes + at, value, n);
        at += n;
    }
    if (at == sizeof doc) return true;
    std::memset(bytes, 0, sizeof doc);
    return false;
}

}  // namespace tulvo
