/*
 * Writes a month grid as a framed text file. write_month_print opens the file, has write_month
 * send it heading, cells and bottom rule, and reports success only when the writes and the close
 * succeed. Each of the 24 grid lines is followed by a spacer row, which doubles the height of the
 * cells.
 */
#include "store/month_print.h"

#include <cstdio>
#include <cstring>

#include "store/data_dir.h"
#include "store/print_text.h"

namespace tulvo {

namespace {

const char bottom_rule_box[] =
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9";
const char bottom_rule_plain[] = "+----------+----------+----------+----------+----------+----------+----------+";
const char spacer_plain[] = "|          ";

bool write_month(DataFile& out, bool plain, const CalDate& date, const MonthGrid& grid) {
    // tm_mon must be 0-11, as it indexes month_names; tm_year counts from 1900, so 124 prints
    // 2024.
    bool ok = out.printf("%s %4d\n", month_names[date.tm_mon], date.tm_year + 1900);
    for (int week = 0; week < 6; ++week) {
        for (int j = 0; j < 4; ++j) {
            for (int weekday = 0; weekday < 7; ++weekday) {
                // The grid is only read: a copy is converted.
                char line[cell_width + 1];
                std::memcpy(line, grid.cells[week * 7 + weekday].lines[j], sizeof line);
                line[cell_width] = '\0';
                if (plain) to_plain_ascii(line);
                // The write stands before `&& ok`, so it runs even after a failure, and one
                // failure keeps ok false to the end.
                ok = out.write(line) && ok;
            }
            char end;
            if (j == 0)
                end = plain ? '+' : (week == 0 ? '\xBF' : '\xB4');
            else
                end = plain ? '|' : '\xB3';
            ok = out.put(end) && ok;
            ok = out.put('\n') && ok;
            for (int weekday = 0; weekday < 7; ++weekday)
                ok = out.write(plain ? spacer_plain : day_cell_template[1]) && ok;
            ok = out.write(plain ? "|\n" : "\xB3\n") && ok;
        }
    }
    ok = out.write(plain ? bottom_rule_plain : bottom_rule_box) && ok;
    ok = out.put('\n') && ok;
    return ok;
}

}  // namespace

void month_print_name(const CalDate& date, char (&name)[24]) {
    std::snprintf(name, sizeof name, "CAL%d-%d.prn", date.tm_mon + 1, date.tm_year);
}

FileResult write_month_print(const DataDir& dir, int16_t mode, const CalDate& date, const MonthGrid& grid) {
    char name[24];
    month_print_name(date, name);
    OpenedFile out = dir.open(name, "wt");
    if (!out) return out.result();
    const bool ok = write_month(*out, mode == print_plain, date, grid);
    // A file that failed part-way is never passed off as created.
    return out->close() && ok ? FileStatus::ok : FileStatus::failed;
}

}  // namespace tulvo
