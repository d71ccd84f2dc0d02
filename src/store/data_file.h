// Data file streams with DOS file semantics, so that data directories move
// between systems unchanged: text mode writes CR LF and reads CR LF or LF,
// a Ctrl-Z byte ends reading; binary mode passes bytes as they are.
//
// Writing never destroys the previous file: the bytes go to a temporary file
// in the same directory, which replaces the old one (keeping its permission
// bits) only when everything was written, flushed and closed.  A device or a
// pipe is no file to replace: it is written in place.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace tulvo {

class DataFile {
public:
    // mode: "rt", "wt", "rb" or "wb".  Null when the file cannot be opened
    // (for reading, also when it is no plain file; for writing, also when
    // the temporary file cannot be created).  A name that differs from an
    // existing file's only in case finds that file, for reading and for
    // replacing.
    static std::unique_ptr<DataFile> open(const std::string& path, const char* mode);

    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Reading: the next byte (0-255), or -1 at the end (in text mode, also at
    // a Ctrl-Z byte).  "\r\n" reads as one '\n' in text mode.
    int get();
    int peek();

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

private:
    DataFile() = default;
    static std::unique_ptr<DataFile> open_in_place(std::unique_ptr<DataFile> f, const std::string& target);

    std::FILE* file_ = nullptr;
    bool text_ = false;
    bool writing_ = false;
    bool failed_ = false;
    bool ended_ = false;     // reading: Ctrl-Z seen or end of file
    bool in_place_ = false;  // writing to a device or pipe, not through a temporary file
    std::string final_path_;
    std::string temp_path_;
    int peeked_ = -2;  // -2: nothing peeked
};

// The name of an existing file in `dir` that equals `name` but for case, or
// "" when there is none (an exact match is returned as it is).
std::string find_name_ignoring_case(const std::string& dir, const std::string& name);

// Why the file at `path`, which exists, could not be opened for reading:
// "not a plain file", the system's reason, or "cannot be read".
std::string why_unreadable(const std::string& path);

}  // namespace tulvo
