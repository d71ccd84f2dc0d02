// The days of the data directory as the command line shows and exports
// them: a day's notes from its month (lines 1-3 of its cell), its
// appointments from its own day sheet (never the template), each read by the
// calendar's own reader.  A file that is there but cannot be read is
// reported on standard error, and reading goes on.
//
// A file is opened by the name the calendar forms when it has that name;
// otherwise the directory is listed, once for a reader, and every file is
// opened by the name it has on disk: the time of a command grows with the
// number of files it reads, never with the square of the files in the
// directory.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "calendar/cal_date.h"
#include "calendar/month_grid.h"
#include "store/data_dir.h"
#include "store/data_file.h"
#include "store/day_sheet.h"
#include "store/unique_fd.h"

namespace tulvo {

// The notes of day `mday` in one text, code page 437: columns 1-10 of lines
// 1-3 of the first cell with that day number.  Typing runs on from a full
// line into the next, so a full line joins the next directly; otherwise its
// trailing spaces go and one space stands between the lines.  "" when the
// cell holds no notes, or no cell the day.  A word split with a hyphen over
// two lines ("Independ-", "ence Day", as spec.day labels are written) joins
// whole: a letter and a hyphen ending a line, a small letter starting the
// next.
std::string day_note_text(const MonthGrid& grid, int mday);

// The same for some of a cell's note lines: those of `mask` (bit j for line
// j, 1-3), as if the others were not there.
constexpr int all_note_lines = 0b1110;
std::string cell_note_text(const DayCell& cell, int mask);

// The months and the days that have a file in the data directory, in date
// order, each once whatever the case of its name.  Only the names the
// calendar itself opens count ("CAL6.90", "app06-15.90"; not "CAL06.90").
struct StoredFiles {
    std::vector<CalDate> months;  // tm_mday 1
    std::vector<CalDate> days;
};

// Reads for one command and counts the files it could not read.
class DataReader {
public:
    explicit DataReader(const DataDir& dir) : dir_(dir) {}
    const DataDir& data_dir() const { return dir_; }

    // The date's month from its file; for a month without one, with
    // `with_special_days` the month with its special days, as the month
    // screen shows it, else null.  Null too when the file is there but
    // cannot be read.  The last month read is kept.
    const MonthGrid* month(const CalDate& date, bool with_special_days);

    // The day's own sheet; false when it has none or it cannot be read.
    bool day_sheet(const CalDate& date, DaySheet& sheet);

    // When the month's or the day's file was last written (now when that
    // cannot be told).
    std::time_t month_revised(const CalDate& date);
    std::time_t day_revised(const CalDate& date);

    // Lists the data directory, once for the reader; the readers above list
    // it when a name is not there as they form it.  False when it is not
    // there ("no data directory DIR") or cannot be listed, reported once.
    bool list_directory();
    // Whether the directory can be read, without listing all of it; false
    // as for list_directory.  `none` tells whether it holds no month and no
    // day file.
    bool check_directory(bool& none);
    // The data directory as messages name it ("." for the current one).
    std::string directory_name() const;
    // A data file's name as it is on disk (any case), or `name` itself when
    // the directory has no such file.
    std::string name_on_disk(const char* name);

    // False when the data directory cannot be listed (reported).
    bool list(StoredFiles& files);

    // Reported on standard error as "tulvo: <what>", counted as a failure.
    void report(const std::string& what);
    int failures() const { return failures_; }
    // A data file's path was over the limit (reported): a command stops there.
    bool path_too_long() const { return path_too_long_; }

private:
    // Reports the path of `name` as over the limit, or, when that one fits,
    // the path of `fallback`, the file read in its place.
    void report_path_too_long(const char* name, const char* fallback);
    // Reports the file `name` when it exists: it could not be read.
    void report_unreadable(const char* name);

    // The path of the file the calendar opens by `name`, as it lies on disk;
    // "" when the directory has none.
    std::string path_on_disk(const char* name);
    // Opens the directory for listing, or reports why it cannot be.
    void* open_directory();
    std::time_t revised(const char* name);
    // The data file `name`, read whole; none when it is not there
    // (`absent`) or cannot be read (reported).
    std::unique_ptr<DataFile> open_file(const char* name, bool& absent);

    const DataDir& dir_;
    enum class Listing { not_yet, listed, failed };
    Listing listing_ = Listing::not_yet;
    // The name a listed file has on disk: a month's or a day's by its date,
    // any other in the listing of names; "" when the listing has none.
    std::string listed_name(const char* name) const;
    static int file_key(const CalDate& date, bool month) { return date_key(date) * 2 + (month ? 1 : 0); }

    DirListing names_;                              // the data directory's names but its months' and days', once listed
    UniqueFd dir_fd_;                               // the directory as listed, for opening what it lists
    std::unordered_map<int, std::string> on_disk_;  // file_key -> a month's or a day's name on disk
    StoredFiles stored_;
    MonthGrid grid_{};
    int grid_key_ = -1;  // year * 12 + month of grid_, -1 none
    const MonthGrid* grid_result_ = nullptr;
    bool special_days_checked_ = false;
    int failures_ = 0;
    bool path_too_long_ = false;
    // The file read last and when it was written, for revised().
    std::string last_name_;
    std::time_t last_mtime_ = 0;
};

}  // namespace tulvo
