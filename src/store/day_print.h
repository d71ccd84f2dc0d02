// The day print file app<m>-<d>.prn: the sheet double-spaced, every line
// followed by one that carries the time and alarm column bars on down the
// page, with box-drawing characters or with plain "+", "-" and "|".
#pragma once

#include <cstdint>

#include "calendar/cal_date.h"
#include "store/day_sheet.h"

namespace tulvo {

// "app%d-%d.prn": month and day, no year.
void day_print_file_name(const CalDate& date, char (&name)[32]);

// print_plain: plain characters; any other mode: box-drawing characters.
// Rebuilds line 0 as the header and leaves the other lines as they are.
// failed when the file could not be written in full.
FileResult write_day_print(const DataDir& dir, int16_t mode, const CalDate& date, DaySheet& sheet);

}  // namespace tulvo
