/*
 * Writes one month as a text file and tells the user how it went. The name is built first, then
 * write_month sends the title, the six weeks and the bottom rule in that order. A single success
 * flag collects the result of each write and of the close, and decides which message is shown.
 * Plain mode converts copies of the cell lines, so the caller's grid stays unchanged.
 */
#include "month/month_print.h"

#include <cstdio>
#include <cstring>

#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "shell/data_file.h"

namespace tulvo {

namespace {

const char bottom_rule_box[] =
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9";
const char bottom_rule_plain[] =
    "+----------+----------+----------+----------+----------+----------+----------+";
const char spacer_plain[] = "|          ";

// Each of a week's four cell lines is followed by a spacer row, so a week takes 8 rows and the
// file 1 + 6 * 8 + 1 = 50 lines.
bool write_month(DataFile& out, bool plain, const CalDate& date, const MonthGrid& grid) {
    bool ok = out.printf("%s %4d\n", month_names[date.tm_mon], date.tm_year + 1900);
    for (int week = 0; week < 6; ++week) {
        for (int j = 0; j < 4; ++j) {
            for (int weekday = 0; weekday < 7; ++weekday) {
                // The grid is only read: a copy is converted.
                char line[cell_width + 1];
                std::memcpy(line, grid.cells[week * 7 + weekday].lines[j], sizeof line);
                line[cell_width] = '\0';
                if (plain) to_plain_ascii(line);
                ok = out.write(line) && ok;
            }
            char end;
            // The seven cells leave the right edge open, so it is closed here: a corner on the
            // first row of week 0, a tee where a later week's top rule meets the border.
            if (j == 0) end = plain ? '+' : (week == 0 ? '\xBF' : '\xB4');
            else end = plain ? '|' : '\xB3';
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
    // March 2024 has tm_mon 2 and tm_year 124, which gives CAL3-124.prn.
    std::snprintf(name, sizeof name, "CAL%d-%d.prn", date.tm_mon + 1, date.tm_year);
}

void print_calendar(int mode, const CalDate& date, const MonthGrid& grid) {
    char name[24];
    month_print_name(date, name);
    bool ok = false;
    // A null file leaves ok false, so a failed open is reported like a failed write.
    if (auto out = open_data_file(name, "wt")) {
        ok = write_month(*out, mode == 2, date, grid);
        // A file that failed part-way is never passed off as created.
        ok = out->close() && ok;
    }
    report_print_file(ok, name);
}

void report_print_file(bool created, const char* name) {
    if (created) {
        put_text(23, 0, "Print file created: ");
        put_text(23, 20, name);
    } else {
        put_text(23, 0, "Unable to write to file");
    }
    put_text(24, 0, "Press any key");
    wait_key();
}

void to_plain_ascii(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        // Where char is signed, 0xB3 is negative and would match no case without the cast.
        switch (static_cast<unsigned char>(*p)) {
            case 0xB3: *p = '|'; break;
            case 0xC4: *p = '-'; break;
            case 0xB4: case 0xBF: case 0xC0: case 0xC1: case 0xC2:
            case 0xC3: case 0xC5: case 0xD9: case 0xDA: *p = '+'; break;
            default: break;
        }
    }
}

}  // namespace tulvo
