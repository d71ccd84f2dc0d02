/*
 * Holds tagged lines of text in order until they are replayed or dropped, moving them out of
 * memory into a temporary file a buffer at a time. Lines gather as encoded records in memory, and
 * once 64 KiB are there they go to the file as one block. The replay reads the file first and the
 * memory after it, which keeps the order. The report on top sends its lines into that store while
 * it holds, and straight to its target once released or dropped.
 */
#include "sync/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tulvo {

namespace {

constexpr size_t write_size = size_t{1} << 16;

// A file with no name, gone when it is closed; -1 when none can be made.
int unnamed_file() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    // Also reached when the directory's file system refuses O_TMPFILE; the name is then removed at
    // once, so that only the descriptor keeps the file.
    if (fd < 0) {
        std::string path = std::string(dir) + "/tulvo-report-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(path.c_str());
    }
    return fd;
}

// A write may take fewer bytes than asked, so the rest is tried again until nothing remains; on
// false, part of the data may be written.
bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A record: its tag, its length (four bytes), its bytes.
constexpr size_t head_size = 1 + sizeof(uint32_t);

void encode(std::string& out, char tag, std::string_view text) {
    const auto n = static_cast<uint32_t>(text.size());
    out += tag;
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(text);
}

// Each whole record of `bytes` from `at` on; where the next one begins.
size_t decode(std::string_view bytes, size_t at, size_t& left,
              const std::function<void(char tag, std::string_view text)>& each) {
    while (left > 0 && at + head_size <= bytes.size()) {
        uint32_t n = 0;
        std::memcpy(&n, bytes.data() + at + 1, sizeof n);
        // A record not wholly read yet stays undecoded: "abc" takes 5 + 3 = 8 bytes, so with only
        // 6 there `at` stays on its tag for the next round.
        if (at + head_size + n > bytes.size()) break;
        --left;
        each(bytes[at], bytes.substr(at + head_size, n));
        at += head_size + n;
    }
    return at;
}

}  // namespace

HeldLines::~HeldLines() { clear(); }

void HeldLines::add(char tag, std::string_view text) {
    ++count_;
    encode(pending_, tag, text);
    if (pending_.size() >= write_size) write_out();
}

void HeldLines::write_out() {
    if (file_failed_) return;
    if (!file_tried_) {
        file_tried_ = true;
        fd_ = unnamed_file();
    }
    // A write cut short leaves a piece of a record at the file's end, which
    // the replay does not read: the records stay here.
    if (fd_ < 0 || !write_all(fd_, pending_.data(), pending_.size())) {
        file_failed_ = true;
        return;
    }
    // pending_ held every record not yet in the file, so the file now has all count_ of them.
    in_file_ = count_;
    pending_.clear();
}

void HeldLines::replay(const std::function<void(char tag, std::string_view text)>& each) {
    size_t left = in_file_;
    if (left > 0 && ::lseek(fd_, 0, SEEK_SET) == 0) {
        std::string chunk;
        size_t at = 0;
        char buffer[write_size];
        while (left > 0) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // Drops what the last round decoded and leaves a cut record at the front, where the
            // new bytes complete it.
            chunk.erase(0, at);
            chunk.append(buffer, static_cast<size_t>(n));
            at = decode(chunk, 0, left, each);
        }
    }
    size_t rest = count_ - in_file_;
    decode(pending_, 0, rest, each);
    clear();
}

void HeldLines::clear() {
    count_ = 0;
    in_file_ = 0;
    pending_.clear();
    pending_.shrink_to_fit();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    file_tried_ = false;
    file_failed_ = false;
}

void HeldReport::done(std::string_view line) {
    if (holding_)
        lines_.add('d', line);
    else
        to_.done(line);
}

void HeldReport::kept(std::string_view line) {
    if (holding_)
        lines_.add('k', line);
    else
        to_.kept(line);
}

void HeldReport::failed(std::string_view what) {
    if (holding_)
        lines_.add('f', what);
    else
        to_.failed(what);
}

void HeldReport::release() {
    holding_ = false;
    lines_.replay([this](char tag, std::string_view text) {
        if (tag == 'd')
            to_.done(text);
        else if (tag == 'k')
            to_.kept(text);
        else
            to_.failed(text);
    });
}

void HeldReport::release_failures() {
    holding_ = false;
    lines_.replay([this](char tag, std::string_view text) {
        if (tag == 'f') to_.failed(text);
    });
}

void HeldReport::drop() {
    // Lines that come after this go straight to `to_`, as after a release.
    holding_ = false;
    lines_.clear();
}

}  // namespace tulvo
