// The import: the events of an iCalendar file into the day sheets (timed
// events) and the month notes (all-day events) of the data directory,
// remembered in the records database so that importing a file again
// changes only what changed, and never an item the user edited since.
// What it will write is recorded before any file is put in place, and
// settled by the next run when this one did not finish: whatever stops it
// (a kill, a full disk), the calendar holds the old lines or the new ones,
// each with its record, never a line twice.
#pragma once

#include <functional>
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
    // How the input was read.  When not ok (it could not be read, or it is
    // no calendar or damaged) nothing of it was taken: no line reported,
    // nothing written, and the counts are all 0.
    IcalResult read;
};

class ImportEngine {
public:
    // The data directory is resolved here; when it cannot be, that is
    // reported and run() stops at once.
    ImportEngine(const DataDir& dir, Report& report);

    // The input's events placed one occurrence at a time, as the reader
    // hands them on, so that neither the file's text nor all its
    // occurrences are held.  The report says nothing until the whole input
    // is read: when it is not ok, the working copy is dropped unwritten and
    // nothing is reported; else `read_done` hears of the result (its
    // warnings) first, then the lines held so far follow.  With `dry_run`
    // everything is decided and reported, and nothing is written.
    ImportResult run(IcalInput& input, const IcalWindow& window, bool dry_run,
                     const std::function<void(const IcalResult&)>& read_done = {});
    // The same for a file read whole.
    ImportResult run(const IcalRead& read, bool dry_run);

private:
    // Reads the input into `sink`: from the reader, or from a file read whole.
    using Reading = std::function<IcalResult(IcalSink& sink)>;
    ImportResult run_reading(const Reading& reading, bool dry_run,
                             const std::function<void(const IcalResult&)>& read_done);
    // The rest of a run that stops before it reads: the input read all the
    // same, so that an unreadable one is said as such, and nothing else.
    ImportResult stop_unread(const Reading& reading, const std::function<void(const IcalResult&)>& read_done);

    // The database made and opened to write, for a run that found none:
    // "" when it is, else why not.
    std::string make_records();

    const DataDir& dir_;
    Report& report_;
    HeldReport held_;  // everything the run says, until the input is read
    // Opened to write before the input is read; but a database that is not
    // there yet is made only once the input is known to be readable, so
    // that an unreadable one leaves no state behind.
    std::optional<RecordsDb> db_;
    std::string real_path_;
    std::optional<WorkingCopy> files_;
};

}  // namespace tulvo
