/*
 * Lists, reads and names the .ics files of one directory, and replaces or removes them so that a
 * reader finds whole files. A write goes through stage(), which fills a hidden temporary file
 * beside the item, then commit(), which flushes once, renames the temporaries over the items and
 * only then unlinks the removals. The dot and suffix of the temporary names tie this together:
 * list_vdir passes over them, and remove_vdir_leftovers deletes whatever bears them. So leftovers
 * must be cleared before the first stage(), for a file in use looks just like a stale one.
 */
#include "sync/vdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sync/records_db.h"

namespace tulvo {

namespace {

// A sync's temporary files are hidden and end in a mark no item has: a
// reader of the vdir takes only names ending in .ics.
constexpr const char temp_suffix[] = ".tulvo-tmp";

std::string join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// The size test comes first because size() - end.size() is unsigned and would wrap for a text
// shorter than the ending.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The seconds are widened before the multiplication so that the product is made in 64 bits: 2 s
// and 5 ns give 2000000005.
int64_t mtime_ns_of(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A write may take only part of the bytes, so each round goes on from `done`. On false, errno is
// still the failed write's, which stage() relies on.
bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool list_vdir(const std::string& dir, std::vector<VdirFile>& files, std::string& error) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const int fd = ::dirfd(d);
    while (struct dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name[0] == '.' || !ends_with(name, vdir_file_extension)) continue;
        struct stat st;
        // Flag 0 follows symbolic links: a link to a plain file is listed with its target's size
        // and time. A file that vanished since readdir is passed over, not an error.
        if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        files.push_back({name, static_cast<uint64_t>(st.st_size), mtime_ns_of(st)});
    }
    ::closedir(d);
    return true;
}

bool read_vdir_file(const std::string& dir, const std::string& name, std::string& bytes, std::string& error) {
    // Without O_NONBLOCK, opening a named pipe that ends in .ics would wait for a writer; this way
    // the open returns and the file type check below refuses it.
    const int fd = ::open(join(dir, name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a plain file";
        ::close(fd);
        return false;
    }
    bytes.clear();
    const std::string too_large = "larger than " + std::to_string(max_vdir_file_bytes >> 20) + " MB: not read";
    if (static_cast<uint64_t>(st.st_size) > max_vdir_file_bytes) {
        error = too_large;
        ::close(fd);
        return false;
    }
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 14];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        // Grown since it was looked at: no more than the limit is read.
        if (bytes.size() > max_vdir_file_bytes) {
            error = too_large;
            bytes.clear();
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// A leading dot would hide the file from list_vdir, and a slash would leave the directory, so such
// UIDs are hashed, as is an empty one. The limit of 200 leaves room for the additions: with .ics,
// the leading dot and the temporary suffix the name comes to 215 bytes.
std::string vdir_file_name(const std::string& uid) {
    bool plain = !uid.empty() && uid.size() <= 200 && uid[0] != '.';
    for (char c : uid)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.' || c == '@'))
            plain = false;
    return (plain ? uid : content_hash(uid)) + vdir_file_extension;
}

bool VdirLock::lock(const std::string& dir, std::string& error) {
    // The lock is on the directory itself, so no lock file shows up among the items. It lasts as
    // long as this descriptor stays open, and the destructor's close gives it up.
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

VdirLock::~VdirLock() {
    if (fd_ >= 0) ::close(fd_);
}

void remove_vdir_leftovers(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    // Names are gathered first and unlinked after the walk, since what readdir returns is
    // unspecified for entries removed while it runs.
    std::vector<std::string> stale;
    while (struct dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name[0] == '.' && ends_with(name, temp_suffix)) stale.push_back(name);
    }
    ::closedir(d);
    for (const std::string& name : stale) ::unlink(join(dir, name).c_str());
}

VdirWriter::~VdirWriter() {
    for (const Staged& s : staged_) ::unlink(s.temp_path.c_str());
}

bool VdirWriter::stage(const std::string& name, const std::string& bytes) {
    const std::string temp = join(dir_, "." + name + temp_suffix);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    const bool written = write_all(fd, bytes);
    // Kept before close(), which may set errno anew. The close is checked too, because some file
    // systems report a failed write only there.
    const int failure = errno;
    if (::close(fd) != 0 || !written) {
        error_ = std::strerror(written ? errno : failure);
        ::unlink(temp.c_str());
        return false;
    }
    staged_.push_back({name, temp});
    return true;
}

void VdirWriter::commit() {
    if (staged_.empty() && removals_.empty()) return;
    const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // One flush for every staged file: each is whole on disk before any
    // rename makes it the item.
    if (!staged_.empty() && (dir_fd < 0 || ::syncfs(dir_fd) != 0)) {
        error_ = std::strerror(errno);
        // syncfs does not tell which file failed, so no staged file counts as durable and none is
        // renamed.
        for (const Staged& s : staged_) failures_.push_back(s.name);
        if (dir_fd >= 0) ::close(dir_fd);
        for (const Staged& s : staged_) ::unlink(s.temp_path.c_str());
        staged_.clear();
        return;
    }
    for (const Staged& s : staged_) {
        const std::string path = join(dir_, s.name);
        struct stat st;
        // The stat comes after the rename so that written() describes the file under its final
        // name; without size and time there is no etag to record, and the item counts as failed.
        if (::rename(s.temp_path.c_str(), path.c_str()) != 0 || ::stat(path.c_str(), &st) != 0) {
            error_ = std::strerror(errno);
            failures_.push_back(s.name);
            ::unlink(s.temp_path.c_str());
            continue;
        }
        written_.push_back({s.name, static_cast<uint64_t>(st.st_size), mtime_ns_of(st)});
    }
    staged_.clear();
    // A file that is already gone (ENOENT) counts as removed: the outcome is the one asked for.
    for (const std::string& name : removals_)
        if (::unlink(join(dir_, name).c_str()) != 0 && errno != ENOENT) {
            error_ = std::strerror(errno);
            failures_.push_back(name);
        }
    removals_.clear();
    // The renames and removals themselves, durable before the status says so.
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

}  // namespace tulvo
