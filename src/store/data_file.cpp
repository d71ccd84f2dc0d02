#include "store/data_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "store/unique_fd.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

void split_path(const std::string& path, std::string& dir, std::string& base) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = "";
        base = path;
    } else {
        dir = path.substr(0, slash + 1);
        base = path.substr(slash + 1);
    }
}

// The path of a file of the same directory whose name differs from
// `path`'s only in case, for a `path` that names none; "" when there is none.
std::string other_case(const std::string& path, SaveBatch* batch) {
    std::string dir, base;
    split_path(path, dir, base);
    std::string found = batch != nullptr ? batch->listing(dir).find(base) : find_other_spelling(dir, base);
    if (found.empty() || found == base) return "";
    return dir + found;
}

// The path of the file that `path` means: itself if it exists, else a file of
// the same directory whose name differs only in case, else `path` unchanged.
std::string resolve_case(const std::string& path, SaveBatch* batch) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return path;
    std::string other = other_case(path, batch);
    return other.empty() ? path : other;
}

// A data file opened for reading.  Never blocking: a FIFO without a writer
// opens at once (and is refused by its type), a device never becomes the
// controlling terminal.
int open_for_reading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Writes all of `length` bytes; false with errno set when a write failed.
bool write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

mode_t default_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Temporary files of a save are hidden and carry a mark no data file name
// has, so nothing takes one for a month or a day: ".<name>.tulvo-XXXXXX".
constexpr const char temp_mark[] = ".tulvo-";
constexpr size_t temp_random = 6;

std::string temp_prefix(const std::string& base) { return "." + base + temp_mark; }

bool is_temp_of(const char* entry, const std::string& prefix) {
    size_t length = std::strlen(entry);
    return length == prefix.size() + temp_random && std::strncmp(entry, prefix.c_str(), prefix.size()) == 0;
}

// Any save's temporary file: ".<name>.tulvo-XXXXXX".
bool is_temp(const char* entry) {
    const size_t length = std::strlen(entry);
    const size_t mark = sizeof temp_mark - 1;
    return entry[0] == '.' && length > 1 + mark + temp_random &&
           std::strncmp(entry + length - temp_random - mark, temp_mark, mark) == 0;
}

// A running save holds an exclusive lock on its temporary file until the
// rename; a killed one's lock went with the process.  So a leftover is a
// temporary file whose lock can be had.
void remove_matching(const std::string& dir, SaveBatch* batch, const std::function<bool(const char*)>& matches) {
    std::vector<std::string> stale;
    if (batch != nullptr) {
        for (const std::string& name : batch->listing(dir).names())
            if (matches(name.c_str())) stale.push_back(dir + name);
    } else {
        DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
        if (d == nullptr) return;
        while (struct dirent* entry = ::readdir(d))
            if (matches(entry->d_name)) stale.push_back(dir + entry->d_name);
        ::closedir(d);
    }
    for (const std::string& path : stale) {
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) continue;
        struct stat held, named;
        if (::fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            ::unlink(path.c_str());
    }
}

// The leftovers of earlier saves of one file.
void remove_leftovers(const std::string& dir, const std::string& base, SaveBatch* batch) {
    const std::string prefix = temp_prefix(base);
    remove_matching(dir, batch, [&](const char* name) { return is_temp_of(name, prefix); });
}

// Creates and locks a new temporary file beside `base`; none when none could
// be made.  A file that a cleaner removed between its creation and the lock
// is no longer named by its path: then it is made anew.
UniqueFd create_temporary(const std::string& dir, const std::string& base, std::string& temp_path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string temp = dir + temp_prefix(base) + std::string(temp_random, 'X');
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back('\0');
        UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
        if (!fd) return fd;
        struct stat held, named;
        if (::flock(fd.get(), LOCK_EX) == 0 && ::fstat(fd.get(), &held) == 0 && ::stat(name.data(), &named) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
            temp_path = name.data();
            return fd;
        }
    }
    return UniqueFd();
}

}  // namespace

void DirListing::add(const std::string& name) {
    names_.push_back(name);
    exact_.insert(name);
    first_by_lower_.emplace(ascii_lower(name), name);
}

std::string DirListing::find(const std::string& name) const {
    if (exact_.count(name) != 0) return name;
    const auto found = first_by_lower_.find(ascii_lower(name));
    return found != first_by_lower_.end() ? found->second : "";
}

FileResult list_directory(const std::string& dir, DirListing& listing) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return FileResult::from_errno();
    while (struct dirent* entry = ::readdir(d)) listing.add(entry->d_name);
    ::closedir(d);
    return FileStatus::ok;
}

const DirListing& SaveBatch::listing(const std::string& dir) {
    const std::string key = dir.empty() ? "." : dir;
    auto found = listings_.find(key);
    if (found != listings_.end()) return found->second;
    DirListing l;
    list_directory(key, l);
    return listings_.emplace(key, std::move(l)).first->second;
}

SaveBatch::SaveBatch() {
    // Each staged file stays open until its rename: as many as the process
    // may open, less a margin for everything else it opens meanwhile.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        if (limit.rlim_cur < limit.rlim_max && limit.rlim_cur < 65536) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::getrlimit(RLIMIT_NOFILE, &limit);
        }
        open_limit_ = limit.rlim_cur > 128 ? static_cast<size_t>(limit.rlim_cur - 128) : 0;
    }
}

SaveBatch::~SaveBatch() { discard(); }

bool SaveBatch::can_hold_open() const { return staged_.size() < open_limit_; }

bool SaveBatch::absent(const std::string& path) {
    std::string dir, base;
    split_path(path, dir, base);
    return listing(dir).find(base).empty();
}

void SaveBatch::stage(int fd, const std::string& temp_path, const std::string& final_path) {
    // A named temporary file may be closed early; an unnamed one would be gone.
    if (!temp_path.empty() && staged_.size() >= open_limit_) {
        ::close(fd);
        fd = -1;
    }
    std::string dir, base, temp_dir, temp_base;
    split_path(final_path, dir, base);
    split_path(temp_path, temp_dir, temp_base);
    size_t d = dirs_.size();
    while (d > 0 && dirs_[d - 1] != dir) --d;
    if (d == 0) {
        dirs_.push_back(dir);
        d = dirs_.size();
    }
    staged_.push_back({fd, static_cast<uint32_t>(names_.size())});
    names_.push_back(static_cast<char>((d - 1) & 0xFF));
    names_.push_back(static_cast<char>((d - 1) >> 8));
    names_.push_back(static_cast<char>(base.size()));
    names_.insert(names_.end(), base.begin(), base.end());
    names_.push_back(static_cast<char>(temp_base.size()));
    names_.insert(names_.end(), temp_base.begin(), temp_base.end());
}

std::string SaveBatch::final_path(const Staged& s) const {
    auto at = names_.begin() + s.names;
    const size_t dir = static_cast<unsigned char>(at[0]) | static_cast<size_t>(static_cast<unsigned char>(at[1])) << 8;
    const size_t length = static_cast<unsigned char>(at[2]);
    return dirs_[dir] + std::string(at + 3, at + 3 + static_cast<long>(length));
}

std::string SaveBatch::temp_path(const Staged& s) const {
    auto at = names_.begin() + s.names;
    const size_t dir = static_cast<unsigned char>(at[0]) | static_cast<size_t>(static_cast<unsigned char>(at[1])) << 8;
    const auto temp = at + 3 + static_cast<long>(static_cast<unsigned char>(at[2]));
    const size_t length = static_cast<unsigned char>(temp[0]);
    if (length == 0) return "";
    return dirs_[dir] + std::string(temp + 1, temp + 1 + static_cast<long>(length));
}

FileResult SaveBatch::guard_last(std::unique_ptr<StagedGuard> guard, const std::string& record) {
    if (staged_.empty()) return FileStatus::ok;
    Staged& s = staged_.back();
    // The guards' records lie beside the files they guard, on the file
    // system that has room for those.
    if (!records_) {
        std::string dir, base;
        split_path(final_path(s), dir, base);
        records_ = std::make_unique<SpillFile>(dir);
    }
    if (!records_->append(record, s.record_at)) {
        drop(s);
        return FileResult::from_errno(records_->error());
    }
    s.record_length = static_cast<uint32_t>(record.size());
    size_t g = guards_.size();
    while (g > 0 && !guards_[g - 1]->same_as(*guard)) --g;
    if (g == 0) {
        guards_.push_back(std::move(guard));
        g = guards_.size();
    }
    s.guard = static_cast<uint16_t>(g);
    return FileStatus::ok;
}

void SaveBatch::drop(Staged& s) {
    if (const std::string temp = temp_path(s); !temp.empty()) ::unlink(temp.c_str());
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.dropped = true;
}

FileResult SaveBatch::restage_replaced() {
    // By index: a file staged anew goes to the end, and is looked at in
    // its turn (under the lock nothing of this program replaces it again).
    std::string record;
    for (size_t i = 0; i < staged_.size(); ++i) {
        if (staged_[i].dropped || staged_[i].guard == 0) continue;
        if (!records_->read(staged_[i].record_at, staged_[i].record_length, record)) {
            return FileResult::from_errno(records_->error());
        }
        StagedGuard& guard = *guards_[staged_[i].guard - 1];
        const std::string path = final_path(staged_[i]);
        if (guard.unchanged(path, record)) continue;
        drop(staged_[i]);
        // Another save made the file since the directory was listed: it is
        // there now, to be replaced, not made.
        std::string dir, base;
        split_path(path, dir, base);
        DirListing& names = listings_[dir.empty() ? "." : dir];
        if (names.find(base).empty()) names.add(base);
        if (FileResult again = guard.restage(record); !again) return again;
    }
    return FileStatus::ok;
}

void SaveBatch::discard() {
    for (auto it = staged_.rbegin(); it != staged_.rend(); ++it)
        if (!it->dropped) drop(*it);
    staged_.clear();
    names_.clear();
    dirs_.clear();
    guards_.clear();
    records_.reset();
}

namespace {

// Gives an unnamed file its name; false when the name is taken meanwhile or
// the system cannot link it.
bool link_unnamed(int fd, const std::string& path) {
    // By the descriptor itself where the system lets this process (root
    // may), else through its name in /proc.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

FileResult SaveBatch::commit() {
    if (staged_.empty()) return FileStatus::ok;
    if (FileResult restaged = restage_replaced(); !restaged) {
        discard();
        return restaged;
    }
    // What was dropped is out of the way of the sync and the renames.
    std::erase_if(staged_, [](const Staged& s) { return s.dropped; });
    if (staged_.empty()) {
        discard();
        return FileStatus::ok;
    }
    // One sync of the file system for all: every staged file is on disk
    // before the first rename, as an fsync of each would have made it.
    FileResult result;
    bool ok = true;
    const Staged& first = staged_.front();
    const UniqueFd opened(first.fd >= 0 ? -1 : ::open(temp_path(first).c_str(), O_RDONLY | O_CLOEXEC));
    const int sync_fd = first.fd >= 0 ? first.fd : opened.get();
    if (sync_fd < 0 || ::syncfs(sync_fd) != 0) {
        result = FileResult::from_errno();
        ok = false;
    }
    size_t done = 0;
    for (; ok && done < staged_.size(); ++done) {
        Staged& s = staged_[done];
        const std::string temp = temp_path(s);
        if (temp.empty() ? !link_unnamed(s.fd, final_path(s)) : ::rename(temp.c_str(), final_path(s).c_str()) != 0) {
            result = FileResult::from_errno();
            ok = false;
            break;
        }
    }
    for (size_t i = 0; i < done; ++i)
        if (staged_[i].fd >= 0) ::close(staged_[i].fd);
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<long>(done));
    discard();
    return result;
}

void remove_save_leftovers(const std::string& dir, SaveBatch* batch) {
    std::string prefix = dir;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    remove_matching(prefix, batch, is_temp);
}

namespace {

// A name as the calendar spells the names it forms: "CAL" or "app" and no
// other letter, or one of its own files' names.  No file of another
// spelling can be one of these, so a listing for other spellings passes
// them over, and the thousands of a long history cost it nothing.
bool standard_spelling(const char* name) {
    for (const char* own : {"TULVO.CFG", "spec.day", "MODEL.APT"})
        if (std::strcmp(name, own) == 0) return true;
    if (std::strncmp(name, "CAL", 3) != 0 && std::strncmp(name, "app", 3) != 0) return false;
    for (const char* c = name + 3; *c != '\0'; ++c)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (static_cast<unsigned char>(*c) & 0x80) != 0)
            return false;
    return true;
}

// The names of other spellings in one directory, listed once and kept
// while the directory stays as it was.
struct OtherSpellings {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    std::unordered_map<std::string, std::string> first_by_lower;
};

// A directory's modification time only moves on at its file system's
// clock ticks (two seconds on some): a listing is kept when the directory
// had stood that long before it, so that no change can hide in the tick
// the listing was taken in.
constexpr time_t settled_seconds = 2;

bool same_directory(const OtherSpellings& kept, const struct stat& st) {
    return kept.dev == st.st_dev && kept.ino == st.st_ino && kept.mtime.tv_sec == st.st_mtim.tv_sec &&
           kept.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

std::mutex other_spellings_mutex;
std::unordered_map<std::string, OtherSpellings>& other_spellings() {
    static std::unordered_map<std::string, OtherSpellings> kept;
    return kept;
}

std::string listed_other_spelling(const std::string& key, const std::string& name) {
    DIR* d = ::opendir(key.c_str());
    if (d == nullptr) return "";
    std::string found;
    while (struct dirent* entry = ::readdir(d)) {
        if (std::strcmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
        if (found.empty() && ::strcasecmp(entry->d_name, name.c_str()) == 0) found = entry->d_name;
    }
    ::closedir(d);
    return found;
}

}  // namespace

std::string find_other_spelling(const std::string& dir, const std::string& name) {
    std::string key = dir.empty() ? "." : dir;
    if (key.size() > 1 && key.back() == '/') key.pop_back();
    // A name of the calendar's own spelling is looked up in the kept
    // listing of other spellings; any other name in a listing of its own.
    if (!standard_spelling(name.c_str())) return listed_other_spelling(key, name);
    struct stat before;
    if (::stat(key.c_str(), &before) != 0) return "";
    const std::string lower = ascii_lower(name);
    const std::lock_guard<std::mutex> lock(other_spellings_mutex);
    auto& kept = other_spellings();
    if (auto it = kept.find(key); it != kept.end() && same_directory(it->second, before)) {
        const auto found = it->second.first_by_lower.find(lower);
        return found != it->second.first_by_lower.end() ? found->second : "";
    }
    DIR* d = ::opendir(key.c_str());
    if (d == nullptr) return "";
    OtherSpellings listing;
    listing.dev = before.st_dev;
    listing.ino = before.st_ino;
    listing.mtime = before.st_mtim;
    while (struct dirent* entry = ::readdir(d))
        if (!standard_spelling(entry->d_name))
            listing.first_by_lower.emplace(ascii_lower(entry->d_name), entry->d_name);
    ::closedir(d);
    const auto found = listing.first_by_lower.find(lower);
    std::string result = found != listing.first_by_lower.end() ? found->second : "";
    struct stat after;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (::stat(key.c_str(), &after) == 0 && same_directory(listing, after) &&
        now.tv_sec - before.st_mtim.tv_sec > settled_seconds)
        kept[key] = std::move(listing);
    else
        kept.erase(key);
    return result;
}

std::string find_name_ignoring_case(const std::string& dir, const std::string& name, SaveBatch* batch) {
    if (batch != nullptr) return batch->listing(dir).find(name);
    // The name as it is needs no listing.
    struct stat st;
    const std::string exact = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
    if (::lstat(exact.c_str(), &st) == 0) return name;
    return find_other_spelling(dir, name);
}

std::string why_unreadable(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a plain file";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::strerror(errno);
    return "cannot be read";
}

std::unique_ptr<DataFile> DataFile::open(const std::string& path, const char* mode, SaveBatch* batch) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w')) return nullptr;
    std::unique_ptr<DataFile> f(new DataFile());
    f->text_ = std::strchr(mode, 'b') == nullptr;
    f->writing_ = mode[0] == 'w';
    if (!f->writing_) {
        // Opened by its name, and only then looked at: no lookup of the
        // path before, and the type checked is the type of what was opened.
        UniqueFd fd(open_for_reading(path));
        if (!fd && errno == ENOENT) {
            const std::string other = other_case(path, batch);
            if (other.empty()) {
                errno = ENOENT;
                return nullptr;
            }
            fd.reset(open_for_reading(other));
        }
        if (!fd || !f->read_whole(fd.get())) return nullptr;
        return f;
    }
    // A new file of a batch, as the batch's listing tells (in no case is
    // the name there): no name is looked up, no file replaced.
    f->batch_ = batch;
    if (batch != nullptr && batch->can_hold_open() && batch->absent(path) && open_unnamed(*f, path)) return f;
    std::string target = resolve_case(path, batch);
    // A data file kept as a link to a file elsewhere is replaced where the
    // link points, so that the link and what it shares stay intact.
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return nullptr;
        // A device or a pipe (a print file sent to a printer, a month shown
        // through a FIFO) is written where it is: renaming a file over it
        // would destroy the node.
        if (!S_ISREG(st.st_mode)) return open_in_place(std::move(f), target);
    }
    // A file we could not replace must fail here, at the open, as it would
    // have on a system that opens in place.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0 && ::geteuid() != 0) return nullptr;
    std::string dir, base;
    split_path(target, dir, base);
    f->final_path_ = target;
    if (batch != nullptr && batch->can_hold_open() && ::access(target.c_str(), F_OK) != 0 && open_unnamed(*f, target))
        return f;
    remove_leftovers(dir, base, batch);
    UniqueFd fd = create_temporary(dir, base, f->temp_path_);
    if (!fd) return nullptr;
    f->fd_ = fd.release();  // the stream closes it now
    return f;
}

std::unique_ptr<DataFile> DataFile::open_in(int dir_fd, const std::string& name) {
    std::unique_ptr<DataFile> f(new DataFile());
    f->text_ = true;
    const UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd || !f->read_whole(fd.get())) return nullptr;
    return f;
}

bool DataFile::read_whole(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    // A pipe or a device is no data file: reading one could wait for ever
    // (the colour file is read at start-up) or never end.
    if (!S_ISREG(st.st_mode)) {
        errno = 0;  // no error of the system's: why_unreadable tells
        return false;
    }
    mtime_ = st.st_mtim;
    // Room for a byte more than the file holds: a read that returns less
    // than asked for is the end, so one read as a rule, and a file that
    // grew since the fstat is read on.
    const size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    size_t room = std::min(size, max_read_bytes) + 1;
    bytes_.resize(room);
    size_t have = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bytes_.data() + have, room - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        have += static_cast<size_t>(n);
        if (n == 0 || have < room || room > max_read_bytes) break;
        room = std::min(room * 2, max_read_bytes + 1);
        bytes_.resize(room);
    }
    bytes_.resize(std::min(have, max_read_bytes));
    return true;
}

// A new file of a batch needs no name until it is whole: an unnamed file,
// linked in at the commit, costs the directory one entry where a temporary
// file costs two, and leaves nothing behind if the program dies first.  Its
// permission bits are the default ones from the start, and it takes no
// lock: no other program can see it, so none takes it for a leftover.
bool DataFile::open_unnamed(DataFile& f, const std::string& target) {
    std::string dir, base;
    split_path(target, dir, base);
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    f.fd_ = fd;
    f.final_path_ = target;
    f.unnamed_ = true;
    return true;
}

std::unique_ptr<DataFile> DataFile::open_in_place(std::unique_ptr<DataFile> f, const std::string& target) {
    // Without a reader a FIFO would block the open for ever; refused at
    // once, it is a save that failed and says so.
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return nullptr;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
    f->fd_ = fd.release();  // the stream closes it now
    f->in_place_ = true;
    return f;
}

DataFile::~DataFile() {
    // Only an explicit close() that succeeded commits: a writer that returns
    // early or throws leaves the old file whole.
    if (fd_ >= 0) ::close(fd_);
    if (writing_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

std::unique_ptr<DataFile> DataFile::reading(std::string bytes, bool text) {
    std::unique_ptr<DataFile> f(new DataFile());
    f->text_ = text;
    f->bytes_ = std::move(bytes);
    return f;
}

int DataFile::peek_next() {
    if (writing_ || ended_ || at_ >= bytes_.size()) {
        ended_ = true;
        return peeked_ = -1;
    }
    int c = static_cast<unsigned char>(bytes_[at_++]);
    if (text_) {
        if (c == 0x1A) {
            ended_ = true;
            return peeked_ = -1;
        }
        if (c == '\r' && at_ < bytes_.size() && bytes_[at_] == '\n') {
            ++at_;
            c = '\n';
        }
    }
    return peeked_ = c;
}

size_t DataFile::read_line(char* out, size_t max) {
    size_t n = 0;
    while (n < max) {
        if (peeked_ == -2 && !ended_ && at_ < bytes_.size()) {
            // The run up to the first byte that reads otherwise than it is
            // (a line end, a CR, a Ctrl-Z), found by the library's search.
            const char* from = bytes_.data() + at_;
            size_t run = std::min(max - n, bytes_.size() - at_);
            if (const void* nl = std::memchr(from, '\n', run))
                run = static_cast<size_t>(static_cast<const char*>(nl) - from);
            if (text_) {
                if (const void* cr = std::memchr(from, '\r', run))
                    run = static_cast<size_t>(static_cast<const char*>(cr) - from);
                if (const void* z = std::memchr(from, 0x1A, run))
                    run = static_cast<size_t>(static_cast<const char*>(z) - from);
            }
            std::memcpy(out + n, from, run);
            n += run;
            at_ += run;
            if (n == max) break;
        }
        const int c = peek();
        if (c < 0 || c == '\n') break;
        get();
        out[n++] = static_cast<char>(c);
    }
    return n;
}

// Bytes a stream holds before it writes them out: a data file (a few
// kilobytes) goes out whole in the one write of its close.
constexpr size_t out_buffer = size_t{64} << 10;

bool DataFile::flush_out() {
    if (!failed_ && !bytes_.empty() && !write_all(fd_, bytes_.data(), bytes_.size())) fail();
    bytes_.clear();
    return !failed_;
}

bool DataFile::put(char ch) {
    if (fd_ < 0 || !writing_) return false;
    if (failed_) return false;
    if (text_ && ch == '\n') bytes_ += '\r';
    bytes_ += ch;
    if (bytes_.size() >= out_buffer) flush_out();
    return !failed_;
}

bool DataFile::write(const char* data, size_t length) {
    if (fd_ < 0 || !writing_) return false;
    if (failed_) return false;
    if (!text_) {
        bytes_.append(data, length);
    } else {
        // The runs between line ends in one append each: a save is
        // thousands of characters, a batch of saves millions.
        while (length > 0) {
            const void* nl = std::memchr(data, '\n', length);
            const size_t run = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - data) : length;
            bytes_.append(data, run);
            if (nl == nullptr) break;
            bytes_ += "\r\n";
            data += run + 1;
            length -= run + 1;
        }
    }
    if (bytes_.size() >= out_buffer) flush_out();
    return !failed_;
}

bool DataFile::write(const char* text) { return write(text, std::strlen(text)); }

bool DataFile::printf(const char* format, ...) {
    char stack[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(stack, sizeof stack, format, args);
    va_end(args);
    if (n < 0) {
        fail();
        return false;
    }
    if (static_cast<size_t>(n) < sizeof stack) return write(stack, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    return write(big.data(), static_cast<size_t>(n));
}

bool DataFile::close() {
    if (!writing_) {
        // Read whole at the open: nothing is left to close.
        bytes_.clear();
        bytes_.shrink_to_fit();
        return true;
    }
    if (fd_ < 0) return !failed_;
    flush_out();
    const int fd = fd_;
    fd_ = -1;
    if (in_place_) {
        if (::close(fd) != 0) fail();
        return !failed_;
    }
    SaveBatch* batch = batch_;
    if (!failed_ && batch == nullptr && ::fsync(fd) != 0) fail();
    if (!failed_ && unnamed_) {
        if (batch != nullptr) {
            batch->stage(fd, "", final_path_);
            return true;
        }
        ::close(fd);  // an unnamed file outside its batch is dropped
        return false;
    }
    if (!failed_) {
        struct stat st;
        const bool replacing = ::stat(final_path_.c_str(), &st) == 0;
        // Root saving a user's file (sudo) gives it back to its owner, who
        // could otherwise no longer save it.
        if (replacing && ::geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0) &&
            ::fchown(fd, st.st_uid, st.st_gid) != 0)
            fail();
        mode_t perms = replacing ? (st.st_mode & 07777) : default_file_mode();
        if (!failed_ && ::fchmod(fd, perms) != 0) fail();
        // Something that is no plain file took the name meanwhile: it is not
        // ours to replace.
        if (replacing && !S_ISREG(st.st_mode)) fail(0);
    }
    if (!failed_ && batch != nullptr) {
        // Synced and renamed with the rest of the batch.
        batch->stage(fd, temp_path_, final_path_);
        temp_path_.clear();
        return true;
    }
    // The lock on the temporary file goes with this close: from here on a
    // later save may take a file that is still named so for a leftover.
    if (!failed_ && ::rename(temp_path_.c_str(), final_path_.c_str()) != 0) fail();
    if (failed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
    // Flushed and synced before the rename: nothing is left for the close
    // to fail on that the file would lack.
    ::close(fd);
    temp_path_.clear();
    return !failed_;
}

}  // namespace tulvo
