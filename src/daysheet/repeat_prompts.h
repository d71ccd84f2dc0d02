// F6 on the day sheet: the questions that make a line repeat or stop it
// repeating, the mark of a line that belongs to a series, and the messages
// of a top-up (which the calendar also shows when it starts).
#pragma once

#include <cstdint>

#include "calendar/cal_date.h"
#include "store/day_sheet.h"
#include "store/repeat_file.h"

namespace tulvo {

constexpr const char* repeat_question =
    "Repeat daily, weekdays, weekly, every 2 weeks, monthly, yearly? (d,k,w,2,m,y) Esc: no";
constexpr const char* until_prompt = "Until (YYYY-MM-DD, Enter: no end)";
constexpr const char* stop_question = "Stop repeating from this day? (y,n)";
// Drawn in the column after the sheet's last one, which no save writes: a
// line that belongs to a series says so wherever the cursor is.
constexpr int16_t series_mark_col = day_line_length;
constexpr const char* series_mark = "\xF0";  // code page 437's triple bar

// The mark (or a blank) beside every appointment line, as `repeats` has it.
void draw_series_marks(const RepeatFile& repeats, const CalDate& date, const DaySheet& sheet);
// The same for one line.
void draw_series_mark(const RepeatFile& repeats, const CalDate& date, const DaySheet& sheet, int16_t row);

// F6 on line `row`: a line of a series asks whether to stop it from this
// day on (the line in the sheet cleared too: true then, the sheet changed
// and not yet saved); a line with a time and text asks for the rule and the
// end and makes the series, its occurrences written into the following
// days' sheets.  A line without text rings the bell.  The screen is left
// for the caller to draw again; `repeats` is read anew after any change,
// and `others_changed` (when given) set once other sheets were written.
bool repeat_or_stop(const DataDir& dir, const CalDate& date, DaySheet& sheet, int16_t row, RepeatFile& repeats,
                    bool* others_changed = nullptr);

// What a top-up or a stop has to say, each until a key, on rows 23-24:
// the lines of the file that were skipped, a failure to write, and the days
// an occurrence found no room on.  Nothing when all went well.
void show_repeat_report(const RepeatReport& report);

}  // namespace tulvo
