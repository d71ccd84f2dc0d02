#include "store/file_stamp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "store/data_dir.h"
#include "store/data_file.h"
#include "store/fnv_hash.h"
#include "store/unique_fd.h"

namespace tulvo {

FileStamp stamp_data_file(const DataDir& dir, const char* name) {
    FileStamp stamp;
    std::string full;
    if (!dir.file_path(name, full)) {
        stamp.state = FileStamp::State::path_too_long;
        return stamp;
    }
    // In a batch, its listing tells at once what is not there.
    if (dir.batch() != nullptr) {
        std::string path;
        if (!dir.find(name, path)) return stamp;  // absent
        return stamp_file(path);
    }
    // The name as the calendar forms it first: another spelling needs a
    // listing, and a month's files are looked at without one.
    stamp = stamp_file(full);
    if (stamp.state != FileStamp::State::absent) return stamp;
    const size_t slash = full.rfind('/');
    const std::string in = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    const std::string other = find_other_spelling(in, full.substr(in.size()));
    return other.empty() ? stamp : stamp_file(in + other);
}

FileStamp stamp_file(const std::string& path) {
    FileStamp stamp;
    stamp.state = FileStamp::State::unreadable;
    // The same rule as reading a data file: opened by its name, never
    // blocking, and a pipe or a device is none.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) stamp.state = FileStamp::State::absent;  // gone since the directory was read
        return stamp;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
    // FNV-1a over every byte: data files are a few kilobytes, and a month
    // file keeps one size whatever it holds, so only the bytes tell.  A
    // read shorter than asked for is the end: one read as a rule.
    uint64_t hash = fnv1a_basis;
    uint64_t size = 0;
    unsigned char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return stamp;
        if (n == 0) break;
        hash = fnv1a(buffer, static_cast<size_t>(n), hash);
        size += static_cast<uint64_t>(n);
        if (static_cast<size_t>(n) < sizeof buffer && size >= static_cast<uint64_t>(st.st_size)) break;
    }
    stamp.state = FileStamp::State::present;
    stamp.size = size;
    stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.hash = hash;
    return stamp;
}

}  // namespace tulvo
