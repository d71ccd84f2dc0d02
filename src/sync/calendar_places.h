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

// An appointment as the import and the sync tell of it: "9:30 am y Dentist"
// (the time without its leading space, the flag, the text when there is one).
std::string appointment_words(int hour, int minute, char flag, const std::string& text);

// `existing` with the time, the flag and the text of an appointment put in
// (the rules around the flag kept, or drawn where they are missing).
std::string appointment_line(const char* existing, int hour, int minute, char flag, const std::string& text);

// A sheet line with no text after the alarm column, as sheet_appointment
// reads it, without making the strings (an import asks this of every line).
bool line_has_no_text(const char* line);

// The sheet line for an appointment at this time: the line that already has
// that time and no text, else the first line with no text; -1 when the day
// is full.  Lines set in `taken` (bit i for line i) are not free.
int free_appointment_line(const DaySheet& sheet, int hour, int minute, unsigned taken = 0);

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
