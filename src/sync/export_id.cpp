#include "sync/export_id.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "store/alarm_state.h"
#include "store/data_dir.h"
#include "store/fnv_hash.h"
#include "store/unique_fd.h"

namespace tulvo {

namespace {

constexpr const char* ids_file_name = "export-ids";
constexpr size_t id_digits = 16;

// FNV-1a over the host name and the path.
std::string derived_id(const std::string& path) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    uint64_t hash = fnv1a_basis;
    for (const std::string& part : {std::string(host), std::string(1, '\0'), path}) hash = fnv1a(part, hash);
    return hex_hash(hash);
}

bool random_id(std::string& id) {
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) return false;
    id = hex_hash(value);
    return true;
}

bool is_id(const std::string& text) {
    if (text.size() != id_digits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The identifier kept for `path` in the file's text, or "".
std::string find_id(const std::string& text, const std::string& path) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() > id_digits + 1 && line[id_digits] == ' ' &&
            line.compare(id_digits + 1, std::string::npos, path) == 0 && is_id(line.substr(0, id_digits)))
            return line.substr(0, id_digits);
    }
    return "";
}

// Read, and added to when the directory is new, under a lock: two exports
// started together agree on one identifier.
bool kept_id(const std::string& state_dir, const std::string& path, std::string& id) {
    if (state_dir.empty()) return false;
    make_state_dir(state_dir);
    const std::string file = state_dir + "/" + ids_file_name;
    // A file that can no longer be written still gives the identifiers it holds.
    bool writable = true;
    // Closing it, whichever way this ends, lets go of the lock.
    UniqueFd owner(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!owner) {
        writable = false;
        owner.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    }
    if (!owner) return false;
    const int fd = owner.get();
    bool ok = false;
    struct stat st;
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
        std::string text(static_cast<size_t>(st.st_size), '\0');
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
        id = find_id(text, path);
        if (!id.empty()) {
            ok = true;
        } else if (writable && random_id(id)) {
            // A line cut short by an earlier failed write is ended first.
            std::string line = (!text.empty() && text.back() != '\n' ? "\n" : "") + id + " " + path + "\n";
            ok = ::pwrite(fd, line.data(), line.size(), static_cast<off_t>(text.size())) ==
                     static_cast<ssize_t>(line.size()) &&
                 ::fsync(fd) == 0;
        }
    }
    return ok;
}

}  // namespace

std::string data_dir_export_id(const DataDir& dir) {
    const std::string path = dir.real_path();
    std::string id;
    if (!path.empty() && path.find('\n') == std::string::npos && kept_id(dir.state_dir(), path, id)) return id;
    return derived_id(path);
}

}  // namespace tulvo
