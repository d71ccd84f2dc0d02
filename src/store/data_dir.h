// The data directory as a value: where the calendar's files live, decided
// once where a program starts and handed down to everything that reads or
// writes them.  Every data file is opened through it, with the full path
// limited to 50 characters; beside it, the directories of the files the
// program ships (the day sheet template, the sample spec.day) and the state
// directory (the alarm file, the notifier's marks, the export identifiers
// and the records of imports and syncs), and the batch of saves in progress.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/data_file.h"
#include "store/file_result.h"
#include "store/unique_fd.h"

namespace tulvo {

constexpr int max_path_length = 50;
// What the full-screen program shows, and ends with, for a path over the limit.
constexpr const char* path_too_long_message = "\nMaximum path length exceeded";

// A data file opened by name: the stream, or none with the reason.
struct OpenedFile {
    std::unique_ptr<DataFile> file;
    bool path_too_long = false;
    int error = 0;  // why it could not be opened, as the system said (0: unknown)

    explicit operator bool() const { return file != nullptr; }
    DataFile* operator->() const { return file.get(); }
    DataFile& operator*() const { return *file; }
    bool operator==(std::nullptr_t) const { return file == nullptr; }
    // ok when open, else failed (with the system's reason) or path_too_long.
    FileResult result() const {
        if (file) return FileStatus::ok;
        if (path_too_long) return FileStatus::path_too_long;
        return error != 0 ? FileResult::from_errno(error) : FileResult(FileStatus::failed);
    }
};

class DataDir {
public:
    // How the directory was found (data_dir_from): named by TULVO, the
    // current directory because it holds the calendar's files, or the
    // default ~/.tulvo.
    enum class Found : uint8_t { named, current, home };

    // `path` as the user named it ("" the current directory); `state_dir`
    // "" when there is none; `shipped_dirs` where the shipped files are
    // looked for, in order.  A directory that is `named` holds its files'
    // paths to the 50-character limit; the default one (`home`) does not,
    // and is made (mode 0700) by the first file written into it.
    explicit DataDir(std::string path = "", std::string state_dir = "", std::vector<std::string> shipped_dirs = {},
                     Found found = Found::named);
    DataDir(DataDir&&) noexcept;
    DataDir& operator=(DataDir&&) noexcept;
    ~DataDir();

    // The directory as named ("" the current one).
    const std::string& path() const { return path_; }
    const std::string& state_dir() const { return state_dir_; }
    const std::vector<std::string>& shipped_dirs() const { return shipped_dirs_; }
    Found found() const { return found_; }
    // The directory as the user reads it: absolute ("/home/ann/.tulvo").
    std::string where() const;

    // mode: "rt", "wt", "rb", "wb".  No stream when the file cannot be
    // opened, or when the full path is over the limit (path_too_long).
    // While a batch is in progress, a file written is staged in it.
    OpenedFile open(const char* name, const char* mode) const;
    // For reading the files the program ships (the day sheet template and
    // the sample spec.day): the data directory's own file whenever it has
    // one (in any case), else the first shipped copy, read only.
    OpenedFile open_or_shipped(const char* name, const char* mode) const;

    // The full path that open would use, or false when it is over the
    // limit.
    bool file_path(const char* name, std::string& path) const;
    // The path of the data file `name` as it lies in the directory, its name
    // in whatever case it has; false when there is none (or the path is
    // over the limit).
    bool find(const char* name, std::string& path) const;
    // The full path `name` has here, whatever its length, for messages
    // ("DIR/NAME").
    std::string display_path(const char* name) const;
    // What the command line says of a path over the limit:
    // "DIR/NAME: path longer than 50 characters".
    std::string path_too_long_text(const char* name) const;
    // The directory with every symbolic link resolved; "" with the reason in
    // `why` when it cannot be resolved.
    std::string real_path(std::string* why = nullptr) const;

    // Saves committed together (see SaveBatch): from begin_batch on, every
    // file written here is staged in the batch, and the directory is listed
    // once for every file opened.  end_batch discards what was not committed.
    SaveBatch& begin_batch() const;
    SaveBatch* batch() const { return batch_.get(); }
    void end_batch() const;
    // The batch made durable and put in place under the directory's lock,
    // so that no save of this program (another calendar's F3) crosses it:
    // a file that such a save replaced after it was staged is saved again
    // from what is there now (see SaveBatch::guard_last).
    FileResult commit_batch() const;

private:
    friend class DataDirLock;
    std::string path_;
    Found found_ = Found::named;
    mutable bool made_ = false;  // the default directory was made, or found there
    std::string state_dir_;
    std::vector<std::string> shipped_dirs_;
    // Mutable: a batch changes how files open, not what the directory is.
    mutable std::unique_ptr<SaveBatch> batch_;
    // The directory's lock while this process holds it; taken again by the
    // same process (a batch's commit saving a file anew), it is counted.
    mutable UniqueFd lock_fd_;
    mutable int lock_depth_ = 0;
};

// While it lives, no other save of this program in the data directory can
// run its check and its write: the directory itself is locked (flock), so
// no lock file is ever left beside the data.  Without a lock (a directory
// that cannot be opened) the save goes on as before, unguarded.  Another
// holder is waited for: `waiting` is told once, and after `patience` the
// lock is given up (busy).
class DataDirLock {
public:
    static constexpr int wait_for_ever = -1;
    explicit DataDirLock(const DataDir& dir, const std::function<void()>& waiting = {},
                         int patience_ms = wait_for_ever);
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    // Another holder kept the lock longer than the patience: not held.
    bool busy() const { return busy_; }

private:
    const DataDir& dir_;
    bool counted_ = false;  // this one counts in the directory's lock
    bool busy_ = false;
};

// The state directory from the environment's values: XDG_STATE_HOME/tulvo
// when that is absolute, else HOME/.local/state/tulvo; "" when neither is
// set.
std::string state_dir_from(const char* xdg_state_home, const char* home);

// The directory of the running program ("" when it cannot be told): the
// shipped files and the exchange program are found beside it.
std::string running_program_dir();

// Where the shipped files are looked for: the directory TULVO_SHARE_DIR
// names when it is set (`share_dir`; empty: none); otherwise beside the
// program (<bin>/../share/tulvo, wherever it was installed), then under
// the install prefix it was built for; a program run from its build tree
// reads the source tree's data/ instead.
std::vector<std::string> shipped_dirs_from(const char* share_dir);

// The data directory a program starts with, from the environment's values
// (TULVO, TULVO_SHARE_DIR, XDG_STATE_HOME, HOME), decided once where it
// starts: what TULVO names (empty: the current directory); else the
// current directory when it holds any of the calendar's files (a month, a
// day sheet, MODEL.APT, spec.day, TULVO.CFG, REPEATS.TXT, in any case); else ~/.tulvo;
// else, without a HOME, the current directory.
DataDir data_dir_from(const char* tulvo, const char* share_dir, const char* xdg_state_home, const char* home);

// Whether a directory's entry is one of the calendar's own files.
bool is_calendar_file_name(const std::string& name);

}  // namespace tulvo
