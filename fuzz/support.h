// What the fuzz targets share: a data directory of their own named by TULVO,
// the reset of the program's shared state before each input, the split of an
// input into parts, and a failure that libFuzzer records as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/cal_date.h"
#include "store/data_dir.h"

namespace tulvo::fuzz {

// Creates the directory once per process (on tmpfs when there is one, so
// that the fsync of every save costs nothing) and removes it at exit.
// Its path stays below the program's 50-character limit.
const std::string& data_dir();
// The same directory as the programs' files layer takes it.
const DataDir& data();
// Empties the directory: every input starts from no files at all.
void clear_data_dir();
void write_data(const std::string& name, std::string_view bytes);

// The shared values that every screen test resets too: colours, the current
// attribute, the February length.
void reset_shared_state();
// Both, as every input of a target that reads data files starts.
void start_input();

// The parts of an input separated by "@@\n" (a line of its own in the seed
// files); at most `max_parts`, the last one taking the rest.
std::vector<std::string_view> split_parts(std::string_view input, size_t max_parts);

// What a DOS text mode read gives for `raw`: CR LF as LF, nothing from the
// first Ctrl-Z on.
std::string text_mode(std::string_view raw);

// A real date from three bytes of input: a month of 1980-2099 with its true
// weekday, a day that the month has.
CalDate date_from_bytes(uint8_t month, uint8_t day, uint8_t year);

// Prints what was wrong (and `detail`, such as a screen dump) and aborts.
[[noreturn]] void fail(const char* what, const std::string& detail = "");

}  // namespace tulvo::fuzz

#define FUZZ_CHECK(condition, ...)                                                                     \
    do {                                                                                               \
        if (!(condition)) ::tulvo::fuzz::fail("check failed: " #condition __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)
