// tulvo --search WORD: every day whose notes or appointments hold the word,
// in the agenda's form, oldest first.
#pragma once

#include <string>

#include "cli/options.h"
#include "store/data_dir.h"

namespace tulvo {

// The word in code page 437, in small letters: read in the locale's
// encoding, combining marks composed with their letters; false when a
// character has no code page 437 form (nothing stored can hold it) or the
// text is no text of the locale.
bool search_word(const std::string& given, std::string& cp437);

// Whether the code page 437 text holds the word, small and capital letters
// alike.
bool holds_word(const std::string& cp437_text, const std::string& word);

// The exit status: 0 when a day matched, 1 when none did (as grep has it)
// or a file could not be read.
int search_days(const DataDir& dir, const CommandLine& line);

}  // namespace tulvo
