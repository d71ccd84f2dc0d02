// Any day named by its year, month and day, from the standard library's
// calendar: for what reaches days the screens never step to (the command
// line's dates and ranges, the export's day after).  The screens keep to
// cal_date.h, whose weekdays come from the clock and are carried along.
#pragma once

#include "calendar/cal_date.h"

namespace tulvo {

constexpr int first_year = 1900;  // tm_year 0; file names hold no earlier year
constexpr int last_year = 9999;

// The day of a full year (first_year-last_year), month 1-12 and day, with
// its weekday; false when there is no such day.
bool make_date(int year, int month, int mday, CalDate& date);
// The date `days` days later, weekday carried along.
CalDate add_days(const CalDate& date, int days);
// yyyymmdd, for ordering and ranges.
int date_key(const CalDate& date);

}  // namespace tulvo
