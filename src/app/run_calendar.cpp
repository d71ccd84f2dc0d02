#include "app/run_calendar.h"

#include "calendar/month_grid.h"
#include "month/month_editor.h"
#include "month/month_screen.h"
#include "overview/year_overview.h"
#include "screen/colours.h"
#include "screen/keyboard.h"
#include "screen/messages.h"
#include "store/month_file.h"
#include "term/console.h"
#include "term/terminal_console.h"

namespace tulvo {

void run_calendar() {
    CalDate date = cal_date_from_tm(console().local_time());  // read once for the whole run
    CalDate saved{};
    KeyEvent key{KeyKind::extended, scan::pgup};
    const VideoMode video_mode = get_video_mode();
    end_if_path_too_long(load_colours());
    select_colour_set(video_mode);

    MonthGrid grid;
    // After a save that failed, the month on screen keeps the changes that
    // were not written instead of being reloaded from the old file.
    bool keep_grid = false;

    for (;;) {
        if (is_extended(key, scan::pgup) || is_char(key, ch::esc)) {
            saved = date;
            year_overview(date);
            if (date.tm_mon == saved.tm_mon && date.tm_year == saved.tm_year) date = saved;
            keep_grid = false;
        }
        if (!keep_grid && read_month(date, grid) == MonthSource::path_too_long)
            end_if_path_too_long(FileResult::path_too_long);
        const bool keep_grid_changes = keep_grid;
        keep_grid = false;
        draw_month(date, grid);
        month_editor(date, grid, key, keep_grid_changes);
        if (is_extended(key, scan::f3)) {
            if (end_if_path_too_long(save_calendar(date, grid)) != FileResult::ok) {
                // The message stays readable until a key, and says so, as
                // every message that waits does; the month stays as typed.
                report_write_failure(24, 24, 25);
                keep_grid = true;
            }
        }
        if (is_extended(key, scan::ctrl_right)) next_month(date);
        if (is_extended(key, scan::ctrl_left)) prev_month(date);
    }
}

void run_full_screen() {
    TerminalConsole terminal;
    set_console(&terminal);
    run_calendar();
}

}  // namespace tulvo
