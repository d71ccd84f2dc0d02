// Data file streams with DOS file semantics, so that data directories move
// between systems unchanged: text mode writes CR LF and reads CR LF or LF,
// a Ctrl-Z byte ends reading; binary mode passes bytes as they are.
//
// Writing never destroys the previous file: the bytes go to a temporary file
// in the same directory, which replaces the old one (keeping its permission
// bits) only when everything was written, flushed and closed.  A device or a
// pipe is no file to replace: it is written in place.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/file_result.h"
#include "store/spill_file.h"

namespace tulvo {

class SaveBatch;

class DataFile {
public:
    // mode: "rt", "wt", "rb" or "wb".  Null when the file cannot be opened
    // (for reading, also when it is no plain file; for writing, also when
    // the temporary file cannot be created).  A name that differs from an
    // existing file's only in case finds that file, for reading and for
    // replacing.  With a batch, a file written is staged in it, and names
    // are looked up in the batch's listing.
    //
    // A file opened for reading is read whole at the open, in one read as
    // a rule, and then parsed from memory: the file is opened by its name
    // and looked at once, through its descriptor (a name taken by a pipe
    // or a device between a listing and the open is refused there, never
    // waited on).
    static std::unique_ptr<DataFile> open(const std::string& path, const char* mode, SaveBatch* batch = nullptr);

    // The file `name` of the directory open as `dir_fd`, read whole in
    // text mode as open() reads it; its name as it is on disk.
    static std::unique_ptr<DataFile> open_in(int dir_fd, const std::string& name);

    // A stream that reads `bytes` as a file holding them would read (text
    // or binary): for bytes read already, so that one reader serves a file
    // and its copy alike.
    static std::unique_ptr<DataFile> reading(std::string bytes, bool text);

    // The most a reading stream takes of a file: data files are a few
    // kilobytes, and a file of gigabytes under such a name must not take
    // the memory with it.
    static constexpr size_t max_read_bytes = size_t{16} << 20;

    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Reading: the next byte (0-255), or -1 at the end (in text mode, also at
    // a Ctrl-Z byte).  "\r\n" reads as one '\n' in text mode.
    int get() {
        const int c = peek();
        peeked_ = -2;
        return c;
    }
    int peek() { return peeked_ != -2 ? peeked_ : peek_next(); }
    // Up to `max` bytes of the line being read into `out`, as get() gives
    // them one by one, its newline not taken; how many.  The bytes a file
    // holds are mostly copied as they are, not a call a byte.
    size_t read_line(char* out, size_t max);

    // A file opened for reading: when it was last written, as its
    // descriptor told at the open.
    const struct timespec& mtime() const { return mtime_; }

    // Writing: in text mode '\n' is written as "\r\n".  False once any write
    // has failed.
    bool put(char ch);
    bool write(const char* text);
    bool write(const char* data, size_t length);
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Ends the stream.  For writing, this is where the file is replaced;
    // false when anything failed, and then the old file is as it was.
    // Destroying a stream that was written but not closed discards what was
    // written: only close() commits.
    bool close();
    // After a failure: the system's error number of the first one (ENOSPC
    // for a full disk), 0 when the system named none.
    int error() const { return error_; }
    // close(), as a result that says why it failed.
    FileResult close_result() {
        if (close()) return FileStatus::ok;
        return error_ != 0 ? FileResult::from_errno(error_) : FileResult(FileStatus::failed);
    }

private:
    void fail(int error = errno) {
        if (!failed_) error_ = error;
        failed_ = true;
    }

    DataFile() = default;
    static std::unique_ptr<DataFile> open_in_place(std::unique_ptr<DataFile> f, const std::string& target);
    static bool open_unnamed(DataFile& f, const std::string& target);
    // Reads the open file whole into bytes_; false (errno set) when it is
    // no plain file or cannot be read.
    bool read_whole(int fd);
    int peek_next();
    // Writes out what the stream holds; false once a write failed.
    bool flush_out();

    int fd_ = -1;  // writing: the file written (reading needs none past the open)
    bool text_ = false;
    bool writing_ = false;
    bool failed_ = false;
    int error_ = 0;
    bool ended_ = false;          // reading: Ctrl-Z seen or end of file
    bool in_place_ = false;       // writing to a device or pipe, not through a temporary file
    bool unnamed_ = false;        // a new file of a batch, named at its commit
    SaveBatch* batch_ = nullptr;  // where a written file is staged, if anywhere
    std::string final_path_;
    std::string temp_path_;
    int peeked_ = -2;  // -2: nothing peeked
    // Reading: the file's bytes, read at the open.  Writing: the bytes not
    // yet written out (a data file goes out in one write at the close).
    std::string bytes_;
    size_t at_ = 0;
    struct timespec mtime_ {};
};

// Saves committed together, for a command that writes many files at once
// (an import).  While a batch is open (DataDir::begin_batch), closing a written file stages it: the
// file is written, flushed and given its permissions, but its temporary file
// stays as it is, locked (a file that did not exist is written unnamed, and
// named at the commit).  commit() then syncs the file system once (one
// syncfs in place of an fsync per file) and renames every staged file over
// its old one, in the order they were closed.  A batch that is not
// committed, or whose sync fails, removes every staged file: the old files
// are all as they were.  One batch at a time, in one thread.
//
// A batch also lists each directory once, for all the files it opens: a
// name is looked up in any case, and the leftovers of earlier saves are
// found, in that one listing instead of a listing per file.  So it is made
// before the command reads the files it is going to write, and the command
// makes no file of its own in that directory but through its saves.
// A directory's names, read once, looked up as a data file is opened: the
// name as it is when the directory holds it, else the first name that
// differs from it only in (ASCII) case.
class DirListing {
public:
    void add(const std::string& name);
    // The name as it lies in the directory, or "" when there is none.
    std::string find(const std::string& name) const;
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;  // in the order the directory lists them
    std::unordered_set<std::string> exact_;
    std::unordered_map<std::string, std::string> first_by_lower_;  // lower case -> the first such name
};

// Every name of the directory ("" the current one) into `listing`; failed,
// with the reason, when it cannot be read.
FileResult list_directory(const std::string& dir, DirListing& listing);

// How the files of one kind of save are looked at again at a batch's
// commit and staged anew: one guard for many files, each file's own part
// (what it was saved from) in a record that the batch keeps on disk, so
// that a batch of thousands of files holds a few bytes a file in memory.
class StagedGuard {
public:
    virtual ~StagedGuard() = default;
    // The file at `path`, which the staged file is to replace, is as it was
    // when the file was staged.
    virtual bool unchanged(const std::string& path, const std::string& record) = 0;
    // The file staged anew, from its record, against what is there now.
    virtual FileResult restage(const std::string& record) = 0;
    // This guard does what `other` does: the batch keeps one of them.
    virtual bool same_as(const StagedGuard& other) const = 0;
};

class SaveBatch {
public:
    SaveBatch();
    ~SaveBatch();
    SaveBatch(const SaveBatch&) = delete;
    SaveBatch& operator=(const SaveBatch&) = delete;

    // The file staged last is looked at again at the commit: the guard,
    // given the path it is to take and `record`, tells whether the file it
    // replaces is still as it was when it was staged.  When another save
    // replaced it meanwhile, the staged file is dropped and the guard
    // stages it anew from what is there now (a merge), before anything is
    // put in place.  Failed, and the file dropped, when the record cannot
    // be kept (a full disk): the batch is then not to be committed.
    FileResult guard_last(std::unique_ptr<StagedGuard> guard, const std::string& record);

    // Failed when a file staged anew, the sync, a rename or a link failed;
    // the files not yet renamed then keep their old contents, and the
    // result says why.  Run it under the data directory's lock
    // (DataDir::commit_batch), so that no save of this program crosses it.
    FileResult commit();
    // Every staged file removed.
    void discard();

    // The directory as the batch first listed it ("" or "." the current one).
    const DirListing& listing(const std::string& dir);

private:
    friend class DataFile;
    // A few bytes a file: its names in names_, what guards it on disk.
    struct Staged {
        int fd;          // -1 once closed; while open, its lock marks a named temporary file as in use
        uint32_t names;  // where names_ holds its directory, its name and its temporary file's
        uint64_t record_at = 0;
        uint32_t record_length = 0;
        uint16_t guard = 0;    // 1 + its guard in guards_; 0: put in place as it is
        bool dropped = false;  // staged anew further on
    };
    // Its path and its temporary file's ("" for an unnamed file).
    std::string final_path(const Staged& s) const;
    std::string temp_path(const Staged& s) const;
    // The staged files whose old file another save replaced, staged anew.
    FileResult restage_replaced();
    void drop(Staged& s);
    // temp_path "" for an unnamed file (O_TMPFILE), linked in at the commit;
    // else a file of the same directory as final_path.
    void stage(int fd, const std::string& temp_path, const std::string& final_path);
    bool can_hold_open() const;
    // No file of that name, in any case, in the directory as listed.
    bool absent(const std::string& path);

    // A deque: no copy of them all each time it grows.
    std::deque<Staged> staged_;
    // Per file: its directory (2 bytes, in dirs_), then its name and its
    // temporary file's name, each a length byte and the bytes.  A deque,
    // as staged_: it grows by blocks, with no room to spare doubled.
    std::deque<char> names_;
    std::vector<std::string> dirs_;
    std::vector<std::unique_ptr<StagedGuard>> guards_;
    std::unique_ptr<SpillFile> records_;  // the guards' records, made at the first
    std::unordered_map<std::string, DirListing> listings_;
    size_t open_limit_ = 0;  // staged files kept open beyond this are closed early
};

// Every temporary file of a save in `dir` ("" the current one) that no
// running save holds: what a killed program left, whatever file it was
// saving.  With a batch, found in the batch's listing.
void remove_save_leftovers(const std::string& dir, SaveBatch* batch = nullptr);

// The name of an existing file in `dir` that equals `name` but for case, or
// "" when there is none (an exact match is returned as it is).  With a
// batch, in the batch's listing of the directory.
std::string find_name_ignoring_case(const std::string& dir, const std::string& name, SaveBatch* batch = nullptr);

// The name of a file in `dir` ("" the current one) that differs from
// `name` only in case, for a name that is not there as it is; "" when there
// is none.  The directory's names of other spellings than the calendar's
// own are listed once and kept while the directory stays unchanged, so
// that a month without files on a long history costs no listing per file.
std::string find_other_spelling(const std::string& dir, const std::string& name);

// Why the file at `path`, which exists, could not be opened for reading:
// "not a plain file", the system's reason, or "cannot be read".
std::string why_unreadable(const std::string& path);

}  // namespace tulvo
