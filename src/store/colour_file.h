// The colour file TULVO.CFG: eight attribute bytes, the monochrome set
// (normal, highlighted, pop-up, pop-up highlighted), then the colour set.
#pragma once

#include <cstdint>
#include <string>

#include "store/data_dir.h"

namespace tulvo {

constexpr const char* colour_file_name = "TULVO.CFG";
constexpr int colour_file_size = 8;
// In the state directory: where the colour file was found in a data
// directory that has none of the program's own spelling.
constexpr const char* colour_file_memo_name = "colour-file";

// Where the colour file lies: its path, with its name in whatever case it
// has, or "" when the data directory has none (store/name_memo.h).
FileResult locate_colour_file(const DataDir& dir, std::string& path);

// Fills bytes from the start of the file and gives how many it held (a
// short file fills fewer); the rest of `bytes` stays as it was.
FileResult read_colour_file(const DataDir& dir, uint8_t (&bytes)[colour_file_size], int& count);
// The same from the file at `path` (as locate_colour_file gives it).
FileResult read_colour_file_at(const std::string& path, uint8_t (&bytes)[colour_file_size], int& count);

// Replaces the file with the eight bytes.
FileResult write_colour_file(const DataDir& dir, const uint8_t (&bytes)[colour_file_size]);

}  // namespace tulvo
