#include "app/run_calendar.h"

#include <cstring>

#include "calendar/month_grid.h"
#include "month/month_editor.h"
#include "month/month_save.h"
#include "month/month_screen.h"
#include "overview/year_overview.h"
#include "screen/colours.h"
#include "screen/keyboard.h"
#include "screen/messages.h"
#include "store/month_file.h"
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

    MonthGrid grid;
    // The month as read, which every save compares with the file on disk.
    MonthBase base;
    // The last save merged changes saved elsewhere: said once the merged
    // month is on the screen.
    bool merged = false;
    // After a save that failed, the month on screen keeps the changes that
    // were not written instead of being reloaded from the old file.
    bool keep_grid = false;

    for (;;) {
        if (is_extended(key, scan::pgup) || is_char(key, ch::esc)) {
            saved = date;
            if (!year_overview(date)) console().exit_program(0, nullptr);
            if (date.tm_mon == saved.tm_mon && date.tm_year == saved.tm_year) date = saved;
            keep_grid = false;
        }
        if (!keep_grid && read_month(dir, date, grid, base) == MonthSource::path_too_long)
            end_if_path_too_long(FileStatus::path_too_long);
        const bool keep_grid_changes = keep_grid;
        keep_grid = false;
        draw_month(date, grid);
        if (merged) {
            report_merged(24, 24, static_cast<int16_t>(std::strlen(merged_message) + 2));
            merged = false;
            draw_month(date, grid);
        }
        end_if_path_too_long(month_editor(dir, date, grid, key, keep_grid_changes));
        if (is_extended(key, scan::f3)) {
            const SharedSave save = save_month_asking(dir, date, base, grid);
            if (end_if_path_too_long(save.result) != FileStatus::ok) {
                // The message stays readable until a key, and says so, as
                // every message that waits does; the month stays as typed,
                // also when a question about changes made elsewhere was
                // answered with Esc.
                if (!save.cancelled) report_write_failure(24, 24, 25);
                keep_grid = true;
            }
            merged = save.merged;
        }
        if (is_extended(key, scan::ctrl_right)) next_month(date);
        if (is_extended(key, scan::ctrl_left)) prev_month(date);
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
