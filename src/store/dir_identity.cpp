#include "store/dir_identity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "store/alarm_state.h"
#include "store/data_dir.h"
#include "store/data_file.h"
#include "store/fnv_hash.h"
#include "store/unique_fd.h"

namespace tulvo {

namespace {

constexpr const char* ids_file_name = "export-ids";
constexpr size_t id_digits = 16;
// More than a line of either file ever holds: what is longer is no line of ours.
constexpr size_t longest_line = 8192;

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

// A path that fits on a line of either file.
bool keepable(const std::string& path) {
    return !path.empty() && path.size() < longest_line && path.find_first_of("\r\n") == std::string::npos;
}

// "id path" split, or false.
bool parse_line(const std::string& line, IdentityLine& out) {
    if (line.size() <= id_digits + 1 || line[id_digits] != ' ' || !is_id(line.substr(0, id_digits))) return false;
    out.id = line.substr(0, id_digits);
    out.path = line.substr(id_digits + 1);
    return true;
}

// The identifier kept for `path` in export-ids' text, or "".
std::string find_id(const std::string& text, const std::string& path) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        IdentityLine line;
        if (parse_line(text.substr(at, end - at), line) && line.path == path) return line.id;
        at = end + 1;
    }
    return "";
}

// The identifier export-ids keeps for `path`, and with `add` one made and
// added when it keeps none; under a lock, so that two programs started
// together agree on one.  False when there is none to be had.
bool state_id(const std::string& state_dir, const std::string& path, bool add, std::string& id) {
    if (state_dir.empty() || !keepable(path)) return false;
    const std::string file = state_dir + "/" + ids_file_name;
    if (add) make_state_dir(state_dir);
    // A file that can no longer be written still gives the identifiers it holds.
    bool writable = add;
    // Closing it, whichever way this ends, lets go of the lock.
    UniqueFd owner(add ? ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600) : -1);
    if (!owner) {
        writable = false;
        owner.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    }
    if (!owner) return false;
    const int fd = owner.get();
    bool ok = false;
    struct stat st;
    if (::flock(fd, writable ? LOCK_EX : LOCK_SH) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size < (1 << 20)) {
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

// TULVO.ID written anew (a temporary file renamed over the old one, so a
// reader finds the old line or the new one); a directory that cannot be
// written keeps what it had.
void write_identity_file(const std::string& dir, const IdentityLine& line) {
    if (!keepable(line.path)) return;
    std::unique_ptr<DataFile> out = DataFile::open(dir + "/" + identity_file_name, "wt");
    if (!out) return;
    const std::string text = line.id + " " + line.path + "\n";
    if (out->write(text.data(), text.size())) out->close();
}

bool same_directory(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The directory the file names still stands there with the same
// identifier: this one was copied from it.  Gone, or another directory by
// now: this one was moved from there.
bool copied_from(const IdentityLine& line, const std::string& here) {
    struct stat st;
    if (::stat(line.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The same directory seen through another path (a bind mount).
    if (same_directory(line.path, here)) return false;
    IdentityLine there;
    return read_identity_file(line.path, there) && there.id == line.id;
}

}  // namespace

bool read_identity_file(const std::string& dir, IdentityLine& line) {
    std::unique_ptr<DataFile> in = DataFile::open(dir + "/" + identity_file_name, "rt");
    if (!in) return false;
    std::string text;
    for (int c = in->get(); c != -1 && c != '\n' && text.size() < longest_line; c = in->get())
        text += static_cast<char>(c);
    in->close();
    return parse_line(text, line);
}

std::string data_dir_identity(const std::string& real_path, const std::string& state_dir, IdentityUse use) {
    IdentityLine kept;
    const bool has_file = read_identity_file(real_path, kept);
    if (has_file && kept.path == real_path) return kept.id;
    if (has_file && !copied_from(kept, real_path)) {
        // Moved: the same calendar, its file told where it is now.
        if (use == IdentityUse::keep) write_identity_file(real_path, {kept.id, real_path});
        return kept.id;
    }
    // None yet, or a copy: the identifier the state directory has for this
    // path, made now unless nothing may be written.  A copy put back where
    // its original once was could find the original's there: its own then.
    std::string id;
    if (!state_id(state_dir, real_path, use != IdentityUse::look, id) || (has_file && id == kept.id))
        id = derived_id(real_path);
    if (use == IdentityUse::keep) write_identity_file(real_path, {id, real_path});
    return id;
}

std::string data_dir_identity(const DataDir& dir, IdentityUse use) {
    const std::string real = dir.real_path();
    if (real.empty()) return derived_id(dir.path());
    return data_dir_identity(real, dir.state_dir(), use);
}

}  // namespace tulvo
