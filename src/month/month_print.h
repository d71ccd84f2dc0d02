// The month print file CAL<m>-<yy>.prn, and the conversion of box-drawing
// characters to "+", "-" and "|" that both print files use.
#pragma once

#include "calendar/month_grid.h"

namespace tulvo {

// "CAL%d-%d.prn" from tm_mon + 1 and tm_year.
void month_print_name(const CalDate& date, char (&name)[24]);

// mode 2: plain characters; any other: box-drawing characters.  Reports on
// rows 23 and 24 and waits for a key; a file that could not be written in
// full is reported as not written.
void print_calendar(int mode, const CalDate& date, const MonthGrid& grid);

// The end of writing either print file: "Print file created: " and its name,
// or "Unable to write to file", on row 23; "Press any key" on row 24; a key.
void report_print_file(bool created, const char* name);

// Converts the single-line box characters of a NUL-terminated string in place.
void to_plain_ascii(char* text);

}  // namespace tulvo
