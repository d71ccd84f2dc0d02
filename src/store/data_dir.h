// Where data files live: every file of the program is opened here, in the
// directory that TULVO names (the current directory when it is unset or
// empty), with the full path limited to 50 characters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/data_file.h"

namespace tulvo {

constexpr int max_path_length = 50;
// What the full-screen program shows, and ends with, for a path over the limit.
constexpr const char* path_too_long_message = "\nMaximum path length exceeded";

// How a read or write of a data file ended.  A path over the limit is told
// apart from any other failure: the full-screen program ends on it, the
// command line names the path.
enum class FileResult { ok, failed, path_too_long };

// A data file opened by name: the stream, or none with the reason.
struct OpenedFile {
    std::unique_ptr<DataFile> file;
    bool path_too_long = false;

    explicit operator bool() const { return file != nullptr; }
    DataFile* operator->() const { return file.get(); }
    DataFile& operator*() const { return *file; }
    bool operator==(std::nullptr_t) const { return file == nullptr; }
    // ok when open, else failed or path_too_long.
    FileResult result() const {
        return file ? FileResult::ok : path_too_long ? FileResult::path_too_long : FileResult::failed;
    }
};

// mode: "rt", "wt", "rb", "wb".  No stream when the file cannot be opened,
// or when the full path is over the limit (path_too_long).
OpenedFile open_data_file(const char* name, const char* mode);

// The directory that TULVO names, "" for the current directory.
const char* data_directory();

// The full path that open_data_file would use, or false when it is too long.
bool data_file_path(const char* name, char (&path)[max_path_length + 1]);

// The path of the data file `name` as it lies in the data directory, its
// name in whatever case it has; false when there is none (or the path is
// over the limit).
bool find_data_file(const char* name, std::string& path);

// For reading the files the program ships (the day sheet template and the
// sample spec.day): the data directory's own file whenever it has one (in
// any case), else the installed copy, read only.  The installed copies are
// looked up in TULVO_SHARE_DIR when that is set (empty: none); otherwise
// beside the program (<bin>/../share/tulvo, wherever it was installed), then
// under the install prefix it was built for; a program run from its build
// tree reads the source tree's data/ instead.
OpenedFile open_data_file_or_default(const char* name, const char* mode);

// The full path the data directory gives `name`, whatever its length, for
// messages ("DIR/NAME").
std::string data_file_display_path(const char* name);

// What the command line says of a path over the limit:
// "DIR/NAME: path longer than 50 characters".
std::string path_too_long_text(const char* name);

// The directories open_data_file_or_default looks in, in order.
std::vector<std::string> default_file_dirs();

}  // namespace tulvo
