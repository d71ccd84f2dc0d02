// Where a data file of the calendar's own name lies, when the directory
// may hold it in another case or not at all, without listing a directory
// of many files at every start.
#pragma once

#include <string>

#include "store/data_dir.h"

namespace tulvo {

// The file's path, with its name in whatever case it has, or "" when the
// data directory has none; path_too_long when the path is over the limit.
// A file of the program's own spelling is found at once; without one, the
// directory is listed to find one in another case, and the answer is kept
// in the state directory under `memo_name`, with the directory's identity
// and modification time, so that the next start takes it from there while
// the directory has not changed.  An answer is kept only once the directory
// has stood unchanged for a while, so that a change made in the same tick
// of its clock cannot hide behind it.
FileResult locate_data_file(const DataDir& dir, const char* file_name, const char* memo_name, std::string& path);

}  // namespace tulvo
