// How a repeating appointment repeats: the six rules the day sheet offers
// and the days each one falls on.  Days are date keys (yyyymmdd) so that a
// series reads and compares the way the files name their days.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tulvo {

enum class Repeat : unsigned char { daily, weekdays, weekly, fortnightly, monthly, yearly };

// The key the day sheet's question takes for a rule: d, k, w, 2, m, y (a
// letter in either case); none for any other.
std::optional<Repeat> repeat_of_key(char key);

// The rule as the series file writes it ("daily", "weekdays", "weekly",
// "2weeks", "monthly", "yearly"), and back; none for a word that is no rule.
const char* repeat_word(Repeat rule);
std::optional<Repeat> repeat_of_word(std::string_view word);

// Whether a series that starts on `first` falls on `day`: never before
// `first`.  A monthly series falls on its first day's number, so one that
// starts on the 31st skips the months without a 31st, and a yearly one on
// the 29th of February falls only in leap years (as RFC 5545 counts them:
// a day that does not exist is no occurrence, never moved to another day).
// Weekdays are Monday to Friday.
bool repeats_on(Repeat rule, int first, int day);

// The days of the series from `from` to `to`, both included, in order;
// `until` (0: no end) ends it as well.
std::vector<int> repeat_days(Repeat rule, int first, int until, int from, int to);

// The day one year after `day`: the same day of the next year, the 28th of
// February for the 29th.
int one_year_after(int day);

}  // namespace tulvo
