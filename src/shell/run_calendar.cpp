#include "shell/run_calendar.h"

#include "calendar/month_grid.h"
#include "calendar/special_days.h"
#include "month/month_editor.h"
#include "month/month_file.h"
#include "month/month_screen.h"
#include "overview/year_overview.h"
#include "platform/console.h"
#include "screen/colours.h"
#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "shell/data_file.h"

namespace tulvo {

void run_calendar() {
    CalDate date = cal_date_from_tm(console().local_time());  // read once for the whole run
    CalDate saved{};
    KeyEvent key{key_extended, scan::pgup};
    const uint16_t video_mode = get_video_mode();
    load_colours();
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
        if (!keep_grid) {
            char name[16];
            month_file_name(date, name);
            if (auto stream = open_data_file(name, "rt")) {
                // Built first, so that a file cut short still shows the
                // month's day numbers where it has no lines.
                build_month_grid(date, grid);
                load_calendar(*stream, grid);
                stream->close();
            } else {
                build_month_grid(date, grid);
                apply_special_days(date, grid);
            }
        }
        const bool keep_grid_changes = keep_grid;
        keep_grid = false;
        draw_month(date, grid);
        month_editor(date, grid, key, keep_grid_changes);
        if (is_extended(key, scan::f3)) {
            if (!save_calendar(date, grid)) {
                // The message stays readable until a key, and says so, as
                // every message that waits does; the month stays as typed.
                put_text(24, 25, "Press any key");
                wait_key();
                keep_grid = true;
            }
        }
        if (is_extended(key, scan::ctrl_right)) next_month(date);
        if (is_extended(key, scan::ctrl_left)) prev_month(date);
    }
}

}  // namespace tulvo
