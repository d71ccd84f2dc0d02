// What a data file was when it was read: whether it was there, its size,
// its modification time and a hash of its bytes.  A save compares the stamp
// it read with the file's stamp now to learn whether another writer (a
// second calendar on the same directory, an import, a sync, a script) has
// replaced the file meanwhile.  Stamps live in memory only: the data files
// stay exactly as they are.
#pragma once

#include <cstdint>
#include <string>

namespace tulvo {

struct FileStamp {
    enum class State : uint8_t {
        absent,         // no file of that name (in any case)
        unreadable,     // there, but no plain file or not readable
        present,        // read: size, mtime and hash are its
        path_too_long,  // the data directory makes the path too long
    };
    State state = State::absent;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    uint64_t hash = 0;

    bool operator==(const FileStamp&) const = default;
};

class DataDir;

// The stamp of the data file `name` as it lies now.
FileStamp stamp_data_file(const DataDir& dir, const char* name);
// The stamp of the file at `path` (no other case looked for).
FileStamp stamp_file(const std::string& path);

}  // namespace tulvo
