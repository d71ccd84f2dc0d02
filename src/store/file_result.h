// How an operation of the files layer ended: the one result every reader
// and writer returns.  A path over the limit is told apart from any other
// failure (the full-screen program ends on it, the command line names the
// path); a failure carries the system's error number and its reason, so
// that a caller says why without looking at errno afterwards.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace tulvo {

enum class FileStatus : uint8_t { ok, failed, path_too_long };

class FileResult {
public:
    // NOLINTNEXTLINE(google-explicit-constructor): a status reads as a result.
    FileResult(FileStatus status = FileStatus::ok) : status_(status) {}
    FileResult(FileStatus status, std::string why, int error = 0)
        : status_(status), error_(error), why_(std::move(why)) {}

    // A failure with the system's reason for `error` (an errno value).
    static FileResult from_errno(int error) { return {FileStatus::failed, std::strerror(error), error}; }
    // A failure with errno as the last system call left it.
    static FileResult from_errno() { return from_errno(errno); }
    static FileResult failure(std::string why) { return {FileStatus::failed, std::move(why)}; }

    FileStatus status() const { return status_; }
    bool ok() const { return status_ == FileStatus::ok; }
    explicit operator bool() const { return ok(); }
    bool path_too_long() const { return status_ == FileStatus::path_too_long; }
    // The errno value of a system failure, 0 when there is none.
    int error() const { return error_; }
    // Why it failed, for a message ("" when nothing more is known).
    const std::string& why() const { return why_; }

    bool operator==(FileStatus status) const { return status_ == status; }

private:
    FileStatus status_ = FileStatus::ok;
    int error_ = 0;
    std::string why_;
};

}  // namespace tulvo
