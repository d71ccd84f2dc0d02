// Calendar arithmetic: the working date, month lengths with the leap-year
// rule, month and day names, and the steps to the next and previous month.
// No weekday is ever computed from scratch: it comes from the clock and is
// carried along by every step.
#pragma once

#include <cstdint>
#include <ctime>

namespace tulvo {

// A broken-down local time, fields as the clock gives them.
struct CalDate {
    int16_t tm_sec = 0;
    int16_t tm_min = 0;
    int16_t tm_hour = 0;
    int16_t tm_mday = 1;   // 1-31
    int16_t tm_mon = 0;    // 0-11
    int16_t tm_year = 0;   // years since 1900
    int16_t tm_wday = 0;   // 0 = Sunday
    int16_t tm_yday = 0;
    int16_t tm_isdst = 0;
};

CalDate cal_date_from_tm(const std::tm& t);

// February (index 1) holds the length for the year of the last set_february.
extern int16_t days_in_month[12];
extern const char* const month_names[12];
extern const char* const day_names[7];

void set_february(int16_t year);  // the full year
void next_month(CalDate& date);   // to the 1st of the next month
void prev_month(CalDate& date);   // to the last day of the previous month

// The weekday of the 1st of the date's month, 0-6.
int first_weekday(const CalDate& date);

}  // namespace tulvo
