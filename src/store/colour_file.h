// The colour file TULVO.CFG: eight attribute bytes, the monochrome set
// (normal, highlighted, pop-up, pop-up highlighted), then the colour set.
#pragma once

#include <cstdint>

#include "store/data_dir.h"

namespace tulvo {

constexpr const char* colour_file_name = "TULVO.CFG";
constexpr int colour_file_size = 8;

// Fills bytes from the start of the file and gives how many it held (a
// short file fills fewer); the rest of `bytes` stays as it was.
FileResult read_colour_file(const DataDir& dir, uint8_t (&bytes)[colour_file_size], int& count);

// Replaces the file with the eight bytes.
FileResult write_colour_file(const DataDir& dir, const uint8_t (&bytes)[colour_file_size]);

}  // namespace tulvo
