#include "daysheet/day_print.h"

#include <cstdio>
#include <cstring>

#include "month/month_print.h"
#include "shell/data_file.h"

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

void print_day_sheet(int mode, const CalDate& date, DaySheet& sheet) {
    char name[32];
    day_print_file_name(date, name);
    std::unique_ptr<DataFile> file = open_data_file(name, "wt");
    if (!file) {
        report_print_file(false, name);
        return;
    }
    day_sheet_header(date, sheet.lines[0]);
    char work[day_line_length + 1];
    for (int i = 0; i < day_sheet_lines; ++i) {
        // The conversion works on copies: the sheet keeps its box characters.
        std::memcpy(work, sheet.lines[i], sizeof work);
        work[day_line_length] = '\0';
        if (mode == 2) to_plain_ascii(work);
        file->printf("%s\n", work);
        char between[16];
        std::snprintf(between, sizeof between, "%s", between_line(i));
        if (mode == 2) to_plain_ascii(between);
        file->printf("%s\n", between);
    }
    // A file that was not written whole is no print file: the user is told,
    // and the previous print file stays as it was.
    // A file that was not written whole is no print file: the user is told,
    // and the previous print file stays as it was.
    report_print_file(file->close(), name);
}

}  // namespace tulvo
