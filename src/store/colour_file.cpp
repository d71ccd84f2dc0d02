#include "store/colour_file.h"

namespace tulvo {

FileResult read_colour_file(const DataDir& dir, uint8_t (&bytes)[colour_file_size], int& count) {
    count = 0;
    OpenedFile file = dir.open(colour_file_name, "rb");
    if (!file) return file.result();
    for (uint8_t& byte : bytes) {
        const int c = file->get();
        if (c < 0) break;
        byte = static_cast<uint8_t>(c);
        ++count;
    }
    file->close();
    return FileStatus::ok;
}

FileResult write_colour_file(const DataDir& dir, const uint8_t (&bytes)[colour_file_size]) {
    OpenedFile file = dir.open(colour_file_name, "wb");
    if (!file) return file.result();
    for (uint8_t b : bytes) file->put(static_cast<char>(b));
    return file->close() ? FileStatus::ok : FileStatus::failed;
}

}  // namespace tulvo
