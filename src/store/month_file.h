// The month calendar file CAL<m>.<yy>: the 42 cells' text, 24 lines of 77
// characters, exactly as on the month screen.
#pragma once

#include <string>

#include "calendar/month_grid.h"
#include "store/data_dir.h"
#include "store/data_file.h"

namespace tulvo {

// "CAL%d.%d" from tm_mon + 1 and tm_year.
void month_file_name(const CalDate& date, char (&name)[16]);
std::string month_file_name(const CalDate& date);

// Writes the month; failed when the file cannot be created, or any write or
// the final replace fails: the month was not saved and an earlier file is
// unchanged.  The screen that saves says so.
FileResult save_calendar(const DataDir& dir, const CalDate& date, const MonthGrid& grid);

// Fills all 42 cells from an open stream; the caller opens and closes it.
// Characters are taken by count, not by line.  Whatever the file lacks (a
// file cut short) keeps what the grid held, so the caller builds the month
// first and such cells keep their day numbers; every line stays 11
// characters.
void load_calendar(DataFile& stream, MonthGrid& grid);

enum class MonthSource {
    month_file,     // the month's own file
    special_days,   // no file: the month as built, with spec.day's labels
    path_too_long,  // the month's or spec.day's path is over the limit
};

// The month as the calendar shows it: built from the date, then filled from
// its file, or, without one, given the special days.
MonthSource read_month(const DataDir& dir, const CalDate& date, MonthGrid& grid);

}  // namespace tulvo
