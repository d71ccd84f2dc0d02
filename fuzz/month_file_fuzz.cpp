// The month file reader on any bytes: the grid keeps 42 cells of four
// 11-character lines at their screen positions; each character of the file's
// text lands where the file layout puts it (24 lines of 77 characters and a
// line end, taken by count), and where the file ends the built month stays.
//
// Input: three bytes for the month (see date_from_bytes), then the file.
#include <cstring>
#include <string>

#include "calendar/month_grid.h"
#include "store/data_dir.h"
#include "store/month_file.h"
#include "support.h"

using namespace tulvo;

namespace {

// The one call into the program, as the month view makes it.
void read(const CalDate& date, MonthGrid& grid) {
    FUZZ_CHECK(read_month(fuzz::data(), date, grid) == MonthSource::month_file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    fuzz::start_input();
    const CalDate date = fuzz::date_from_bytes(data[0], data[1], data[2]);
    const std::string_view file(reinterpret_cast<const char*>(data + 3), size - 3);
    char name[16];
    month_file_name(date, name);
    fuzz::write_data(name, file);

    MonthGrid built;
    build_month_grid(date, built);
    MonthGrid grid;
    std::memset(&grid, 0x55, sizeof grid);  // no byte of it may stay unwritten
    read(date, grid);

    const std::string text = fuzz::text_mode(file);
    constexpr size_t file_line = 7 * cell_width + 1;
    for (int i = 0; i < grid_cells; ++i) {
        const DayCell& cell = grid.cells[i];
        const std::string where = "cell " + std::to_string(i);
        FUZZ_CHECK(cell.row == cell_row(i) && cell.col == cell_col(i), where);
        for (int j = 0; j < 4; ++j) {
            FUZZ_CHECK(std::strlen(cell.lines[j]) == cell_width, where);
            for (int k = 0; k < cell_width; ++k) {
                const size_t at =
                    static_cast<size_t>((i / 7) * 4 + j) * file_line + static_cast<size_t>((i % 7) * cell_width + k);
                const char expected =
                    at < text.size() ? (text[at] != '\0' ? text[at] : ' ') : built.cells[i].lines[j][k];
                FUZZ_CHECK(cell.lines[j][k] == expected, where + " line " + std::to_string(j));
            }
        }
    }
    return 0;
}
