// The identifier of a data directory that makes its events' UIDs its own:
// two users' exports of a 9:00 appointment on the same day differ, and
// every export of one directory gives the same UIDs, so that a calendar that
// imports both keeps both and one that imports a newer export updates.  It
// is the directory's identity (store/dir_identity.h), which moves with it.
#pragma once

#include <string>

namespace tulvo {

class DataDir;

// The identifier of the data directory that TULVO names: 16 lower-case hex
// digits, the one its TULVO.ID holds, else the one the state directory
// keeps for its path (made the first time a directory is exported).  An
// export never writes into the data directory; the commands that write
// there anyway (import, sync, the calendar's save) keep it in TULVO.ID.
std::string data_dir_export_id(const DataDir& dir);

}  // namespace tulvo
