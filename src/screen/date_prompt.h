// F2 on every screen: a date typed on the message row, to go to.
#pragma once

#include <optional>
#include <string_view>

#include "calendar/cal_date.h"

namespace tulvo {

constexpr const char* go_to_prompt = "Go to (YYYY-MM-DD, Enter: today)";
constexpr int go_to_width = 10;  // the longest text the field takes: "YYYY-MM-DD"

// How a typed date reads: YYYY-MM-DD and nothing else (the form the command
// line takes), a day that exists, in the years the calendar holds.
enum class DateText : uint8_t { ok, not_a_date, no_such_day, out_of_range };
DateText read_date_text(std::string_view text, CalDate& date);

// Asks on row 24 in attr_highlight, the typed text after the prompt:
// Backspace takes back a character, a character more than the field holds
// rings the bell, Enter on nothing is today (the clock read now), Esc gives
// none.  A text that is no day is said so on row 24 until a key, and gives
// none as well.  Whatever the answer, row 24 is left written over: the
// caller draws its screen again.
std::optional<CalDate> ask_go_to_date();

}  // namespace tulvo
