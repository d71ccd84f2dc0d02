#include "store/data_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tulvo {

const char* data_directory() {
    const char* dir = std::getenv("TULVO");
    return dir != nullptr ? dir : "";
}

bool data_file_path(const char* name, char (&path)[max_path_length + 1]) {
    const char* dir = data_directory();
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

OpenedFile open_data_file(const char* name, const char* mode) {
    char path[max_path_length + 1];
    if (!data_file_path(name, path)) return OpenedFile{nullptr, true};
    return OpenedFile{DataFile::open(path, mode), false};
}

std::string path_too_long_text(const char* name) {
    return data_file_display_path(name) + ": path longer than " + std::to_string(max_path_length) + " characters";
}

std::string data_file_display_path(const char* name) {
    std::string path = data_directory();
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

bool find_data_file(const char* name, std::string& path) {
    char full[max_path_length + 1];
    if (!data_file_path(name, full)) return false;
    const std::string wanted = full;
    const size_t slash = wanted.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : wanted.substr(0, slash + 1);
    const std::string found = find_name_ignoring_case(dir, wanted.substr(dir.size()));
    if (found.empty()) return false;
    path = dir + found;
    return true;
}

// Where the build put the shipped files; a build that says nothing (a tool
// compiling this file on its own) looks under the usual prefix.
#ifndef TULVO_DATA_SUBDIR
#define TULVO_DATA_SUBDIR "share"
#endif
#ifndef TULVO_INSTALL_DATA_DIR
#define TULVO_INSTALL_DATA_DIR "/usr/local/share/tulvo"
#endif

namespace {

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string running_program_dir() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = '\0';
    return directory_of(exe);
}

}  // namespace

std::vector<std::string> default_file_dirs() {
    if (const char* chosen = std::getenv("TULVO_SHARE_DIR")) {
        if (chosen[0] == '\0') return {};
        return {chosen};
    }
    const std::string bin = running_program_dir();
#ifdef TULVO_BUILD_DIR
    // A build tree's program goes with its own sources, not with whatever
    // version may be installed on the machine.
    if (!bin.empty() && bin == TULVO_BUILD_DIR) return {TULVO_SOURCE_DATA_DIR};
#endif
    std::vector<std::string> dirs;
    if (!bin.empty()) dirs.push_back(bin + "/../" TULVO_DATA_SUBDIR "/tulvo");
    dirs.push_back(TULVO_INSTALL_DATA_DIR);
    return dirs;
}

OpenedFile open_data_file_or_default(const char* name, const char* mode) {
    OpenedFile own = open_data_file(name, mode);
    if (own || own.path_too_long) return own;
    // A file of the data directory that cannot be read is not replaced by
    // the shipped one behind the user's back.
    std::string own_path;
    if (find_data_file(name, own_path)) return own;
    for (const std::string& dir : default_file_dirs())
        if (auto shipped = DataFile::open(dir + "/" + name, mode)) return OpenedFile{std::move(shipped), false};
    return own;
}

}  // namespace tulvo
