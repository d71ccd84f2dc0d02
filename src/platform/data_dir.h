// Where data files live: every file of the program is opened here, in the
// directory that TULVO names (the current directory when it is unset or
// empty), with the full path limited to 50 characters.
#pragma once

#include <memory>

#include "platform/data_file.h"

namespace tulvo {

constexpr int max_path_length = 50;
constexpr const char* path_too_long_message = "\nMaximum path length exceeded";

// mode: "rt", "wt", "rb", "wb".  Null when the file cannot be opened.  A path
// over the limit ends the program with the message and status 1.
std::unique_ptr<DataFile> open_data_file(const char* name, const char* mode);

// The full path that open_data_file would use, or false when it is too long.
bool data_file_path(const char* name, char (&path)[max_path_length + 1]);

}  // namespace tulvo
