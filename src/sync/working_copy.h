// The data directory as the import and the sync change it: each month and
// each day sheet read once, steadily (the stamp kept is the stamp of the
// bytes read, however often another writer replaces the file meanwhile),
// changed in memory, and saved at the end through the calendar's own
// merged saves (store/shared_save.h), all in one batch that is put in place
// at once or not at all.  Every read and write of the engines goes through
// here.
//
// An import touches tens of thousands of days one after the other: after
// let_go() only the days and months used last stay decoded, the others are
// set aside packed in an unnamed file (store/spill_file.h) with a small
// entry each in memory, and brought back when asked for again.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/cal_date.h"
#include "calendar/month_grid.h"
#include "store/data_dir.h"
#include "store/data_file.h"
#include "store/data_reader.h"
#include "store/day_sheet.h"
#include "store/merge.h"
#include "store/shared_save.h"
#include "store/spill_file.h"
#include "sync/report.h"

namespace tulvo {

// A day's sheet as it was read, kept packed (store/packed_bytes.h): an
// import touches thousands of days, and the base is needed only to tell
// whether the day changed and to merge with another writer at the save.
struct PackedDaySheetBase {
    std::string sheet;  // the sheet as read, packed
    FileStamp stamp;    // its file's stamp
};

struct WorkingDay {
    CalDate date{};
    DaySheet sheet{};
    PackedDaySheetBase base{};  // the sheet and its file as they were read
};

struct WorkingMonth {
    CalDate first{};
    MonthGrid grid{};
    MonthBase base{};
};

// One file put into the batch, as the engines hear of it.
struct StagedFile {
    std::string name;    // as the calendar names it: "CAL6.90", "app06-15.90"
    bool month = false;  // a month file, else a day sheet
    int key = 0;         // the day (yyyymmdd); a month's first day
    bool made = false;   // there was no file when it was read: the save makes one
    SharedSave save;
};

// The real path of the data directory, which keys its records; "" after a
// report of why it cannot be resolved.
std::string resolve_data_dir(const DataDir& dir, Report& report);

class WorkingCopy {
public:
    // Opens the batch (so that the directory is listed once for all that is
    // read and saved) and reads the day sheet template.
    WorkingCopy(const DataDir& dir, Report& report);
    ~WorkingCopy();
    WorkingCopy(const WorkingCopy&) = delete;
    WorkingCopy& operator=(const WorkingCopy&) = delete;
    const DataDir& dir() const { return dir_; }

    // The day sheet of a day (yyyymmdd), read once: its own file, else the
    // template, else a blank sheet.  Null when the key is no date, or when
    // the file's path is over the limit, or when a day set aside cannot be
    // read back (either reported, and failed()).
    // The pointer stays good until let_go(), or for good without it.
    WorkingDay* day(int key);
    // The month of a day (yyyymmdd), read once: its file, else the month
    // with its special days.  Null as for day().
    WorkingMonth* month(int day_key);
    // The day's cell in its month; null as for month(), or when the month
    // has no cell of that day.
    DayCell* cell(int day_key);
    // A path over the limit, or what was set aside could not be written or
    // read back: the engine places nothing more, and nothing is saved.
    // (The engines ask path_failed(): a sync never sets anything aside.)
    bool failed() const { return path_failed_ || spill_failed_; }
    bool path_failed() const { return failed(); }

    // Every pointer day(), month() and cell() gave is done with: all but the
    // days and months used last (decoded_limit of each) are set aside, to
    // be read back when asked for again.  False, reported and failed(),
    // when they cannot be written out (a full disk, a file size limit):
    // then they stay in memory, and nothing of them is lost.
    bool let_go();
    static constexpr size_t decoded_limit = 64;
    // How many days and months are decoded in memory now.
    size_t decoded() const { return days_.size() + months_.size(); }

    // Line `line` of the sheet set to `text` (cut to the line's length).
    static void set_line(WorkingDay& d, int line, const std::string& text);
    // The line given back: the template's line without text.
    void clear_line(WorkingDay& d, int line);
    // The note lines of `mask` (bit j for line j, 1-3) made blank.
    static void clear_notes(DayCell& cell, int mask);

    // The month files and day sheets the directory holds (a failure to list
    // it is reported by the reader); false when it cannot be listed.
    bool list(StoredFiles& files);
    // The directory's identifier, which the UIDs the calendar makes carry.
    std::string export_id() const;
    // A data file as messages name it, "DIR/NAME" ("DIR/" for the directory
    // itself), and the text for its path over the limit.
    std::string path(const std::string& name) const;
    std::string path_too_long(const std::string& name) const;

    // Every month and day sheet that differs from what was read, saved into
    // the batch, months first (by date), then days (in the order first
    // read), a conflict with another writer settled by `keep`.  `each` hears
    // of every file saved or failed, and stops the saves by answering false;
    // false then.
    bool stage(Keep keep, const std::function<bool(const StagedFile&)>& each);
    // All that was staged made durable and put in place; false with the
    // reason in error(), and then every old file is as it was.
    bool commit();
    const std::string& error() const { return error_; }
    // Every staged file dropped.
    void discard() { batch_.discard(); }

private:
    // Where a day or a month set aside lies in the spill: its base (the
    // stamp, then the packed sheet or grid) and after it, packed, what it
    // holds now.
    struct SpillEntry {
        uint64_t at = 0;
        int32_t key = 0;           // the day (yyyymmdd), the month (yyyymm)
        uint16_t base_length = 0;  // 0: none kept, a day without a file made from the template
        uint16_t mine_length = 0;  // 0: the same as its base
    };
    struct DecodedDay {
        WorkingDay day;
        uint64_t used = 0;           // when last asked for
        bool from_template = false;  // no file: its base is the template's
        bool spilled = false;        // the spill holds it as it came back from there
        std::string spilled_mine;    // then: what the spill holds of its sheet
    };
    struct DecodedMonth {
        WorkingMonth month;
        uint64_t used = 0;
        bool spilled = false;
        std::string spilled_mine;
    };

    void template_day(WorkingDay& d) const;
    bool spill(int key, DecodedDay& held);
    bool spill(int key, DecodedMonth& held);
    // A day or month back from the spill; false (reported, failed()) when
    // it cannot be read.
    bool bring_back(int key, const SpillEntry& e, DecodedDay& held);
    bool bring_back(int key, const SpillEntry& e, DecodedMonth& held);
    void spill_failure(const char* doing);
    // The entry of a day read, null for a day not read yet; a day's entry
    // added as it is first read.
    SpillEntry* day_entry(int key);
    void add_day_entry(int key);

    const DataDir& dir_;
    // Open before the first read: the data directory is listed once for
    // every file read and saved (see SaveBatch).
    SaveBatch& batch_;
    std::string error_;                  // why the commit failed
    std::optional<KeepAlways> chooser_;  // the staged saves' rule, until the commit
    Report& report_;
    DaySheet template_{};
    bool have_template_ = false;
    bool path_failed_ = false;
    bool spill_failed_ = false;
    uint64_t uses_ = 0;
    std::map<int, DecodedDay> days_;  // decoded: nodes stay put, so do the pointers given
    // Every day read, in the order first read (its entry tells where the
    // spill holds it when it is not decoded), and an open table of their
    // places by key: some 30 bytes a day, for the tens of thousands an
    // import reads.
    std::deque<SpillEntry> days_read_;
    std::vector<uint32_t> day_places_;  // 1 + the day's place in days_read_; 0: free
    std::map<int, DecodedMonth> months_;
    std::map<int, SpillEntry> spilled_months_;
    SpillFile spill_;
};

}  // namespace tulvo
