/*
 * Runs a one-line date field on the message row and turns what is typed into a date. ask_date
 * edits the text key by key, and on Enter hands it to read_date_text; a text that is refused goes
 * to say_refused, which shows the reason and waits for a key. ask_go_to_date puts its own meaning
 * on the answer, with an empty field as today.
 */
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

// What a text that is no day says, and the text itself.
void say_refused(DateText why, const std::string& text, int16_t field_col) {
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
    // Blanks the prompt and the whole field first, because a shorter message would leave their
    // tails on the row.
    put_text(prompt_row, 0, std::string(field_col + go_to_width, ' ').c_str());
    set_attribute(colours.attr_highlight);
    // The key prompt shares the row, two columns past the message: "No such day: 2023-02-30" has
    // 23 characters, so it starts at column 25.
    show_message_and_wait(message, prompt_row, prompt_row, static_cast<int16_t>(std::strlen(message) + 2));
}

}  // namespace

DateAnswer ask_date(const char* prompt) {
    const auto field_col = static_cast<int16_t>(std::strlen(prompt) + 1);
    std::string typed;
    set_attribute(colours.attr_highlight);
    put_text(prompt_row, 0, prompt);
    // One blank more than the field, starting a column early, to give the gap after the prompt the
    // same attribute.
    put_text(prompt_row, static_cast<int16_t>(field_col - 1), std::string(go_to_width + 1, ' ').c_str());
    set_cursor(prompt_row, field_col);
    for (;;) {
        KeyEvent key;
        read_key(key);
        if (is_char(key, ch::esc)) return {true, false, {}};
        if (is_char(key, ch::enter)) break;
        if (is_char(key, ch::backspace)) {
            // Nothing to take back; pop_back on an empty string would be undefined.
            if (typed.empty()) continue;
            typed.pop_back();
            // The size has already shrunk, so it now points at the removed character: with
            // field_col 33, going from 4 to 3 characters blanks column 36.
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
            // Covers other keys and polls that found none; the cursor is moved only after an edit.
            continue;
        }
        set_cursor(prompt_row, static_cast<int16_t>(field_col + typed.size()));
    }
    if (typed.empty()) return {false, true, {}};
    CalDate date;
    const DateText read = read_date_text(typed, date);
    if (read == DateText::ok) return {false, false, date};
    say_refused(read, typed, field_col);
    return {true, false, {}};
}

std::optional<CalDate> ask_go_to_date() {
    const DateAnswer answer = ask_date(go_to_prompt);
    // Both flags are tested before the date is used, since it holds only a default value when
    // either is set.
    if (answer.cancelled) return std::nullopt;
    if (answer.empty) return cal_date_from_tm(console().local_time());
    return answer.date;
}

}  // namespace tulvo
