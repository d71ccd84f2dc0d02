// A vdir: a directory of .ics files, one calendar item a file, as
// vdirsyncer's filesystem storage and khal keep it.  The sync lists it,
// reads its files, and writes them the way those programs expect: a whole
// new file under a temporary name in the same directory, renamed over the
// old one, so that a reader never sees half a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tulvo {

constexpr const char* vdir_file_extension = ".ics";

// No item is larger: a file over this is left alone without being read.
// An event with a photo attached stays well below it; the import's limit
// for a whole calendar is 64 MB.
constexpr uint64_t max_vdir_file_bytes = uint64_t{8} << 20;

// What a file was when it was listed or written: with its content's hash,
// the item's etag.  Size and time alone tell that a file is unchanged
// without reading it.
struct VdirFile {
    std::string name;
    uint64_t size = 0;
    int64_t mtime_ns = 0;

    bool same_stat(uint64_t other_size, int64_t other_mtime_ns) const {
        return size == other_size && mtime_ns == other_mtime_ns;
    }
};

// The items of the vdir, by name: plain files ending in .ics, hidden ones
// (temporary files) left out.  False with the reason in `error` when the
// directory cannot be read.
bool list_vdir(const std::string& dir, std::vector<VdirFile>& files, std::string& error);

// The bytes of one file; false with the reason when it cannot be read or
// holds more than max_vdir_file_bytes.
bool read_vdir_file(const std::string& dir, const std::string& name, std::string& bytes, std::string& error);

// A file name for an item with this UID: the UID itself when it is made of
// letters, digits and - _ . @ alone (what vdirsyncer takes as it is), else
// a hash of it; then .ics.
std::string vdir_file_name(const std::string& uid);

// Held for a whole sync: no second sync of the same vdir runs beside it,
// and a temporary file found meanwhile is a killed sync's leftover.
class VdirLock {
public:
    // Waits for the lock; false with the reason when the directory cannot be
    // opened or locked.
    bool lock(const std::string& dir, std::string& error);
    ~VdirLock();

private:
    int fd_ = -1;
};

// Removes the temporary files of a sync that was killed (call with the lock
// held).
void remove_vdir_leftovers(const std::string& dir);

// Writes and removals of one sync: every new file goes to a temporary file
// first, then one flush of the file system makes them all durable at once
// (one flush, not one a file: a first sync writes thousands), then the
// renames and removals.  Killed at any point, each file is the old one or
// the new one, and the temporary files are leftovers for the next sync.
class VdirWriter {
public:
    explicit VdirWriter(std::string dir) : dir_(std::move(dir)) {}
    ~VdirWriter();
    VdirWriter(const VdirWriter&) = delete;
    VdirWriter& operator=(const VdirWriter&) = delete;

    // False with the reason in error() when the temporary file cannot be
    // written; nothing of it is left.
    bool stage(const std::string& name, const std::string& bytes);
    void stage_removal(const std::string& name) { removals_.push_back(name); }

    // Flush, renames, removals.  A file that could not be put in place or
    // removed is named in failures(); the others are done.
    void commit();

    // After commit: what each written file is now (for its etag), by name.
    const std::vector<VdirFile>& written() const { return written_; }
    const std::vector<std::string>& failures() const { return failures_; }
    const std::string& error() const { return error_; }

private:
    struct Staged {
        std::string name;
        std::string temp_path;
    };
    std::string dir_;
    std::vector<Staged> staged_;
    std::vector<std::string> removals_;
    std::vector<VdirFile> written_;
    std::vector<std::string> failures_;
    std::string error_;
};

}  // namespace tulvo
