// The month print file CAL<m>-<yy>.prn: the month's cells framed in
// box-drawing characters or in plain "+", "-" and "|".
#pragma once

#include <cstdint>

#include "calendar/month_grid.h"
#include "store/data_dir.h"

namespace tulvo {

// "CAL%d-%d.prn" from tm_mon + 1 and tm_year.
void month_print_name(const CalDate& date, char (&name)[24]);

// print_plain: plain characters; any other mode: box-drawing characters.
// failed when the file could not be written in full; an earlier print file
// is then as it was.
FileResult write_month_print(const DataDir& dir, int16_t mode, const CalDate& date, const MonthGrid& grid);

}  // namespace tulvo
