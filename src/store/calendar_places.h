// Where an event from outside goes in the calendar and how it is written
// there, shared by the import and the sync: a timed event as an appointment
// line (its time in the sheet's 12-hour columns, the alarm flag, the
// summary in code page 437 cut to the line), an all-day event in the free
// note lines of its day, cut into lines as typing fills them.
#pragma once

#include <string>
#include <vector>

#include "calendar/month_grid.h"
#include "store/day_sheet.h"

namespace tulvo {

constexpr int appointment_text_column = 11;  // an appointment's text, after the alarm column
constexpr int appointment_text_columns = day_line_length - appointment_text_column;
constexpr int note_columns = cell_width - 1;  // after the rule at the left of the cell

// A line as it reads back from its file: without the padding's trailing spaces.
std::string line_content(const char* line);

// A summary (UTF-8) as code page 437, on one line, without spaces at either
// end; "(no summary)" for none.
std::string summary_text(const std::string& utf8);

// The time columns of a sheet line: " 9:30 am".
std::string time_columns(int hour, int minute);

// The time as the import and the sync tell of it: "9:30 am".
std::string time_words(int hour, int minute);

// An appointment as the import and the sync tell of it: "9:30 am y Dentist"
// (the time without its leading space, the flag, the text when there is one).
std::string appointment_words(int hour, int minute, char flag, const std::string& text);

// A sheet line as the import and the sync tell of what it holds now: its
// appointment's words, else its text, else "blank".
std::string line_words(const char* line);

// `existing` with the time, the flag and the text of an appointment put in
// (the rules around the flag kept, or drawn where they are missing).
std::string appointment_line(const char* existing, int hour, int minute, char flag, const std::string& text);

// A sheet line with no text after the alarm column, as sheet_appointment
// reads it, without making the strings (an import asks this of every line).
bool line_has_no_text(const char* line);

// A line that an appointment may take: no text after the alarm column and
// no alarm flag (a template's line, or one the user cleared).
bool is_free_line(const char* line);

// Where an appointment goes so that the sheet reads in time order.  The
// lines that hold something (text or a flag) stay in their order; of them,
// those with a time of day bound a gap: after the last one at or before
// the event's time, before the next one.  A free line in that gap takes
// the event, the one whose own time (the template's) is the event's, else
// the one that keeps the free lines' times around it in order and lies
// nearest in time, else the first.  With no free line in the gap, the
// nearest free line outside it moves in (the fewer lines shifted, a line
// below on a tie): `from` is that line and `line` where it goes, the lines
// between shifting by one towards `from`.  Its template time is then
// written over by the event's, so the sheet reads in order still; lines
// without a time keep their place among the others.  line -1: no free line
// (lines set in `taken`, bit i for line i, are not free).
struct LinePlace {
    int line = -1;
    int from = -1;  // == line when nothing moves
};
LinePlace ordered_appointment_line(const DaySheet& sheet, int hour, int minute, unsigned taken = 0);

// Line `from` moved to `to`, the lines between shifted by one towards
// `from`'s old place; and where the line that stood at `i` stands after it.
void move_sheet_line(DaySheet& sheet, int from, int to);
int moved_line(int i, int from, int to);

// The appointment written where ordered_appointment_line puts it, the free
// line moved there first; the place it took.
LinePlace put_appointment(DaySheet& sheet, int hour, int minute, char flag, const std::string& text,
                          unsigned taken = 0);

// A text cut to `columns` at a space (only a word longer than the line is
// cut inside it): the words kept, and the words that did not fit.
struct FittedText {
    std::string kept, cut;
};
FittedText fit_words(const std::string& text, int columns);

// What `text` leaves after its first `pieces` note pieces (note_pieces).
std::string note_rest(std::string text, size_t pieces);

// The report of a text cut for want of room: "DAY WHAT: TEXT: kept 'K', cut 'C'".
std::string cut_words(const std::string& where, const std::string& text, const std::string& kept,
                      const std::string& cut);

// The template's line `i` without its text: what a line becomes when its
// appointment goes ("" without a template).
std::string cleared_line(const DaySheet* model, int i);

// Notes cut into the cell's lines of ten as the month screen reads them
// back (and the export joins them), each piece padded to ten.
std::vector<std::string> note_pieces(std::string text);

// The pieces put into the cell's blank note lines, in order; the mask of the
// lines used (bit j for line j, 1-3), 0 when none was free.  Pieces beyond
// the free lines are cut off.
int place_note_pieces(DayCell& cell, const std::vector<std::string>& pieces);

// The note lines of `mask` as they stand, each padded to ten and ended by '|'.
std::string note_lines_text(const DayCell& cell, int mask);

// The cell of day `mday` in the month's grid; null when it has none.
DayCell* cell_of_day(MonthGrid& grid, int mday);

}  // namespace tulvo
