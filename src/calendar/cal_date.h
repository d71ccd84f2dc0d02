// Dates: the working date as the clock gives it (CalDate), month lengths,
// month and day names, the steps to the next and previous month, and any
// day named by year, month and day.  All of it rests on the standard
// library's calendar (std::chrono); the screens' month steps still carry the
// clock's weekday along rather than compute it afresh.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tulvo {

// A broken-down local time, fields as the clock gives them.
struct CalDate {
    int16_t tm_sec = 0;
    int16_t tm_min = 0;
    int16_t tm_hour = 0;
    int16_t tm_mday = 1;  // 1-31
    int16_t tm_mon = 0;   // 0-11
    int16_t tm_year = 0;  // years since 1900
    int16_t tm_wday = 0;  // 0 = Sunday
    int16_t tm_yday = 0;
    int16_t tm_isdst = 0;
};

CalDate cal_date_from_tm(const std::tm& t);

extern const char* const month_names[12];
extern const char* const day_names[7];

// The length of month `mon` (0-11, as in CalDate) of the full year.
int days_in_month(int year, int mon);

void next_month(CalDate& date);  // to the 1st of the next month
void prev_month(CalDate& date);  // to the last day of the previous month

// The weekday of the 1st of the date's month, 0-6.
int first_weekday(const CalDate& date);

constexpr int first_year = 1900;  // tm_year 0; file names hold no earlier year
constexpr int last_year = 9999;

// The same day in the standard library's calendar, and back (weekday and
// day of the year filled in, the time of day zero).
std::chrono::year_month_day to_ymd(const CalDate& date);
CalDate from_ymd(std::chrono::year_month_day ymd);

// The day of a full year (first_year-last_year), month 1-12 as written in
// dates ("1990-06-15") and day, with its weekday; false when there is no
// such day.
bool make_date(int year, int month, int mday, CalDate& date);
// The date `days` days later, weekday carried along.
CalDate add_days(const CalDate& date, int days);
// yyyymmdd, for ordering and ranges.
int date_key(const CalDate& date);
// The day of a yyyymmdd key; false when the key is no day.
bool date_of_key(int key, CalDate& date);
// A key as the command line writes dates: "1990-06-15".
std::string key_text(int key);

// How a date written as text reads: YYYY-MM-DD and nothing else (the one
// form that reads the same everywhere: the command line's and F2's), a day
// that exists, in the years the calendar holds.
enum class DateText : uint8_t { ok, not_a_date, no_such_day, out_of_range };
DateText read_date_text(std::string_view text, CalDate& date);

}  // namespace tulvo
