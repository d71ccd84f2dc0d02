/*
 * Lays a month out over the 42 cells and reads day numbers back from the cell text, which is the
 * only place a cell keeps its number.
 */
#include "calendar/month_grid.h"

#include <cstring>

namespace tulvo {

const char day_cell_template[4][cell_width + 1] = {
    "  \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
    "\xB3          ",
    "\xB3          ",
    "\xB3          ",
};

void build_month_grid(const CalDate& date, MonthGrid& grid) {
    const int first = first_weekday(date);
    const int length = days_in_month(date.tm_year + 1900, date.tm_mon);
    for (int i = 0; i < grid_cells; ++i) {
        DayCell& cell = grid.cells[i];
        cell.row = cell_row(i);
        cell.col = cell_col(i);
        std::memcpy(cell.lines, day_cell_template, sizeof cell.lines);
        // With the 1st on a Wednesday (`first` 3), cell 3 gets day 1; cells outside 1 to `length`
        // keep the blank template.
        int n = i + 1 - first;
        if (n >= 1 && n <= length) {
            cell.lines[0][0] = n >= 10 ? static_cast<char>('0' + n / 10) : ' ';
            cell.lines[0][1] = static_cast<char>('0' + n % 10);
        }
    }
}

int cell_day_number(const DayCell& cell) {
    const char* p = cell.lines[0];
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    // In a cell without a day the skipped spaces end at the rule character, which gives -1.
    if (*p < '0' || *p > '9') return -1;
    int value = *p - '0';
    ++p;
    if (*p >= '0' && *p <= '9') value = value * 10 + (*p - '0');
    return value;
}

}  // namespace tulvo
