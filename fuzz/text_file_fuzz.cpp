// DOS text mode and binary reading on any bytes: "rb" gives every byte as it
// is, "rt" gives CR LF as LF and ends at the first Ctrl-Z; a peek shows the
// byte the next get returns, and the end, once reached, stays.
//
// Input: a byte whose bits say after which reads to peek (and whether to
// open the file by a name that differs in case), then the file.
#include <string>

#include "store/data_file.h"
#include "support.h"

using namespace tulvo;

namespace {

// The one call into the program: a stream opened the way every reader opens one.
std::unique_ptr<DataFile> open_stream(const std::string& path, const char* mode) { return DataFile::open(path, mode); }

std::string read_all(DataFile& stream, uint8_t peeks) {
    std::string out;
    for (unsigned n = 0;; ++n) {
        if ((peeks >> (n % 7)) & 1) {
            const int first = stream.peek();
            FUZZ_CHECK(stream.peek() == first);
            const int c = stream.get();
            FUZZ_CHECK(c == first, "a peek showed another byte than the get");
            if (c < 0) break;
            out.push_back(static_cast<char>(c));
            continue;
        }
        const int c = stream.get();
        FUZZ_CHECK(c >= -1 && c <= 255);
        if (c < 0) break;
        out.push_back(static_cast<char>(c));
    }
    FUZZ_CHECK(stream.get() == -1 && stream.peek() == -1, "the end did not stay");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::clear_data_dir();
    const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::write_data("Data.Txt", raw);
    const std::string path = fuzz::data_dir() + ((data[0] & 0x80) != 0 ? "/DATA.TXT" : "/Data.Txt");

    auto binary = open_stream(path, "rb");
    FUZZ_CHECK(binary != nullptr);
    FUZZ_CHECK(read_all(*binary, data[0]) == raw, "binary reading changed the bytes");
    binary->close();

    auto text = open_stream(path, "rt");
    FUZZ_CHECK(text != nullptr);
    FUZZ_CHECK(read_all(*text, static_cast<uint8_t>(~data[0])) == fuzz::text_mode(raw), "text mode read differs");
    text->close();
    return 0;
}
