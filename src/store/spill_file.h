// Bytes set aside on disk while a long command runs, so that what it holds
// by the thousand (the day sheets an import has read, what a batch of saves
// needs to save a file again) does not stay in memory: an unnamed file, made
// at the first write in a given directory (else among the system's
// temporary files), appended to and read back by offset, and gone with the
// process, however it ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tulvo {

class SpillFile {
public:
    // `dir` ("" the current one): where the file is made, at the first write.
    explicit SpillFile(std::string dir = {}) : dir_(std::move(dir)) {}
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // `bytes` added at the end; where they start into `at`.  False when
    // they cannot be written (a full disk, a file size limit): error() then
    // tells why, and nothing written before is lost.
    bool append(std::string_view bytes, uint64_t& at);
    // `length` bytes from `at` into `out`; false (error() set) when they
    // cannot be read back whole.
    bool read(uint64_t at, size_t length, std::string& out);
    // The system's error number of the last failure (EIO when it named none).
    int error() const { return error_; }
    // How many bytes the file holds.
    uint64_t size() const { return end_; }

private:
    bool open();

    std::string dir_;
    int fd_ = -1;
    uint64_t end_ = 0;
    int error_ = 0;
};

}  // namespace tulvo
