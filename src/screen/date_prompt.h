// F2 on every screen: a date typed on the message row, to go to.
#pragma once

#include <optional>
#include <string_view>

#include "calendar/cal_date.h"

namespace tulvo {

constexpr const char* go_to_prompt = "Go to (YYYY-MM-DD, Enter: today)";
constexpr int go_to_width = 10;  // the longest text the field takes: "YYYY-MM-DD"

// Asks on row 24 in attr_highlight, the typed text after the prompt:
// Backspace takes back a character, a character more than the field holds
// rings the bell, Enter on nothing is today (the clock read now), Esc gives
// none.  A text that is no day is said so on row 24 until a key, and gives
// none as well.  Whatever the answer, row 24 is left written over: the
// caller draws its screen again.
std::optional<CalDate> ask_go_to_date();

// The same field after another prompt (its field one blank after it), for
// any question that takes a day: `empty` is what Enter on nothing means to
// the caller.  `cancelled` for Esc and for a text that is no day (said so).
struct DateAnswer {
    bool cancelled = false;
    bool empty = false;
    CalDate date{};
};
DateAnswer ask_date(const char* prompt);

}  // namespace tulvo
