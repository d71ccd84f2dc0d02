// The day sheet in memory, its appointment file app<mm>-<dd>.<yy> and the
// template MODEL.APT that stands in for a day without a file.  No screen:
// the editor draws the sheet (day_sheet_screen.h); the notifier and the
// command line read it as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/cal_date.h"
#include "store/data_dir.h"

namespace tulvo {

class DataFile;

constexpr int day_sheet_lines = 25;
constexpr int day_line_length = 78;  // the longest line; every saved line has exactly this length
constexpr int first_appointment_line = 4;
constexpr const char* day_template_name = "MODEL.APT";

// Line 0 the header, 1-3 the headings, 4-24 the appointment lines; line i is
// drawn at row i.  Every line is a terminated string of at most 78 characters.
struct DaySheet {
    char lines[day_sheet_lines][day_line_length + 1];
};

// "%s %2d-%2d-%2d": weekday name, month, day and years since 1900.
void day_sheet_header(const CalDate& date, char (&line)[day_line_length + 1]);
// "app%2.2d-%2.2d.%2.2d": month, day and years since 1900.
void appointment_file_name(const CalDate& date, char (&name)[32]);
std::string appointment_file_name(const CalDate& date);
// The day an appointment file's name stands for, the name read in any case
// (as the calendar finds it); false for a name that is no appointment file.
bool appointment_file_day(const std::string& name, CalDate& date);

// The appointment files in `dir` whose day is `first_key` (date_key) or
// later, in no particular order; failed, with the system's error (ENOENT,
// ENOTDIR, EACCES...), when the directory cannot be listed.
struct SheetFile {
    std::string name;  // as it lies in the directory
    CalDate date;
};
FileResult list_day_sheets(const std::string& dir, int first_key, std::vector<SheetFile>& found);

enum class DaySheetSource {
    none,           // neither the day's file nor the template could be opened
    day_file,       // the day's own appointment file
    day_template,   // MODEL.APT, for a day without a file
    path_too_long,  // the day's or the template's path is over the limit
};

// Fills the sheet from the day's file, or else from the template, and
// rebuilds line 0 as the header.  With none (and path_too_long) the sheet
// is untouched.
DaySheetSource read_day_sheet(const DataDir& dir, const CalDate& date, DaySheet& sheet);

// Fills the sheet from an appointment file already open for reading in text
// mode (the notifier opens the day's own file in a directory of its choice)
// and rebuilds line 0 as the header; read_day_sheet reads the same way.
void read_day_sheet_from(DataFile& file, const CalDate& date, DaySheet& sheet);

// An appointment as the agenda, the export and the notifier show it: a line of the sheet with text after the alarm
// column.
struct SheetAppointment {
    int line;          // 4-24
    std::string time;  // columns 0-7 as written (" 9:30 am")
    char flag;         // column 9
    std::string text;  // columns 11-77 without the spaces around it
};

// The sheet's line as an appointment (text may be empty).
SheetAppointment sheet_appointment(const DaySheet& sheet, int line);
// Every appointment line of the sheet, from the top.
std::vector<SheetAppointment> sheet_appointments(const DaySheet& sheet);

// Writes the day's appointment file: every line padded or cut to 78
// characters, CR LF line ends, a closing Ctrl-Z.  False when the file could
// not be written; the previous file is then as it was.
FileResult save_day_sheet(const DataDir& dir, const CalDate& date, const DaySheet& sheet);

}  // namespace tulvo
