#include "store/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tulvo {

SpillFile::~SpillFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool SpillFile::open() {
    if (fd_ >= 0) return true;
    // Unnamed in the directory given (its file system has room for what the
    // command writes there anyway); where the system makes no unnamed file
    // there, one of its temporary files, unlinked at once.
    fd_ = ::open(dir_.empty() ? "." : dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        if (std::FILE* f = std::tmpfile()) {
            fd_ = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0);
            std::fclose(f);
        }
    }
    if (fd_ < 0) error_ = errno != 0 ? errno : EIO;
    return fd_ >= 0;
}

bool SpillFile::append(std::string_view bytes, uint64_t& at) {
    if (!open()) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(end_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            // What was written of these bytes is past the end: written over
            // by the next append.
            return false;
        }
        done += static_cast<size_t>(n);
    }
    at = end_;
    end_ += bytes.size();
    return true;
}

bool SpillFile::read(uint64_t at, size_t length, std::string& out) {
    out.resize(length);
    if (length == 0) return true;
    if (fd_ < 0 || at + length > end_) {
        error_ = EIO;
        return false;
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace tulvo
