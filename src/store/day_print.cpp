#include "store/day_print.h"

#include <cstdio>
#include <cstring>

#include "store/data_dir.h"
#include "store/print_text.h"

namespace tulvo {

namespace {

// The line printed after sheet line i, under the column separators.
const char* between_line(int i) {
    if (i == 0) return "";
    if (i <= 2) return "     \xB3  \xB3 \xB3";
    return "        \xB3 \xB3";
}

}  // namespace

void day_print_file_name(const CalDate& date, char (&name)[32]) {
    std::snprintf(name, sizeof name, "app%d-%d.prn", date.tm_mon + 1, date.tm_mday);
}

FileResult write_day_print(const DataDir& dir, int16_t mode, const CalDate& date, DaySheet& sheet) {
    char name[32];
    day_print_file_name(date, name);
    OpenedFile file = dir.open(name, "wt");
    if (!file) return file.result();
    day_sheet_header(date, sheet.lines[0]);
    const bool plain = mode == print_plain;
    char work[day_line_length + 1];
    for (int i = 0; i < day_sheet_lines; ++i) {
        // The conversion works on copies: the sheet keeps its box characters.
        std::memcpy(work, sheet.lines[i], sizeof work);
        work[day_line_length] = '\0';
        if (plain) to_plain_ascii(work);
        file->printf("%s\n", work);
        char between[16];
        std::snprintf(between, sizeof between, "%s", between_line(i));
        if (plain) to_plain_ascii(between);
        file->printf("%s\n", between);
    }
    // A file that was not written whole is no print file, and the previous
    // print file stays as it was.
    return file->close() ? FileStatus::ok : FileStatus::failed;
}

}  // namespace tulvo
