// The two-way sync of the data directory with a vdir (one .ics file an
// item, as vdirsyncer carries it to a CalDAV server): each item that one
// side changed since the last sync goes to the other, three-way from the
// status kept in the records database (sync/sync_plan.h decides, this
// acts).  The calendar's files are saved in one batch, the vdir's in one
// flush; the status is kept only once both are in place.
#pragma once

#include <string>

#include "store/data_dir.h"
#include "sync/report.h"

namespace tulvo {

struct SyncCounts {
    int to_vdir = 0, to_calendar = 0, deleted = 0, conflicts = 0;
    int cut = 0;  // summaries put into the calendar with words that did not fit, reported
};

struct SyncResult {
    SyncCounts counts;
    // Something could not be read or written (reported); the rest is done.
    bool failed = false;
};

class SyncEngine {
public:
    // `vdir`: the vdir's real path, a directory; `version`: the program's,
    // named in the files it makes.  The data directory is resolved here;
    // when it cannot be, that is reported and ready() is false.
    SyncEngine(const DataDir& dir, std::string vdir, std::string version, Report& report);
    bool ready() const { return !data_dir_.empty(); }

    // One sync, and a second round when the first made a month file (with
    // its special days) or a day sheet (with the template's lines), so that
    // what they brought goes to the vdir now, not at the next sync.  Call
    // with the vdir locked (VdirLock): a killed sync's temporary files are
    // removed first.  A side that holds none of the items of the last
    // sync (an emptied or a new vdir, another data directory) stops the
    // sync with a report, unless `force_delete`: then their deletion is
    // carried to the other side.
    SyncResult run(bool force_delete = false);

private:
    const DataDir& dir_;
    std::string vdir_;
    std::string version_;
    Report& report_;
    std::string data_dir_;  // real path
};

}  // namespace tulvo
