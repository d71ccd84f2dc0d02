/*
 * Writes the short messages and questions that go with saving and printing. The plain reports all
 * pass through show_message_and_wait, which returns after one key, while ask_keep_which loops
 * until it gets an answer it knows. Rows come mostly from the caller, so each screen can place
 * them.
 */
#include "screen/messages.h"

#include <cstdio>

#include "screen/colours.h"
#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "term/console.h"

namespace tulvo {

void show_message_and_wait(const char* text, int16_t text_row, int16_t prompt_row, int16_t prompt_col) {
    put_text(text_row, 0, text);
    put_text(prompt_row, prompt_col, "Press any key");
    wait_key();
}

void report_write_failure(int16_t row, int16_t prompt_row, int16_t prompt_col) {
    show_message_and_wait(unable_to_write_message, row, prompt_row, prompt_col);
}

void report_merged(int16_t row, int16_t prompt_row, int16_t prompt_col) {
    show_message_and_wait(merged_message, row, prompt_row, prompt_col);
}

std::optional<Keep> ask_keep_which(const char* about, int16_t row) {
    char question[96];
    // The fixed part takes 54 characters, which leaves 41 for `about`; a longer one is cut off at
    // the end, losing the key list first.
    std::snprintf(question, sizeof question, "%s changed elsewhere. Keep mine, theirs or both? (m,t,b)", about);
    set_attribute(colours.attr_highlight);
    put_text(row, 0, question);
    // Reset before the loop, so every way out returns with attr_normal current.
    set_attribute(colours.attr_normal);
    for (;;) {
        KeyEvent key;
        read_key(key);
        if (is_char(key, ch::esc)) return std::nullopt;
        if (is_char(key, 'm') || is_char(key, 'M')) return Keep::mine;
        if (is_char(key, 't') || is_char(key, 'T')) return Keep::theirs;
        if (is_char(key, 'b') || is_char(key, 'B')) return Keep::both;
    }
}

void show_waiting_for_save() {
    set_attribute(colours.attr_highlight);
    put_text(24, 0, waiting_for_save_message);
    set_attribute(colours.attr_normal);
    console().present();
}

FileResult report_print_file(FileResult result, const char* name) {
    // Tested ahead of the general failure, which would otherwise report it on the screen.
    if (result.path_too_long()) return result;
    if (!result) {
        report_write_failure(23, 24, 0);
        return result;
    }
    char text[64];
    // Names beyond 43 characters are shown cut short.
    std::snprintf(text, sizeof text, "Print file created: %s", name);
    show_message_and_wait(text, 23, 24, 0);
    return result;
}

}  // namespace tulvo
