// The identity of a data directory: a random identifier that the
// directory carries with it, so that it stays the same calendar wherever it
// is moved.  The UIDs the calendar makes carry it (two users' exports of a
// 9:00 appointment on the same day differ, every export of one directory
// gives the same UIDs), and the records of its imports and syncs are kept
// under it, so a directory moved with `mv` keeps its UIDs and its records.
//
// It is kept in the directory itself, in the small file TULVO.ID (a name no
// month or day sheet takes; the DOS program leaves files it does not know
// alone), one DOS text line: the identifier and the real path the directory
// had when the line was written:
//
//   4f0c2a9d81e3b7a6 /home/ann/calendar
//
// A directory found at another path than its file names is a move when
// nothing holds the same identifier there any more, and keeps it; it is a
// copy (made as a second calendar) when the directory at the old path still
// holds the same identifier, and takes one of its own, its records starting
// empty.  A directory without the file (one from before the file, or one
// that cannot be written) has the identifier the state directory keeps for
// its path ($XDG_STATE_HOME/tulvo/export-ids, one "id path" line each), so
// the UIDs it exported before stay; the file, once written, holds that one.
#pragma once

#include <cstdint>
#include <string>

namespace tulvo {

class DataDir;

constexpr const char* identity_file_name = "TULVO.ID";

// What finding the identifier may write.
enum class IdentityUse : uint8_t {
    look,  // nothing anywhere: a dry run, a reader of the records
    name,  // the state directory's export-ids, never the data directory: an export
    keep,  // TULVO.ID too: the commands that write into the data directory
};

// The identifier of the data directory whose real path is given: 16
// lower-case hex digits.  Where neither the file nor the state directory
// can keep one (no HOME, a read-only home, or `look` for a directory that
// has none yet), one derived from the host name and the path stands in:
// stable, and unique between users, if not random.
std::string data_dir_identity(const std::string& real_path, const std::string& state_dir, IdentityUse use);

// The same for `dir`; the derived identifier of its path as named when it
// cannot be resolved.
std::string data_dir_identity(const DataDir& dir, IdentityUse use);

// The identifier and the path that TULVO.ID in `dir` holds; false when it
// has none that reads as one.
struct IdentityLine {
    std::string id;
    std::string path;
};
bool read_identity_file(const std::string& dir, IdentityLine& line);

}  // namespace tulvo
