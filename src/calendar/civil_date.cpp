/*
 * Builds dates from year, month and day and moves them by whole days through a std::chrono day
 * count. make_date checks its numbers first, while add_days takes a CalDate, shifts its count and
 * converts back. Both end in from_sys_days, so weekday and day of the year follow from the day
 * itself, not from the caller's fields.
 */
#include "calendar/civil_date.h"

#include <chrono>

namespace tulvo {

namespace {

namespace chrono = std::chrono;

CalDate from_sys_days(chrono::sys_days day) {
    const chrono::year_month_day ymd{day};
    CalDate date;
    date.tm_year = static_cast<int16_t>(static_cast<int>(ymd.year()) - 1900);
    date.tm_mon = static_cast<int16_t>(static_cast<unsigned>(ymd.month()) - 1);
    date.tm_mday = static_cast<int16_t>(static_cast<unsigned>(ymd.day()));
    date.tm_wday = static_cast<int16_t>(chrono::weekday{day}.c_encoding());
    // Day of the year counts from 0: 1 January gives 0, and 1 March 2024 gives 31 + 29 = 60.
    const chrono::sys_days new_year{chrono::year_month_day{ymd.year(), chrono::January, chrono::day{1}}};
    date.tm_yday = static_cast<int16_t>((day - new_year).count());
    return date;
}

chrono::sys_days to_sys_days(const CalDate& date) {
    return chrono::sys_days{chrono::year_month_day{chrono::year{date.tm_year + 1900},
                                                   chrono::month{static_cast<unsigned>(date.tm_mon + 1)},
                                                   chrono::day{static_cast<unsigned>(date.tm_mday)}}};
}

}  // namespace

bool make_date(int year, int month, int mday, CalDate& date) {
    if (year < first_year || year > last_year || month < 1 || month > 12 || mday < 1 || mday > 31) return false;
    const chrono::year_month_day ymd{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                     chrono::day{static_cast<unsigned>(mday)}};
    // 29 February passes the range test above in every year; only this refuses it for 2023.
    if (!ymd.ok()) return false;
    date = from_sys_days(chrono::sys_days{ymd});
    return true;
}

// Month and year ends need no special case, and negative `days` go back.
CalDate add_days(const CalDate& date, int days) { return from_sys_days(to_sys_days(date) + chrono::days{days}); }

int date_key(const CalDate& date) { return (date.tm_year + 1900) * 10000 + (date.tm_mon + 1) * 100 + date.tm_mday; }

}  // namespace tulvo
