// The import: the events of an iCalendar file into the day sheets (timed
// events) and the month notes (all-day events) of the data directory,
// remembered in the records database so that importing a file again
// changes only what changed, and never an item the user edited since.
// What it will write is recorded before any file is put in place, and
// settled by the next run when this one did not finish: whatever stops it
// (a kill, a full disk), the calendar holds the old lines or the new ones,
// each with its record, never a line twice.
#pragma once

#include <optional>
#include <string>

#include "ical/ical_reader.h"
#include "store/data_dir.h"
#include "sync/records_db.h"
#include "sync/report.h"
#include "sync/working_copy.h"

namespace tulvo {

struct ImportCounts {
    int imported = 0, updated = 0, unchanged = 0, no_room = 0, outside = 0, not_events = 0;
    int cut = 0;  // imported with words that did not fit, reported
    int skipped() const { return no_room + outside + not_events; }
};

struct ImportResult {
    // Ended before it could count anything (the data directory, the
    // records or a file's path): reported, and nothing was written.
    bool stopped = false;
    // The files or the records could not be written: reported, and nothing
    // was imported (the counts say what would have been).
    bool write_failed = false;
    // The files are written, but the records could not be brought up to
    // date (reported): the next run completes them.
    bool records_behind = false;
    ImportCounts counts;
};

class ImportEngine {
public:
    // The data directory is resolved here; when it cannot be, that is
    // reported and run() stops at once.
    ImportEngine(const DataDir& dir, Report& report);

    // With `dry_run` everything is decided and reported, and nothing is
    // written.
    ImportResult run(const IcalRead& read, bool dry_run);

private:
    const DataDir& dir_;
    Report& report_;
    RecordsDb db_;
    std::string real_path_;
    std::optional<WorkingCopy> files_;
};

}  // namespace tulvo
