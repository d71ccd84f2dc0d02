/*
 * Reads a day's sheet and paints it, each line on the row of its index; a fresh load and a redraw
 * of edited lines end in the same drawing routine.
 */
#include "daysheet/day_sheet_screen.h"

#include "screen/colours.h"
#include "screen/text_screen.h"

namespace tulvo {

namespace {
constexpr const char* key_bar = "F1 HELP  F3 SAVE  F4 PRINT  F9 REG";
}

void draw_day_sheet(const CalDate& date, DaySheet& sheet) {
    clear_screen();
    set_attribute(colours.attr_normal);
    for (int16_t i = 1; i < day_sheet_lines; ++i) put_text(i, 0, sheet.lines[i]);
    day_sheet_header(date, sheet.lines[0]);
    set_attribute(colours.attr_normal);
    put_text(0, 0, sheet.lines[0]);
    // Drawn after the header, so the key bar wins from column 20 on.
    put_text(0, 20, key_bar);
}

int16_t load_day_sheet(const DataDir& dir, const CalDate& date, DaySheet& sheet, bool read_file, DaySheetBase* base) {
    if (read_file) {
        clear_screen();  // first, as the screen stands should the path be too long
        const DaySheetSource source =
            base != nullptr ? read_day_sheet(dir, date, sheet, *base) : read_day_sheet(dir, date, sheet);
        if (source == DaySheetSource::path_too_long) return day_sheet_path_too_long;
        if (source == DaySheetSource::none) return 1;
    }
    draw_day_sheet(date, sheet);
    return 0;
}

}  // namespace tulvo
