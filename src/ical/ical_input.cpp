// The inputs of the streaming reader: a text in memory, and an open file
// that is copied aside as it is first read when it cannot be read twice.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ical/ical_reader.h"

namespace tulvo {

long IcalTextInput::read(char* buffer, size_t size) {
    // Three limits hold at once, the caller's buffer, `most_` and what is left of the text, so
    // `at_` never passes the end and a text read out gives 0.
    const size_t n = std::min({size, most_, text_.size() - at_});
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
}

bool IcalTextInput::rewind() {
    at_ = 0;
    return true;
}

namespace {

// A file with no name in TMPDIR (else /tmp), gone when it is closed; -1
// when none can be made.
int unnamed_temporary() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
#ifdef O_TMPFILE
    const int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // Not every file system knows O_TMPFILE; then a named file is made and unlinked while open.
    // mkostemp writes the name it chose into `path`, so unlink has to come after it.
    std::string path = std::string(dir) + "/tulvo-import-XXXXXX";
    const int named = mkostemp(path.data(), O_CLOEXEC);
    if (named >= 0) unlink(path.c_str());
    return named;
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

IcalFileInput::IcalFileInput(std::FILE* file, size_t max_bytes) : file_(file), max_bytes_(max_bytes) {
    struct stat st {};
    // Only a regular file is taken as readable twice. Its present offset is kept, not 0, so that a
    // rewind goes back to where the caller had it.
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) start_ = std::ftell(file);
    if (start_ < 0) spooling_ = true;
}

IcalFileInput::~IcalFileInput() {
    if (spool_fd_ >= 0) close(spool_fd_);
}

long IcalFileInput::fail(const std::string& why) {
    // read() and rewind() look at `error_` first, so after one failure the later calls fail too
    // and the first reason stays.
    error_ = why;
    return -1;
}

long IcalFileInput::read(char* buffer, size_t size) {
    if (!error_.empty()) return -1;
    if (from_spool_) {
        if (spool_fd_ < 0) {
            const size_t n = std::min(size, spool_memory_.size() - spool_at_);
            std::memcpy(buffer, spool_memory_.data() + spool_at_, n);
            spool_at_ += n;
            return static_cast<long>(n);
        }
        while (true) {
            const ssize_t n = ::read(spool_fd_, buffer, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(std::strerror(errno));
            return n;
        }
    }
    const size_t n = std::fread(buffer, 1, size, file_);
    if (n == 0 && std::ferror(file_)) return fail(std::strerror(errno));
    total_ += n;
    // Exactly `max_bytes_` still passes, one byte more does not, and the chunk that goes over is
    // not handed out. The shift gives megabytes: 67108864 is shown as 64.
    if (total_ > max_bytes_) return fail("over " + std::to_string(max_bytes_ >> 20) + " MB: not read as a calendar");
    if (spooling_ && n > 0) {
        if (!spool_tried_) {
            spool_tried_ = true;
            spool_fd_ = unnamed_temporary();
        }
        if (spool_fd_ >= 0 && !write_all(spool_fd_, buffer, n)) {
            // The temporary file is full: what it holds so far, and the
            // rest, go to memory instead.
            spool_memory_.resize(total_ - n);
            // `total_` already counts the chunk that did not fit, so `total_ - n` is what went in
            // before it: at a third read of 4096, 8192 bytes are fetched back. Any part of the
            // failed chunk in the file is ignored, since the append below adds it whole.
            const bool back = lseek(spool_fd_, 0, SEEK_SET) == 0;
            size_t at = 0;
            while (back && at < spool_memory_.size()) {
                const ssize_t got = ::read(spool_fd_, spool_memory_.data() + at, spool_memory_.size() - at);
                if (got <= 0) break;
                at += static_cast<size_t>(got);
            }
            close(spool_fd_);
            spool_fd_ = -1;
            if (at != spool_memory_.size())
                return fail("a copy of the input cannot be kept: " + std::string(std::strerror(errno)));
        }
        if (spool_fd_ < 0) spool_memory_.append(buffer, n);
    }
    return static_cast<long>(n);
}

bool IcalFileInput::rewind() {
    if (!error_.empty()) return false;
    if (start_ >= 0) {
        if (std::fseek(file_, start_, SEEK_SET) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        std::clearerr(file_);
        total_ = 0;
        return true;
    }
    // The copy holds only what the first pass read, so that pass has to reach the end before this.
    // From here on `file_` is not read again.
    spooling_ = false;
    from_spool_ = true;
    spool_at_ = 0;
    if (spool_fd_ >= 0 && lseek(spool_fd_, 0, SEEK_SET) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tulvo
