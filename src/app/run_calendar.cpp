#include "app/run_calendar.h"

#include <cstring>

#include "calendar/month_grid.h"
#include "daysheet/repeat_prompts.h"
#include "month/month_editor.h"
#include "month/month_save.h"
#include "month/month_screen.h"
#include "overview/year_overview.h"
#include "screen/colours.h"
#include "screen/keyboard.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "store/appointment_days.h"
#include "store/month_file.h"
#include "store/repeat_file.h"
#include "store/shared_save.h"
#include "term/console.h"
#include "term/terminal_console.h"

namespace tulvo {

namespace {

// A data file path over the limit ends the full-screen program: the
// terminal is given back, then "Maximum path length exceeded", status 1.
// Any other result returns it.
FileResult end_if_path_too_long(FileResult result) {
    if (result.path_too_long()) console().exit_program(1, path_too_long_message);
    return result;
}

}  // namespace

void run_calendar(const DataDir& dir) {
    CalDate date = cal_date_from_tm(console().local_time());  // read once for the whole run
    CalDate saved{};
    KeyEvent key{KeyKind::extended, scan::pgup};
    const VideoMode video_mode = get_video_mode();
    end_if_path_too_long(load_colours(dir));
    select_colour_set(video_mode);
    // The repeating appointments' horizon moves on with the clock: a year
    // ahead of today, written before any screen reads a sheet.
    const RepeatReport repeats = repeat_file_may_exist(dir) ? top_up_repeats(dir, date) : RepeatReport{};
    if (!repeats.problems.empty() || !repeats.result || !repeats.no_room.empty()) {
        clear_screen();
        show_repeat_report(repeats);
    }

    MonthGrid grid;
    // The month as read, which every save compares with the file on disk.
    MonthBase base;
    // The last save merged changes saved elsewhere: said once the merged
    // month is on the screen.
    bool merged = false;
    // After a save that failed, the month on screen keeps the changes that
    // were not written instead of being reloaded from the old file.
    bool keep_grid = false;

    // The marks of the month shown, where the editor starts, and what it
    // leaves for the loop (the day F2 or Home goes to).
    MonthView view;

    for (;;) {
        if (is_extended(key, scan::pgup) || is_char(key, ch::esc)) {
            saved = date;
            bool exact_day = false;
            if (!year_overview(dir, date, &exact_day)) console().exit_program(0, nullptr);
            if (!exact_day && date.tm_mon == saved.tm_mon && date.tm_year == saved.tm_year) date = saved;
            keep_grid = false;
        }
        if (!keep_grid && read_month(dir, date, grid, base) == MonthSource::path_too_long)
            end_if_path_too_long(FileStatus::path_too_long);
        const bool keep_grid_changes = keep_grid;
        keep_grid = false;
        // Read for every month shown: that month's sheets, and a listing
        // only for a day that has none of the calendar's own name.
        view.marks = appointment_days(dir, date);
        draw_month(date, grid, view.marks);
        if (merged) {
            report_merged(24, 24, static_cast<int16_t>(std::strlen(merged_message) + 2));
            merged = false;
            draw_month(date, grid, view.marks);
        }
        end_if_path_too_long(month_editor(dir, date, grid, key, keep_grid_changes, &view));
        if (is_extended(key, scan::f3)) {
            const SharedSave save = save_month_asking(dir, date, base, grid, view.marks);
            if (end_if_path_too_long(save.result) != FileStatus::ok) {
                // The message stays readable until a key, and says so, as
                // every message that waits does; the month stays as typed,
                // also when a question about changes made elsewhere was
                // answered with Esc.
                if (!save.cancelled) report_write_failure(24, 24, 25);
                keep_grid = true;
            }
            merged = save.merged;
        } else {
            // F3 alone shows the month again on the day it was on (view.cell);
            // every other way starts on the working date's day.
            view.cell = -1;
        }
        if (is_extended(key, scan::ctrl_right)) next_month(date);
        if (is_extended(key, scan::ctrl_left)) prev_month(date);
        // F2 and Home to a day of another month: that month, on that day
        // (and, from a day sheet, with its sheet open: view.open_sheet).
        if (is_extended(key, scan::f2) || is_extended(key, scan::home)) date = view.go_to;
    }
}

int run_full_screen(const DataDir& dir) {
    try {
        TerminalConsole terminal(dir);
        set_console(&terminal);
        run_calendar(dir);
    } catch (const ProgramExit& end) {
        set_console(nullptr);
        return end.status;
    }
}

}  // namespace tulvo
