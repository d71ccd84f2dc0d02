// The month print file CAL<m>-<yy>.prn, and the conversion of box-drawing
// characters to "+", "-" and "|" that both print files use.
#pragma once

#include "calendar/month_grid.h"

namespace tulvo {

// mode 2: plain characters; any other: box-drawing characters.
void print_calendar(int mode, const CalDate& date, const MonthGrid& grid);
void to_plain_ascii(char* text);

}  // namespace tulvo
