#include "store/file_stamp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "store/data_dir.h"

namespace tulvo {

FileStamp stamp_data_file(const char* name) {
    FileStamp stamp;
    char full[max_path_length + 1];
    if (!data_file_path(name, full)) {
        stamp.state = FileStamp::State::path_too_long;
        return stamp;
    }
    std::string path;
    if (!find_data_file(name, path)) return stamp;  // absent
    stamp.state = FileStamp::State::unreadable;
    // The same rule as reading a data file: a pipe or a device is none.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        stamp.state = FileStamp::State::absent;  // gone since the directory was read
        return stamp;
    }
    if (!S_ISREG(st.st_mode)) return stamp;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return stamp;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return stamp;
    }
    // FNV-1a over every byte: data files are a few kilobytes, and a month
    // file keeps one size whatever it holds, so only the bytes tell.
    uint64_t hash = 14695981039346656037ull;
    uint64_t size = 0;
    unsigned char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return stamp;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
        size += static_cast<uint64_t>(n);
    }
    ::close(fd);
    stamp.state = FileStamp::State::present;
    stamp.size = size;
    stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.hash = hash;
    return stamp;
}

DataDirLock::DataDirLock(const char* name) {
    char full[max_path_length + 1];
    if (!data_file_path(name, full)) return;
    std::string dir = full;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

DataDirLock::~DataDirLock() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

}  // namespace tulvo
