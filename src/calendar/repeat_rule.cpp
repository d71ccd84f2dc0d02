/*
 * Turns date keys into std::chrono days and back, and works out from them which days a repeating
 * appointment falls on. One table ties each rule to its key and its word, and the three lookups
 * scan it. repeat_days walks a range day by day and asks repeats_on about each, so the test for a
 * rule stands in one place.
 */
#include "calendar/repeat_rule.h"

#include <chrono>

namespace tulvo {

namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// Splits the digits: 19900615 gives 1990, 6 and 15. A key that is no day, such as 19900231, still
// gives a value, but one whose ok() is false.
year_month_day ymd_of_key(int key) {
    return year_month_day{year{key / 10000}, month{static_cast<unsigned>(key / 100 % 100)},
                          day{static_cast<unsigned>(key % 100)}};
}

int key_of_ymd(const year_month_day& ymd) {
    return static_cast<int>(ymd.year()) * 10000 + static_cast<int>(static_cast<unsigned>(ymd.month())) * 100 +
           static_cast<int>(static_cast<unsigned>(ymd.day()));
}

struct Rule {
    Repeat rule;
    char key;
    const char* word;
};

constexpr Rule rules[] = {
    {Repeat::daily, 'd', "daily"},        {Repeat::weekdays, 'k', "weekdays"}, {Repeat::weekly, 'w', "weekly"},
    {Repeat::fortnightly, '2', "2weeks"}, {Repeat::monthly, 'm', "monthly"},   {Repeat::yearly, 'y', "yearly"},
};

}  // namespace

std::optional<Repeat> repeat_of_key(char key) {
    if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
    for (const Rule& r : rules)
        if (r.key == key) return r.rule;
    return std::nullopt;
}

const char* repeat_word(Repeat rule) {
    for (const Rule& r : rules)
        if (r.rule == rule) return r.word;
    return "";
}

std::optional<Repeat> repeat_of_word(std::string_view word) {
    for (const Rule& r : rules)
        if (word == r.word) return r.rule;
    return std::nullopt;
}

bool repeats_on(Repeat rule, int first, int day_key) {
    if (day_key < first) return false;
    const year_month_day a = ymd_of_key(first), b = ymd_of_key(day_key);
    if (!a.ok() || !b.ok()) return false;
    // Keys cannot be subtracted for this: 19900701 - 19900630 is 71, though the days are one
    // apart.
    const auto days = (sys_days{b} - sys_days{a}).count();
    switch (rule) {
        case Repeat::daily: return true;
        case Repeat::weekdays: {
            const unsigned weekday = std::chrono::weekday{sys_days{b}}.c_encoding();
            return weekday >= 1 && weekday <= 5;
        }
        case Repeat::weekly: return days % 7 == 0;
        // From 19900615, 19900629 is 14 days on and counts; 19900622, 7 days on, is only a weekly
        // day.
        case Repeat::fortnightly: return days % 14 == 0;
        case Repeat::monthly: return a.day() == b.day();
        case Repeat::yearly: return a.day() == b.day() && a.month() == b.month();
    }
    return false;
}

std::vector<int> repeat_days(Repeat rule, int first, int until, int from, int to) {
    std::vector<int> days;
    // When the clipped range ends before it starts, the loop makes no pass and the list is empty.
    if (from < first) from = first;
    if (until != 0 && until < to) to = until;
    const year_month_day start = ymd_of_key(from), end = ymd_of_key(to);
    if (!start.ok() || !end.ok()) return days;
    for (sys_days d{start}; d <= sys_days{end}; d += std::chrono::days{1}) {
        const int key = key_of_ymd(year_month_day{d});
        if (repeats_on(rule, first, key)) days.push_back(key);
    }
    return days;
}

int one_year_after(int day_key) {
    const year_month_day ymd = ymd_of_key(day_key);
    const year_month_day next = (ymd.year() + std::chrono::years{1}) / ymd.month() / ymd.day();
    if (next.ok()) return key_of_ymd(next);
    // 20240229 leads to 2025-02-29, which is not ok(), so the month's last day gives 20250228.
    return key_of_ymd(year_month_day{(ymd.year() + std::chrono::years{1}) / ymd.month() / std::chrono::last});
}

}  // namespace tulvo
