// The packed copies an import keeps of its day sheets and months: exact,
// whatever the bytes, and refused when they are no such copy.
#include "store/packed_bytes.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "store/day_sheet.h"

namespace tulvo {
namespace {

DaySheet sheet_of(const char* fill) {
    DaySheet s;
    std::memset(&s, 0, sizeof s);
    for (int i = 0; i < day_sheet_lines; ++i) std::memset(s.lines[i], fill[i % std::strlen(fill)], day_line_length);
    return s;
}

TEST(PackedBytes, EverySheetComesBackByteForByte) {
    DaySheet blank = sheet_of(" ");
    DaySheet written = blank;
    std::memcpy(written.lines[4], " 9:30a Dentist", 14);
    std::memcpy(written.lines[24] + 60, "end", 3);
    DaySheet short_line = blank;
    short_line.lines[7][10] = '\0';  // what follows a line's end is kept too
    DaySheet marks = sheet_of("\xFE\xFE\xFE\xFE\xFE x");
    DaySheet mixed;
    for (size_t i = 0; i < sizeof mixed; ++i)
        reinterpret_cast<unsigned char*>(&mixed)[i] = static_cast<unsigned char>(i * 7);
    DaySheet zero{};
    for (const DaySheet* s : {&blank, &written, &short_line, &marks, &mixed, &zero}) {
        const std::string packed = pack_bytes(*s);
        DaySheet back = sheet_of("q");
        ASSERT_TRUE(unpack_bytes(packed, back));
        EXPECT_EQ(std::memcmp(&back, s, sizeof back), 0);
    }
    // A sheet of a few lines packs to a small part of its size.
    EXPECT_LT(pack_bytes(written).size(), sizeof written / 8);
}

TEST(PackedBytes, BytesThatAreNoCopyAreRefused) {
    const std::string whole = pack_bytes(sheet_of("ab "));
    const std::string cases[] = {
        "",                                 // nothing
        whole.substr(0, whole.size() - 1),  // cut short
        whole + "x",                        // a byte too many
        std::string("\xFE"
                    "a",
                    2),  // a run without its length
        std::string("\xFE"
                    "a\0",
                    3),  // a run of none
    };
    const DaySheet zeros{};
    for (const std::string& c : cases) {
        DaySheet back = sheet_of("q");
        EXPECT_FALSE(unpack_bytes(c, back));
        EXPECT_EQ(std::memcmp(&back, &zeros, sizeof back), 0) << "left as zeros";
    }
}

}  // namespace
}  // namespace tulvo
