// The random identifier of a data directory that makes its events' UIDs its
// own: two users' exports of a 9:00 appointment on the same day differ, and
// every export of one directory gives the same UIDs, so that a calendar that
// imports both keeps both and one that imports a newer export updates.
//
// The identifiers live in the state directory ($XDG_STATE_HOME/tulvo/
// export-ids, beside the alarm file), one line for each data directory:
//
//   4f0c2a9d81e3b7a6 /home/ann/calendar
//
// keyed by the directory's real path (symbolic links resolved), so that the
// data directory itself holds only the calendar's own files and the command
// line never writes into it: a read-only or shared directory exports as
// well, and a directory copied for a second user gets an identifier of its
// own there.
#pragma once

#include <string>

namespace tulvo {

class DataDir;

// The identifier of the data directory that TULVO names: 16 lower-case hex
// digits, made from the system's random source the first time a directory
// is exported and kept from then on.  Where the state directory cannot be
// written (no HOME, a read-only home), or the path cannot be kept on a line,
// one derived from the host name and the real path stands in: stable, and
// unique between users, if not random.
std::string data_dir_export_id(const DataDir& dir);

}  // namespace tulvo
