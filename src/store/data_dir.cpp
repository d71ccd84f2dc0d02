#include "store/data_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "text/cp437.h"

namespace tulvo {

DataDir::DataDir(std::string path, std::string state_dir, std::vector<std::string> shipped_dirs, Found found)
    : path_(std::move(path)), found_(found), state_dir_(std::move(state_dir)), shipped_dirs_(std::move(shipped_dirs)) {}
DataDir::DataDir(DataDir&&) noexcept = default;
DataDir& DataDir::operator=(DataDir&&) noexcept = default;
DataDir::~DataDir() = default;

bool DataDir::file_path(const char* name, std::string& path) const {
    const size_t dir_len = path_.size();
    const size_t name_len = std::strlen(name);
    const bool add_separator = dir_len > 0 && path_.back() != '/';
    // Counted before anything is copied: a value of any length is refused
    // without ever forming a longer path.  The limit is the one a named
    // directory has always had; the default directory, under a home of
    // any length, has none.
    const size_t total = dir_len + (add_separator ? 1 : 0) + name_len;
    if (found_ == Found::named && total > static_cast<size_t>(max_path_length)) return false;
    path.assign(path_);
    if (add_separator) path += '/';
    path += name;
    return true;
}

OpenedFile DataDir::open(const char* name, const char* mode) const {
    std::string path;
    if (!file_path(name, path)) return OpenedFile{nullptr, true};
    // The default directory comes into being with the first file saved.
    if (found_ == Found::home && !made_ && mode != nullptr && mode[0] == 'w') {
        ::mkdir(path_.c_str(), 0700);
        made_ = true;
    }
    errno = 0;
    std::unique_ptr<DataFile> file = DataFile::open(path, mode, batch_.get());
    const int error = file ? 0 : errno;
    return OpenedFile{std::move(file), false, error};
}

std::string DataDir::where() const {
    if (!path_.empty() && path_[0] == '/') return path_;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path_.empty() ? "." : path_;
    return path_.empty() ? std::string(cwd) : std::string(cwd) + "/" + path_;
}

std::string DataDir::path_too_long_text(const char* name) const {
    return display_path(name) + ": path longer than " + std::to_string(max_path_length) + " characters";
}

std::string DataDir::display_path(const char* name) const {
    std::string path = path_;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

bool DataDir::find(const char* name, std::string& path) const {
    std::string wanted;
    if (!file_path(name, wanted)) return false;
    const size_t slash = wanted.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : wanted.substr(0, slash + 1);
    const std::string found = find_name_ignoring_case(dir, wanted.substr(dir.size()), batch_.get());
    if (found.empty()) return false;
    path = dir + found;
    return true;
}

std::string DataDir::real_path(std::string* why) const {
    char resolved[PATH_MAX];
    if (::realpath(path_.empty() ? "." : path_.c_str(), resolved) == nullptr) {
        if (why != nullptr) *why = std::strerror(errno);
        return "";
    }
    return resolved;
}

OpenedFile DataDir::open_or_shipped(const char* name, const char* mode) const {
    OpenedFile own = open(name, mode);
    if (own || own.path_too_long) return own;
    // A file of the data directory that cannot be read is not replaced by
    // the shipped one behind the user's back.
    std::string own_path;
    if (find(name, own_path)) return own;
    for (const std::string& dir : shipped_dirs_)
        if (auto shipped = DataFile::open(dir + "/" + name, mode)) return OpenedFile{std::move(shipped), false};
    return own;
}

SaveBatch& DataDir::begin_batch() const {
    batch_ = std::make_unique<SaveBatch>();
    return *batch_;
}

void DataDir::end_batch() const { batch_.reset(); }

FileResult DataDir::commit_batch() const {
    if (!batch_) return FileStatus::ok;
    const DataDirLock lock(*this);
    return batch_->commit();
}

DataDirLock::DataDirLock(const DataDir& dir, const std::function<void()>& waiting, int patience_ms) : dir_(dir) {
    if (dir.lock_depth_ > 0) {
        ++dir.lock_depth_;
        counted_ = true;
        return;
    }
    UniqueFd fd(::open(dir.path().empty() ? "." : dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return;
    bool told = false;
    int waited_ms = 0;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return;  // no lock to be had: unguarded, as without a directory
        if (!told && waiting) waiting();
        told = true;
        if (patience_ms != wait_for_ever && waited_ms >= patience_ms) {
            busy_ = true;
            return;
        }
        // A holder keeps it for one save or one batch's renames: short
        // steps, so that the wait ends soon after it lets go.
        ::usleep(10 * 1000);
        waited_ms += 10;
    }
    dir.lock_fd_ = std::move(fd);
    dir.lock_depth_ = 1;
    counted_ = true;
}

DataDirLock::~DataDirLock() {
    if (!counted_) return;
    if (--dir_.lock_depth_ == 0) dir_.lock_fd_.reset();  // the lock goes with the descriptor
}

std::string state_dir_from(const char* xdg_state_home, const char* home) {
    // A relative value is to be ignored, as for every XDG directory.
    if (xdg_state_home != nullptr && xdg_state_home[0] == '/') return std::string(xdg_state_home) + "/tulvo";
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/tulvo";
    return "";
}

// Where the build put the shipped files; a build that says nothing (a tool
// compiling this file on its own) looks under the usual prefix.
#ifndef TULVO_DATA_SUBDIR
#define TULVO_DATA_SUBDIR "share"
#endif
#ifndef TULVO_INSTALL_DATA_DIR
#define TULVO_INSTALL_DATA_DIR "/usr/local/share/tulvo"
#endif

namespace {

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string running_program_dir() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = '\0';
    return directory_of(exe);
}

std::vector<std::string> shipped_dirs_from(const char* share_dir) {
    if (share_dir != nullptr) {
        if (share_dir[0] == '\0') return {};
        return {share_dir};
    }
    const std::string bin = running_program_dir();
#ifdef TULVO_BUILD_DIR
    // A build tree's program goes with its own sources, not with whatever
    // version may be installed on the machine.
    if (!bin.empty() && bin == TULVO_BUILD_DIR) return {TULVO_SOURCE_DATA_DIR};
#endif
    std::vector<std::string> dirs;
    if (!bin.empty()) dirs.push_back(bin + "/../" TULVO_DATA_SUBDIR "/tulvo");
    dirs.push_back(TULVO_INSTALL_DATA_DIR);
    return dirs;
}

bool is_calendar_file_name(const std::string& name) {
    const std::string lower = ascii_lower(name);
    if (lower == "model.apt" || lower == "spec.day" || lower == "tulvo.cfg" || lower == "repeats.txt") return true;
    // CAL<m>.<yy> and app<mm>-<dd>.<yy>, as the calendar names them.
    auto digits = [&](size_t from, size_t to) {
        if (from >= to || to > lower.size()) return false;
        for (size_t i = from; i < to; ++i)
            if (lower[i] < '0' || lower[i] > '9') return false;
        return true;
    };
    if (lower.rfind("cal", 0) == 0) {
        const size_t dot = lower.find('.');
        return dot != std::string::npos && digits(3, dot) && digits(dot + 1, lower.size());
    }
    return lower.rfind("app", 0) == 0 && lower.size() >= 11 && digits(3, 5) && lower[5] == '-' && digits(6, 8) &&
           lower[8] == '.' && digits(9, lower.size());
}

namespace {

bool holds_calendar_files(const char* dir) {
    DIR* d = ::opendir(dir);
    if (d == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(d))
        if (is_calendar_file_name(entry->d_name)) {
            found = true;
            break;
        }
    ::closedir(d);
    return found;
}

}  // namespace

DataDir data_dir_from(const char* tulvo, const char* share_dir, const char* xdg_state_home, const char* home) {
    std::string state = state_dir_from(xdg_state_home, home);
    std::vector<std::string> shipped = shipped_dirs_from(share_dir);
    if (tulvo != nullptr) return DataDir(tulvo, std::move(state), std::move(shipped), DataDir::Found::named);
    // A calendar entered with cd (a directory brought from another
    // system) is used where it is; anywhere else the calendar is the one
    // in the home directory, so that what is saved is found again from
    // wherever the program starts.
    if (holds_calendar_files(".") || home == nullptr || home[0] == '\0')
        return DataDir("", std::move(state), std::move(shipped), DataDir::Found::current);
    std::string path = home;
    if (path.back() != '/') path += '/';
    return DataDir(path + ".tulvo", std::move(state), std::move(shipped), DataDir::Found::home);
}

}  // namespace tulvo
