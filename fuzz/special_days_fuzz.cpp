// The special days reader on any spec.day: labels go only into note lines 1
// and 2 of cells that hold a day, from column 1 and at most ten characters
// each; the day numbers, the rules and every line's length stay as built.
//
// Input: three bytes for the month (see date_from_bytes), then the file.
#include <cstring>
#include <string>

#include "calendar/month_grid.h"
#include "store/month_file.h"
#include "store/special_days.h"
#include "support.h"

using namespace tulvo;

namespace {

// The one call into the program: a month without a file of its own.
void read_special_days(const CalDate& date, MonthGrid& grid) {
    FUZZ_CHECK(read_month(fuzz::data(), date, grid) == MonthSource::special_days);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    fuzz::start_input();
    const CalDate date = fuzz::date_from_bytes(data[0], data[1], data[2]);
    fuzz::write_data(special_days_file_name, std::string_view(reinterpret_cast<const char*>(data + 3), size - 3));

    MonthGrid built;
    build_month_grid(date, built);
    MonthGrid grid;
    read_special_days(date, grid);

    for (int i = 0; i < grid_cells; ++i) {
        const DayCell& cell = grid.cells[i];
        const DayCell& before = built.cells[i];
        const std::string where = "cell " + std::to_string(i);
        FUZZ_CHECK(cell.row == before.row && cell.col == before.col, where);
        FUZZ_CHECK(std::memcmp(cell.lines[0], before.lines[0], sizeof cell.lines[0]) == 0, where);
        FUZZ_CHECK(std::memcmp(cell.lines[3], before.lines[3], sizeof cell.lines[3]) == 0, where);
        for (int j = 1; j <= 2; ++j) {
            FUZZ_CHECK(std::strlen(cell.lines[j]) == cell_width, where);
            FUZZ_CHECK(cell.lines[j][0] == before.lines[j][0], where);
        }
        if (cell_day_number(before) < 0)
            FUZZ_CHECK(std::memcmp(cell.lines, before.lines, sizeof cell.lines) == 0, where + " holds no day");
    }
    return 0;
}
