// Saving a month file or a day sheet when other writers share the data
// directory: another calendar on the same directory, an import, a sync, a
// script.  What was read is kept as the base (the data and the file's
// stamp, in memory); a save compares the file on disk with the stamp, and
// when it was replaced meanwhile, merges the three ways (store/merge.h)
// instead of writing over the other writer's text.  Conflicts are settled
// by the caller's chooser, before anything is written: the calendar asks
// the user, a program writing on its own behalf answers by rule.
//
// The check and the write run under a lock of the data directory, so that
// two saves of this program never cross; a writer outside it that replaces
// the file between the question and the write only makes the save merge
// again.
#pragma once

#include <optional>

#include "store/data_dir.h"
#include "store/day_sheet.h"
#include "store/file_stamp.h"
#include "store/merge.h"
#include "store/month_file.h"

namespace tulvo {

// What a month or a day sheet was when it was read.
struct MonthBase {
    MonthGrid grid;
    FileStamp stamp;
};
struct DaySheetBase {
    DaySheet sheet;
    FileStamp stamp;
};

// read_month and read_day_sheet, keeping what was read as the base.
MonthSource read_month(const DataDir& dir, const CalDate& date, MonthGrid& grid, MonthBase& base);
DaySheetSource read_day_sheet(const DataDir& dir, const CalDate& date, DaySheet& sheet, DaySheetBase& base);

// Decides the conflicts of one save, one at a time.
class ConflictChooser {
public:
    virtual ~ConflictChooser() = default;
    // How to keep `at` (a month's cell 0-41, a sheet's line 1-24); no answer
    // cancels the save, and nothing is written.
    virtual std::optional<Keep> choose(int at) = 0;
    // Keep::both found no room for theirs at `at`: mine was kept.
    virtual void no_room(int /*at*/) {}
    // Another save of this program (an import, a sync, a second calendar)
    // holds the data directory: this one waits for it, a few seconds at
    // most, and then merges with what it wrote.
    virtual void waiting() {}
};

// Settles every conflict the same way, without a question.
class KeepAlways : public ConflictChooser {
public:
    explicit KeepAlways(Keep keep) : keep_(keep) {}
    std::optional<Keep> choose(int) override { return keep_; }

private:
    Keep keep_;
};

struct SharedSave {
    FileResult result = FileStatus::failed;
    bool merged = false;     // what was written holds changes saved elsewhere
    bool cancelled = false;  // the chooser gave no answer; nothing was written
};

// Saves `mine` over the month or day file that `base` was read from.
// Unchanged on disk: written as it is.  Replaced: merged with what is there
// now, conflicts settled by `chooser`, and the merge written.  Removed: mine
// is written (it holds all that this writer had).  Become unreadable: failed,
// and nothing is written over what cannot be merged.  On ok, `mine` holds
// what was written and `base` is it, with the new file's stamp.  While the
// data directory has a batch, the file is staged and `base` and `mine`
// stay as they are; the batch keeps a copy of them (on disk), and its
// commit saves the file again from that should this program replace it
// meanwhile, its conflicts settled by the same `chooser`, which must live
// until the commit.
SharedSave save_month_shared(const DataDir& dir, const CalDate& date, MonthBase& base, MonthGrid& mine,
                             ConflictChooser& chooser);
SharedSave save_day_sheet_shared(const DataDir& dir, const CalDate& date, DaySheetBase& base, DaySheet& mine,
                                 ConflictChooser& chooser);

}  // namespace tulvo
