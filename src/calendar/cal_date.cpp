#include "calendar/cal_date.h"

namespace tulvo {

int16_t days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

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

void set_february(int16_t year) {
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    days_in_month[1] = leap ? 29 : 28;
}

void next_month(CalDate& date) {
    set_february(static_cast<int16_t>(date.tm_year + 1900));
    int after = days_in_month[date.tm_mon] - date.tm_mday;
    date.tm_wday = static_cast<int16_t>((date.tm_wday + after % 7 + 1) % 7);
    date.tm_mon = static_cast<int16_t>(date.tm_mon + 1);
    if (date.tm_mon > 11) {
        date.tm_mon = 0;
        date.tm_year = static_cast<int16_t>(date.tm_year + 1);
    }
    date.tm_mday = 1;
}

void prev_month(CalDate& date) {
    set_february(static_cast<int16_t>(date.tm_year + 1900));
    int wday = date.tm_wday - date.tm_mday % 7;
    if (wday < 0) wday += 7;
    date.tm_wday = static_cast<int16_t>(wday);
    date.tm_mon = static_cast<int16_t>(date.tm_mon - 1);
    if (date.tm_mon < 0) {
        date.tm_mon = 11;
        date.tm_year = static_cast<int16_t>(date.tm_year - 1);
    }
    date.tm_mday = days_in_month[date.tm_mon];
}

int first_weekday(const CalDate& date) {
    int w = (date.tm_wday - (date.tm_mday - 1)) % 7;
    if (w < 0) w += 7;
    return w;
}

}  // namespace tulvo
