#include "screen/date_prompt.h"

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
