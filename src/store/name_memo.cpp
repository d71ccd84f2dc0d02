#include "store/name_memo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "store/alarm_state.h"
#include "store/unique_fd.h"

namespace tulvo {

namespace {

// A directory's identity and the last change of its names.
struct DirState {
    uint64_t dev = 0, ino = 0;
    int64_t sec = 0, nsec = 0;
    bool operator==(const DirState&) const = default;
};

bool dir_state(const std::string& dir, DirState& state) {
    struct stat st;
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
    state = DirState{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_mtim.tv_sec,
                     st.st_mtim.tv_nsec};
    return true;
}

// The memo is one line: device, inode, seconds and nanoseconds of the
// directory's modification time, then the name found, "-" for none.
bool read_memo(const std::string& memo, DirState& state, std::string& name) {
    const UniqueFd fd(::open(memo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    char text[256];
    const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
    if (n <= 0) return false;
    text[n] = '\0';
    char found[128];
    if (std::sscanf(text, "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %127s", &state.dev, &state.ino, &state.sec,
                    &state.nsec, found) != 5)
        return false;
    name = std::strcmp(found, "-") == 0 ? "" : found;
    return name.find('/') == std::string::npos;
}

// Seconds a directory must have stood unchanged before an answer about it
// is kept: more than the coarsest clock a file system keeps times in.
constexpr int64_t settled_seconds = 2;

// Kept by rename, so that a reader finds the old memo or the new one.  The
// time of the memo file, from the same file system clock as the data
// directory's, tells whether the directory had settled.
void write_memo(const std::string& state_dir, const char* memo_name, const DirState& state, const std::string& name) {
    if (!make_state_dir(state_dir)) return;
    std::string temp = state_dir + "/." + memo_name + ".XXXXXX";
    const UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return;
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %s\n",
                                     state.dev, state.ino, state.sec, state.nsec, name.empty() ? "-" : name.c_str());
    struct stat written;
    const bool ok = length > 0 && length < static_cast<int>(sizeof line) &&
                    ::write(fd.get(), line, static_cast<size_t>(length)) == length &&
                    ::fstat(fd.get(), &written) == 0 && written.st_mtim.tv_sec - state.sec > settled_seconds;
    if (!ok || ::rename(temp.c_str(), (state_dir + "/" + memo_name).c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace

FileResult locate_data_file(const DataDir& dir, const char* file_name, const char* memo_name, std::string& path) {
    std::string own;
    if (!dir.file_path(file_name, own)) return FileStatus::path_too_long;
    struct stat st;
    path = own;
    if (::stat(own.c_str(), &st) == 0) return FileStatus::ok;
    path.clear();
    DirState now;
    if (!dir_state(dir.path(), now)) return FileStatus::ok;  // no directory, no file
    const std::string memo = dir.state_dir().empty() ? "" : dir.state_dir() + "/" + memo_name;
    DirState kept;
    std::string name;
    if (!memo.empty() && read_memo(memo, kept, name) && kept == now) {
        if (name.empty()) return FileStatus::ok;
        if (dir.file_path(name.c_str(), path) && ::stat(path.c_str(), &st) == 0) return FileStatus::ok;
        path.clear();
    }
    std::string found;
    if (dir.find(file_name, found)) path = found;
    // Kept only when nothing changed while the directory was read.
    DirState after;
    const size_t slash = found.rfind('/');
    if (dir_state(dir.path(), after) && after == now)
        write_memo(dir.state_dir(), memo_name, now, slash == std::string::npos ? found : found.substr(slash + 1));
    return FileStatus::ok;
}

}  // namespace tulvo
