/*
 * Loads and saves the eight attribute bytes. Reading locates the file first and opens that path
 * directly, outside any batch, while writing goes through the data directory and so is staged when
 * a batch is in progress.
 */
#include "store/colour_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "store/name_memo.h"

namespace tulvo {

FileResult locate_colour_file(const DataDir& dir, std::string& path) {
    return locate_data_file(dir, colour_file_name, colour_file_memo_name, path);
}

FileResult read_colour_file_at(const std::string& path, uint8_t (&bytes)[colour_file_size], int& count) {
    count = 0;
    const std::unique_ptr<DataFile> file = DataFile::open(path, "rb");
    if (!file) return FileStatus::failed;
    for (uint8_t& byte : bytes) {
        const int c = file->get();
        // A short file is no failure: with three bytes, count is 3 and bytes[3] onwards keep the
        // caller's values.
        if (c < 0) break;
        byte = static_cast<uint8_t>(c);
        ++count;
    }
    file->close();
    return FileStatus::ok;
}

FileResult read_colour_file(const DataDir& dir, uint8_t (&bytes)[colour_file_size], int& count) {
    count = 0;
    std::string path;
    FileResult located = locate_colour_file(dir, path);
    if (!located) return located;
    // Locating succeeds with an empty path when there is no file; here that becomes a failure.
    if (path.empty()) return FileStatus::failed;
    return read_colour_file_at(path, bytes, count);
}

FileResult write_colour_file(const DataDir& dir, const uint8_t (&bytes)[colour_file_size]) {
    OpenedFile file = dir.open(colour_file_name, "wb");
    if (!file) return file.result();
    for (uint8_t b : bytes) file->put(static_cast<char>(b));
    return file->close() ? FileStatus::ok : FileStatus::failed;
}

}  // namespace tulvo
