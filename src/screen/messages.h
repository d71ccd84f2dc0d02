// The messages that end a save or a print: a line of text, "Press any key"
// and the key that ends them.  One place, so that every screen that saves or
// prints says it the same way.
#pragma once

#include <cstdint>
#include <optional>

#include "store/data_dir.h"
#include "store/merge.h"

namespace tulvo {

constexpr const char* unable_to_write_message = "Unable to write to file";
constexpr const char* merged_message = "Merged with changes saved elsewhere";
constexpr const char* no_room_message = "No room for both: kept mine";
constexpr const char* waiting_for_save_message = "Waiting for another program's save to end...";

// `text` at (text_row, 0) and "Press any key" at (prompt_row, prompt_col),
// both in the current attribute; then waits for a key.
void show_message_and_wait(const char* text, int16_t text_row, int16_t prompt_row, int16_t prompt_col);

// A save that failed: "Unable to write to file" on `row`, the prompt where
// the screen puts it.
void report_write_failure(int16_t row, int16_t prompt_row, int16_t prompt_col);

// A save that merged another writer's changes into the file: "Merged with
// changes saved elsewhere" on `row`, the prompt where the screen puts it.
void report_merged(int16_t row, int16_t prompt_row, int16_t prompt_col);

// The question of a save that found the same text changed elsewhere too:
// `about` (what was changed) and "changed elsewhere. Keep mine, theirs or
// both? (m,t,b)" at (row, 0) in the highlight attribute, then a key: m, t
// or b in either case; Esc gives no answer, and every other key is ignored.
std::optional<Keep> ask_keep_which(const char* about, int16_t row);

// On row 24, shown at once: a save waits for another program's save (an
// import or a sync writing the same directory) before it merges with it.
void show_waiting_for_save();

// The end of writing either print file: "Print file created: " and its name,
// or "Unable to write to file", on row 23; "Press any key" on row 24; a key.
// A path over the limit is shown nothing: returned, for the program to end.
FileResult report_print_file(FileResult result, const char* name);

}  // namespace tulvo
