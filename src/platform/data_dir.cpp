#include "platform/data_dir.h"

#include <cstdlib>
#include <cstring>

#include "platform/console.h"

namespace tulvo {

bool data_file_path(const char* name, char (&path)[max_path_length + 1]) {
    const char* dir = std::getenv("TULVO");
    if (dir == nullptr) dir = "";
    size_t dir_len = std::strlen(dir);
    size_t name_len = std::strlen(name);
    bool add_separator = dir_len > 0 && dir[dir_len - 1] != '/';
    // Counted before anything is copied: a value of any length is refused
    // without ever forming a longer path.
    size_t total = dir_len + (add_separator ? 1 : 0) + name_len;
    if (total > static_cast<size_t>(max_path_length)) return false;
    std::memcpy(path, dir, dir_len);
    size_t at = dir_len;
    if (add_separator) path[at++] = '/';
    std::memcpy(path + at, name, name_len);
    path[total] = '\0';
    return true;
}

std::unique_ptr<DataFile> open_data_file(const char* name, const char* mode) {
    char path[max_path_length + 1];
    if (!data_file_path(name, path)) console().exit_program(1, path_too_long_message);
    return DataFile::open(path, mode);
}

}  // namespace tulvo
