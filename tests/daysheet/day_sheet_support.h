// Helpers shared by the day sheet tests: the day the console's clock shows,
// appointment files as the program writes them and the shipped template.
#pragma once

#include <string>
#include <vector>

#include "calendar/cal_date.h"
#include "support/fixture.h"

namespace tulvo::testing {

// Friday 15 June 1990, the day MemoryConsole's clock shows.
inline CalDate june_15_1990() { return cal_date(15, 5, 90, 5); }

inline std::string pad78(const std::string& line) {
    std::string out = line.substr(0, 78);
    out.resize(78, ' ');
    return out;
}

// A DOS text file: each line, padded to 78 when `pad`, then CR LF; Ctrl-Z last.
inline std::string dos_file(const std::vector<std::string>& lines, bool pad = true) {
    std::string out;
    for (const auto& line : lines) out += (pad ? pad78(line) : line) + "\r\n";
    return out + "\x1A";
}

inline std::string shipped_template() { return read_file(std::string(TULVO_SOURCE_DIR) + "/data/MODEL.APT"); }

// Record i (0-24) of a file in the form dos_file writes, without its CR LF.
inline std::string record(const std::string& file, int i) { return file.substr(static_cast<size_t>(i) * 80, 78); }

}  // namespace tulvo::testing
