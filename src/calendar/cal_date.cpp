/*
 * Does the calendar's date arithmetic on CalDate, whose fields count as std::tm's do: years from
 * 1900, months and weekdays from 0. Stepping by a month adjusts those fields directly, while day
 * offsets and checked dates go through std::chrono's day count and come back with the weekday and
 * the day of the year worked out afresh. A date given as three numbers, as a yyyymmdd key or as
 * text passes through make_date, which holds the year limits and writes its result only when the
 * day exists.
 */
#include "calendar/cal_date.h"

#include <cstdio>

namespace tulvo {

namespace chrono = std::chrono;

const char* const month_names[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                     "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

const char* const day_names[7] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};

CalDate cal_date_from_tm(const std::tm& t) {
    CalDate d;
    d.tm_sec = static_cast<int16_t>(t.tm_sec);
    d.tm_min = static_cast<int16_t>(t.tm_min);
    d.tm_hour = static_cast<int16_t>(t.tm_hour);
    d.tm_mday = static_cast<int16_t>(t.tm_mday);
    d.tm_mon = static_cast<int16_t>(t.tm_mon);
    d.tm_year = static_cast<int16_t>(t.tm_year);
    d.tm_wday = static_cast<int16_t>(t.tm_wday);
    d.tm_yday = static_cast<int16_t>(t.tm_yday);
    d.tm_isdst = static_cast<int16_t>(t.tm_isdst);
    return d;
}

// mon counts from 0 but year is the full year, so callers add 1900 to tm_year; days_in_month(2028,
// 1) is 29.
int days_in_month(int year, int mon) {
    const chrono::year_month_day_last last{chrono::year{year} / chrono::month{static_cast<unsigned>(mon + 1)} /
                                           chrono::last};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

void next_month(CalDate& date) {
    int after = days_in_month(date.tm_year + 1900, date.tm_mon) - date.tm_mday;
    // The 1st of the next month lies after + 1 days ahead: from Wednesday the 30th of a 31-day
    // month, (3 + 1 + 1) % 7 gives 5, Friday.
    date.tm_wday = static_cast<int16_t>((date.tm_wday + after % 7 + 1) % 7);
    date.tm_mon = static_cast<int16_t>(date.tm_mon + 1);
    if (date.tm_mon > 11) {
        date.tm_mon = 0;
        date.tm_year = static_cast<int16_t>(date.tm_year + 1);
    }
    date.tm_mday = 1;
}

// Lands on the last day of the month before, tm_mday days back: from Tuesday the 10th, 2 - 10 % 7
// is -1, and adding 7 gives 6, Saturday.
void prev_month(CalDate& date) {
    int wday = date.tm_wday - date.tm_mday % 7;
    if (wday < 0) wday += 7;
    date.tm_wday = static_cast<int16_t>(wday);
    date.tm_mon = static_cast<int16_t>(date.tm_mon - 1);
    if (date.tm_mon < 0) {
        date.tm_mon = 11;
        date.tm_year = static_cast<int16_t>(date.tm_year - 1);
    }
    // Month and year must be stepped back by now, as the length wanted is the new month's.
    date.tm_mday = static_cast<int16_t>(days_in_month(date.tm_year + 1900, date.tm_mon));
}

int first_weekday(const CalDate& date) {
    int w = (date.tm_wday - (date.tm_mday - 1)) % 7;
    // The remainder of a negative number is not positive: for Monday the 15th, (1 - 14) % 7 is -6,
    // and adding 7 gives 1, Monday.
    if (w < 0) w += 7;
    return w;
}

namespace {

CalDate from_sys_days(chrono::sys_days day) {
    const chrono::year_month_day ymd{day};
    CalDate date;
    date.tm_year = static_cast<int16_t>(static_cast<int>(ymd.year()) - 1900);
    date.tm_mon = static_cast<int16_t>(static_cast<unsigned>(ymd.month()) - 1);
    date.tm_mday = static_cast<int16_t>(static_cast<unsigned>(ymd.day()));
    // c_encoding counts from Sunday as 0, as tm_wday does.
    date.tm_wday = static_cast<int16_t>(chrono::weekday{day}.c_encoding());
    const chrono::sys_days new_year{chrono::year_month_day{ymd.year(), chrono::January, chrono::day{1}}};
    date.tm_yday = static_cast<int16_t>((day - new_year).count());
    return date;
}

chrono::sys_days to_sys_days(const CalDate& date) { return chrono::sys_days{to_ymd(date)}; }

}  // namespace

chrono::year_month_day to_ymd(const CalDate& date) {
    return chrono::year_month_day{chrono::year{date.tm_year + 1900},
                                  chrono::month{static_cast<unsigned>(date.tm_mon + 1)},
                                  chrono::day{static_cast<unsigned>(date.tm_mday)}};
}

CalDate from_ymd(chrono::year_month_day ymd) { return from_sys_days(chrono::sys_days{ymd}); }

bool make_date(int year, int month, int mday, CalDate& date) {
    // Tested before the casts, because chrono's month and day hold only small unsigned values;
    // ok() then refuses days such as February 30.
    if (year < first_year || year > last_year || month < 1 || month > 12 || mday < 1 || mday > 31) return false;
    const chrono::year_month_day ymd{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                     chrono::day{static_cast<unsigned>(mday)}};
    if (!ymd.ok()) return false;
    date = from_sys_days(chrono::sys_days{ymd});
    return true;
}

// Crosses month and year ends through the day count, without make_date's year limits.
CalDate add_days(const CalDate& date, int days) { return from_sys_days(to_sys_days(date) + chrono::days{days}); }

// 5 February 2031 gives 20310205, so keys of four-digit years compare in date order.
int date_key(const CalDate& date) { return (date.tm_year + 1900) * 10000 + (date.tm_mon + 1) * 100 + date.tm_mday; }

bool date_of_key(int key, CalDate& date) { return make_date(key / 10000, key / 100 % 100, key % 100, date); }

std::string key_text(int key) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", key / 10000, key / 100 % 100, key % 100);
    return text;
}

namespace {

bool all_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// Needs text that all_digits accepted; the four digits at most passed here cannot overflow an int.
int digits_value(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

// The zeros are required: 2031-2-5 is not_a_date. date is written only for ok.
DateText read_date_text(std::string_view text, CalDate& date) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return DateText::not_a_date;
    const std::string_view year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
    if (!all_digits(year) || !all_digits(month) || !all_digits(day)) return DateText::not_a_date;
    const int y = digits_value(year), m = digits_value(month), d = digits_value(day);
    if (make_date(y, m, d, date)) return DateText::ok;
    // A day that exists but lies before the calendar's first year
    // (1899-12-31) is told apart from one that never was (2031-02-30).
    const std::chrono::year_month_day day_of_any_year{
        std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)}, std::chrono::day{static_cast<unsigned>(d)}};
    // A real day after last_year is out_of_range too; 1900-02-29 is no_such_day, as 1900 was no
    // leap year.
    return day_of_any_year.ok() ? DateText::out_of_range : DateText::no_such_day;
}

}  // namespace tulvo
