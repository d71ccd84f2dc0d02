// Repeating appointments: the series file REPEATS.TXT beside the month and
// day files, and the occurrences it writes into the day sheets.
//
// The file is plain text, one series a line, so that it moves and is
// backed up with the calendar and can be read and mended by hand:
//
//   UID FIRST RULE UNTIL TIME FLAG WRITTEN MISSED TEXT
//   tulvo-3f9a0c21d4e5b687 2027-01-04 weekly - 09:30 y 2028-01-04 - Team meeting
//
// FIRST, UNTIL and WRITTEN are days (YYYY-MM-DD; UNTIL "-" for no end),
// RULE one of repeat_word's, TIME the hour and minute on the 24-hour clock,
// FLAG the alarm flag ("-" for none), WRITTEN the last day up to which the
// occurrences were written into the day sheets, MISSED the days an
// occurrence found no room on ("-", or days joined by commas), and TEXT the
// rest of the line, as the sheet holds it (code page 437).  A line that
// begins with ";" and a blank line are notes; they and a line that does not
// read as a series are kept as they are whenever the file is written again.
//
// An occurrence is the series' time and text on a line of its day's sheet.
// A line that no longer holds them was edited (or cleared) by hand: it is
// an exception, never written over, and a day up to WRITTEN is never
// written again, so a cleared occurrence stays cleared.
#pragma once

#include <string>
#include <vector>

#include "calendar/cal_date.h"
#include "calendar/repeat_rule.h"
#include "store/day_sheet.h"
#include "store/file_result.h"

namespace tulvo {

constexpr const char* repeat_file_name = "REPEATS.TXT";
// In the state directory: where the file was found in a data directory
// that has none of the program's own spelling (store/name_memo.h).
constexpr const char* repeat_file_memo_name = "repeat-file";

struct Series {
    std::string uid;
    int first = 0;  // date key of the day it was made on
    Repeat rule = Repeat::weekly;
    int until = 0;  // the last day it may fall on; 0 no end
    int hour = 0;   // 0-23
    int minute = 0;
    char flag = ' ';          // the alarm flag, ' ' for none
    int written = 0;          // occurrences are on the sheets up to this day
    std::vector<int> missed;  // days it found no room on, in order
    std::string text;         // as on the sheet, without spaces at either end
};

// A line of the file: a series, or a line kept as it was (a note, or one
// that did not read as a series: `problem` says why).
struct RepeatLine {
    bool is_series = false;
    Series series;
    std::string raw;
    std::string problem;
};

struct RepeatFile {
    std::vector<RepeatLine> lines;
    FileResult result;                  // failed (with the reason) when the file is there and cannot be read
    std::vector<std::string> problems;  // "REPEATS.TXT line 3: ...", one for each line skipped
    bool exists = false;

    Series* find(const std::string& uid);
};

// One series as the file writes it, and a line read back; false (with why)
// for a line that is no series.
std::string series_line(const Series& series);
bool read_series_line(const std::string& line, Series& series, std::string& why);

// The file as it stands (none yet: no lines, ok).
RepeatFile read_repeat_file(const DataDir& dir);
// Written whole through the data directory's save (atomically, or staged in
// the batch in progress).
FileResult save_repeat_file(const DataDir& dir, const RepeatFile& file);

// A new series' identifier, unique to it: "tulvo-" and 16 hex digits.
std::string new_series_uid();

// Whether sheet line `line` of day `day` holds an occurrence of the series:
// the day is one of its days, up to WRITTEN (or its first), not missed, and
// the line holds its time and text.
bool line_holds_series(const Series& series, int day, const char* line);
// The series whose occurrence line `line` of day `day` holds; null for none.
const Series* series_of_line(const RepeatFile& file, int day, const char* line);

// What a day of a series holds, for the export and the sync to tell its
// occurrences, overrides and excluded days from each other.
enum class Occurrence : unsigned char {
    kept,     // the series' time and text on a line of the sheet
    edited,   // a line at the series' time holds other text: an exception
    cleared,  // no line holds it: removed by hand
    missed,   // no room for it when it was written
};
struct SeriesDay {
    int day;
    Occurrence state;
};
// Every day of the series from its first to WRITTEN (or its end), each
// with what its sheet holds now.
std::vector<SeriesDay> series_days(const DataDir& dir, const Series& series);

// A day an occurrence found no room on, and the series' text.
struct NoRoomDay {
    int day;
    std::string text;
};

// What a top-up or a stop did.
struct RepeatReport {
    FileResult result;
    std::vector<std::string> problems;  // lines of the file that were skipped
    std::vector<NoRoomDay> no_room;     // series by series, each in order of days
    int written = 0;                    // occurrences written
    int cleared = 0;                    // occurrences cleared by a stop
    int kept = 0;                       // edited occurrences a stop left alone
};

// Writes every series' occurrences that are not yet on the sheets: from the
// day after WRITTEN up to one year after `today` (and the series' end),
// each placed as the import places a line (in time order, free lines moved;
// a full sheet is a day of no room, noted in MISSED and never tried again),
// a day without a file made from MODEL.APT.  `skip_day` (a date key, 0
// none) is a sheet the caller holds open: it is left alone.  Under the data
// directory's lock, every file in one batch of its own, or in the batch in
// progress when there is one (an import or a sync that calls it in its
// batch does so before it stages any sheet of its own, so that no file is
// staged twice; after its commit, it is a batch of its own again).  A path
// over the limit for REPEATS.TXT is a directory without series.
RepeatReport top_up_repeats(const DataDir& dir, const CalDate& today, int skip_day = 0);
// False when the data directory holds no series file in any spelling, as
// the calendar at its start asks: the answer is kept in the state directory
// while the directory does not change (store/name_memo.h), so that a start
// on a directory of many files and no series does not list it.
bool repeat_file_may_exist(const DataDir& dir);

// A new series made from sheet line `line` of `day`, added to the file and
// topped up at once.
RepeatReport start_repeat(const DataDir& dir, const CalDate& today, Series series);

// Ends the series on the day before `from`: its occurrences from `from` on
// that still hold its time and text are cleared (the line as MODEL.APT has
// it, without text), the edited ones kept; a series left without a day is
// taken out of the file.  `skip_day` as for the top-up.
RepeatReport stop_repeat(const DataDir& dir, const std::string& uid, int from, int skip_day = 0);

}  // namespace tulvo
