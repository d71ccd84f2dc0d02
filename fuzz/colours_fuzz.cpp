// The colour file reader on any bytes: its first eight bytes, as they are
// (binary: CR, LF and Ctrl-Z included), become the stored defaults in file
// order; a shorter file leaves the rest as they were.
#include <cstring>

#include "screen/colours.h"
#include "support.h"
#include "term/memory_console.h"

using namespace tulvo;

namespace {

// The one call into the program, as start-up makes it.
void read_colours() { load_colours(fuzz::data()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::start_input();
    MemoryConsole con;
    set_console(&con);
    fuzz::write_data(colour_file_name, std::string_view(reinterpret_cast<const char*>(data), size));

    read_colours();

    static_assert(sizeof(StoredColours) == 8);
    uint8_t expected[8];
    std::memcpy(expected, &builtin_colours, sizeof expected);
    std::memcpy(expected, data, size < 8 ? size : 8);
    FUZZ_CHECK(std::memcmp(&stored_colours, expected, sizeof expected) == 0);
    set_console(nullptr);
    return 0;
}
