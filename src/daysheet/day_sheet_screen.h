// The day sheet on the screen: its lines drawn at their rows under a fresh
// header and the key bar.
#pragma once

#include <cstdint>

#include "calendar/cal_date.h"
#include "store/day_sheet.h"
#include "store/shared_save.h"

namespace tulvo {

// Clears the screen and draws the sheet, with a fresh header and the key bar.
void draw_day_sheet(const CalDate& date, DaySheet& sheet);

// With read_file the sheet is first read from the day's file, or else from
// the template; 1 when neither could be opened (screen cleared, sheet
// untouched), day_sheet_path_too_long when a path was over the limit
// (screen cleared), 0 when the sheet was drawn.  Without read_file no file
// is touched and the sheet in memory, edits and all, is drawn again.  A
// read keeps what it read in `base`, when given, for the save to compare
// with.
constexpr int16_t day_sheet_path_too_long = 2;
int16_t load_day_sheet(const DataDir& dir, const CalDate& date, DaySheet& sheet, bool read_file,
                       DaySheetBase* base = nullptr);

}  // namespace tulvo
