#include "store/month_file.h"

#include <cstdio>
#include <cstring>

#include "store/data_dir.h"
#include "store/special_days.h"

namespace tulvo {

void month_file_name(const CalDate& date, char (&name)[16]) {
    // Room for any 16-bit fields; a real month needs at most "CAL12.32767".
    char full[24];
    std::snprintf(full, sizeof full, "CAL%d.%d", date.tm_mon + 1, date.tm_year);
    std::memcpy(name, full, sizeof name - 1);
    name[sizeof name - 1] = '\0';
}

std::string month_file_name(const CalDate& date) {
    char name[16];
    month_file_name(date, name);
    return name;
}

FileResult save_calendar(const DataDir& dir, const CalDate& date, const MonthGrid& grid) {
    char name[16];
    month_file_name(date, name);
    OpenedFile stream = dir.open(name, "wt");
    if (!stream) return stream.result();
    {
        for (int week = 0; week < 6; ++week) {
            for (int j = 0; j < 4; ++j) {
                for (int weekday = 0; weekday < 7; ++weekday) {
                    // Always 11 characters, so that the file keeps its fixed
                    // shape even if a line were ever cut short by a NUL.
                    char line[cell_width];
                    const char* source = grid.cells[week * 7 + weekday].lines[j];
                    for (int k = 0; k < cell_width; ++k) line[k] = source[k] != '\0' ? source[k] : ' ';
                    stream->write(line, cell_width);
                }
                stream->put('\n');
            }
        }
    }
    // Every write failure is remembered by the stream; the file is replaced
    // only here, and a failure leaves the earlier one.
    return stream->close_result();
}

void load_calendar(DataFile& stream, MonthGrid& grid) {
    for (int week = 0; week < 6; ++week) {
        for (int j = 0; j < 4; ++j) {
            for (int weekday = 0; weekday < 7; ++weekday) {
                const int i = week * 7 + weekday;
                DayCell& cell = grid.cells[i];
                cell.row = cell_row(i);
                cell.col = cell_col(i);
                for (int k = 0; k < cell_width; ++k) {
                    const int c = stream.get();
                    if (c < 0) break;  // a file that ends early: the rest stays as built
                    // A NUL would end the line as a string: it would be drawn
                    // and saved short and shift everything after it.
                    cell.lines[j][k] = c != 0 ? static_cast<char>(c) : ' ';
                }
                cell.lines[j][cell_width] = '\0';
            }
            stream.get();  // the line end
        }
    }
}

MonthSource read_month(const DataDir& dir, const CalDate& date, MonthGrid& grid) {
    char name[16];
    month_file_name(date, name);
    // Built first, so that a file cut short still shows the month's day
    // numbers where it has no lines.
    build_month_grid(date, grid);
    OpenedFile stream = dir.open(name, "rt");
    if (stream.path_too_long) return MonthSource::path_too_long;
    if (stream) {
        load_calendar(*stream, grid);
        stream->close();
        return MonthSource::month_file;
    }
    if (apply_special_days(dir, date, grid) == FileStatus::path_too_long) return MonthSource::path_too_long;
    return MonthSource::special_days;
}

}  // namespace tulvo
