#include "screen/date_prompt.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "screen/colours.h"
#include "screen/keyboard.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "term/console.h"

namespace tulvo {

namespace {

constexpr int16_t prompt_row = 24;
constexpr int16_t field_col = 33;  // after the prompt and a blank

bool is_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

int to_int(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// What a text that is no day says, and the text itself.
void say_refused(DateText why, const std::string& text) {
    char message[80];
    if (why == DateText::not_a_date) {
        std::snprintf(message, sizeof message, "Not a date (YYYY-MM-DD): %s", text.c_str());
    } else if (why == DateText::no_such_day) {
        std::snprintf(message, sizeof message, "No such day: %s", text.c_str());
    } else {
        std::snprintf(message, sizeof message, "The calendar holds the years %d to %d: %s", first_year, last_year,
                      text.c_str());
    }
    set_attribute(colours.attr_normal);
    put_text(prompt_row, 0, std::string(field_col + go_to_width, ' ').c_str());
    set_attribute(colours.attr_highlight);
    show_message_and_wait(message, prompt_row, prompt_row, static_cast<int16_t>(std::strlen(message) + 2));
}

}  // namespace

DateText read_date_text(std::string_view text, CalDate& date) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return DateText::not_a_date;
    const std::string_view year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
    if (!is_digits(year) || !is_digits(month) || !is_digits(day)) return DateText::not_a_date;
    const int y = to_int(year), m = to_int(month), d = to_int(day);
    if (make_date(y, m, d, date)) return DateText::ok;
    // A day that exists but lies before the calendar's first year
    // (1899-12-31) is told apart from one that never was (2031-02-30).
    const std::chrono::year_month_day day_of_any_year{
        std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)}, std::chrono::day{static_cast<unsigned>(d)}};
    return day_of_any_year.ok() ? DateText::out_of_range : DateText::no_such_day;
}

std::optional<CalDate> ask_go_to_date() {
    std::string typed;
    set_attribute(colours.attr_highlight);
    put_text(prompt_row, 0, go_to_prompt);
    put_text(prompt_row, static_cast<int16_t>(field_col - 1), std::string(go_to_width + 1, ' ').c_str());
    set_cursor(prompt_row, field_col);
    for (;;) {
        KeyEvent key;
        read_key(key);
        if (is_char(key, ch::esc)) return std::nullopt;
        if (is_char(key, ch::enter)) break;
        if (is_char(key, ch::backspace)) {
            if (typed.empty()) continue;
            typed.pop_back();
            put_text(prompt_row, static_cast<int16_t>(field_col + typed.size()), " ");
        } else if (is_typing(key)) {
            if (typed.size() == static_cast<size_t>(go_to_width)) {
                console().bell();
                continue;
            }
            const char text[2] = {static_cast<char>(key.code), '\0'};
            put_text(prompt_row, static_cast<int16_t>(field_col + typed.size()), text);
            typed.push_back(text[0]);
        } else {
            continue;
        }
        set_cursor(prompt_row, static_cast<int16_t>(field_col + typed.size()));
    }
    if (typed.empty()) return cal_date_from_tm(console().local_time());
    CalDate date;
    const DateText read = read_date_text(typed, date);
    if (read == DateText::ok) return date;
    say_refused(read, typed);
    return std::nullopt;
}

}  // namespace tulvo
