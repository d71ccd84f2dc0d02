#include "month/month_editor.h"

#include <optional>

#include "daysheet/day_sheet_editor.h"
#include "month/month_screen.h"
#include "popups/colour_menu.h"
#include "popups/help_screens.h"
#include "popups/popup_menu.h"
#include "screen/colours.h"
#include "screen/date_prompt.h"
#include "screen/keyboard.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "store/month_print.h"
#include "store/print_text.h"

namespace tulvo {

namespace {

constexpr int16_t last_cell = grid_cells - 1;
constexpr int16_t last_pos = 29;  // three note lines of ten characters
constexpr int16_t note_width = 10;

// The state of one run of the editor.
struct MonthEdit {
    const DataDir& dir;
    CalDate& date;
    MonthGrid& grid;
    MonthView& view;
    int16_t current_cell = 0;
    int16_t highlighted_cell = -1;
    int16_t edit_pos = 0;
    int16_t cursor_shown_at = -1;
    bool modified = false;
    // The last character typed went into the cell's last position: the
    // next one has no room, and rings the bell instead of replacing it.
    bool full = false;
    // F2 on a day sheet chose a day of another month: the editor returns.
    bool leaving = false;
    // A path over the limit met by the day sheet or a print file: the
    // editor returns it, and the program ends.
    FileResult ended = FileStatus::ok;

    DayCell& cell() { return grid.cells[current_cell]; }
    // Edit position p is line p / 10 + 1, column p % 10 + 1 of the cell.
    int16_t pos_line() const { return static_cast<int16_t>(edit_pos / note_width + 1); }
    int16_t pos_column() const { return static_cast<int16_t>(edit_pos % note_width + 1); }
    int16_t pos_row() { return static_cast<int16_t>(cell().row + pos_line()); }
    int16_t pos_col() { return static_cast<int16_t>(cell().col + pos_column()); }

    void draw(const DayCell& c, uint8_t attr) const {
        draw_cell(c.lines, attr, c.row, c.col, cell_marked(date, c, view.marks));
    }

    // After a screen that covered the month: the same cell stays highlighted
    // at the same position, and the cursor is placed again.
    void redraw() {
        draw_month(date, grid, view.marks);
        draw(cell(), colours.attr_highlight);
        cursor_shown_at = -1;
    }

    // The first cell that carries the day's number; 0 when none does.
    int16_t cell_of_day(int mday) const {
        for (int16_t i = 0; i < grid_cells; ++i)
            if (cell_day_number(grid.cells[i]) == mday) return i;
        return 0;
    }

    bool in_this_month(const CalDate& day) const { return day.tm_mon == date.tm_mon && day.tm_year == date.tm_year; }

    // Stores `c` at the edit position, in the grid and on the screen.
    void put_char(char c) {
        cell().lines[pos_line()][pos_column()] = c;
        const char text[2] = {c, '\0'};
        set_attribute(colours.attr_highlight);
        put_text(pos_row(), pos_col(), text);
    }

    // The question before unsaved notes are dropped.  True on y or Y; on n or
    // N the month is drawn again and `key` is left empty, so the answer goes
    // no further in this pass.
    bool confirm_leave(KeyEvent& key) {
        const KeyEvent leaving_key = key;
        set_attribute(colours.attr_highlight);
        put_text(24, 0, "Calendar has not been saved. Exit? (y,n)");
        for (;;) {
            read_key(key);
            if (key.kind != KeyKind::character) continue;
            if (key.code == 'y' || key.code == 'Y') {
                key = leaving_key;
                return true;
            }
            if (key.code == 'n' || key.code == 'N') break;
        }
        redraw();
        key.kind = KeyKind::none;
        return false;
    }

    // F2 and Home: a day of this month is highlighted at once; a day of
    // another month is for the outer loop to open, so the editor returns
    // (true) with `leaving_key`, after the question when notes are unsaved.
    bool go_to(const CalDate& day, KeyEvent& key, uint8_t leaving_key) {
        if (in_this_month(day)) {
            current_cell = cell_of_day(day.tm_mday);
            return false;
        }
        key = KeyEvent{KeyKind::extended, leaving_key};
        if (modified && !confirm_leave(key)) return false;
        view.go_to = day;
        return true;
    }

    void open_print_options() {
        const int16_t choice = popup_menu(print_options_menu, colours.attr_popup, colours.attr_popup_highlight, 10, 10);
        if (choice == print_with_graphics || choice == print_plain) ended = print_calendar(dir, choice, date, grid);
    }

    // The date carries the weekday on to every later month, so it must stay
    // a real day with its true weekday.  In a grid as built or saved the
    // cell's column is that weekday; a damaged month file can put a number
    // in the wrong column, or one the month does not have, and neither may
    // reach the date.
    //
    // F2 on the sheet goes on to the sheet of the day chosen: in this month
    // at once, with its cell highlighted; in another month the editor
    // leaves with F2 (after the question when notes are unsaved), for the
    // outer loop to open that month and its sheet.
    void open_day_sheet(int day, KeyEvent& key) {
        if (day < 1 || day > days_in_month(date.tm_year + 1900, date.tm_mon)) return;  // no day of this month
        date.tm_wday = static_cast<int16_t>((first_weekday(date) + day - 1) % 7);
        date.tm_mday = static_cast<int16_t>(day);
        for (;;) {
            std::optional<CalDate> chosen;
            bool others_changed = false;
            ended = day_sheet_editor(dir, date, &chosen, &others_changed);
            if (ended.path_too_long()) return;
            // A save on the sheet shows at once on its number rule: only
            // that day's sheet can have changed, unless a repeating
            // appointment wrote other days (the month is read again then).
            if (others_changed)
                view.marks = appointment_days(dir, date);
            else
                view.marks.set(date.tm_mday, appointment_day(dir, date));
            if (!chosen) break;
            if (!in_this_month(*chosen)) {
                redraw();
                key = KeyEvent{KeyKind::extended, scan::f2};
                if (modified && !confirm_leave(key)) return;
                view.go_to = *chosen;
                view.open_sheet = true;
                leaving = true;
                return;
            }
            date.tm_mday = chosen->tm_mday;
            date.tm_wday = chosen->tm_wday;
            current_cell = cell_of_day(chosen->tm_mday);
        }
        redraw();
    }

    FileResult run(KeyEvent& key);
};

FileResult MonthEdit::run(KeyEvent& key) {
    if (view.open_sheet) {
        view.open_sheet = false;
        // The month stands behind the sheet, its day highlighted.
        draw(cell(), colours.attr_highlight);
        highlighted_cell = current_cell;
        open_day_sheet(date.tm_mday, key);
        if (ended.path_too_long()) return ended;
        if (leaving) return FileStatus::ok;
    }

    for (;;) {
        read_key(key);
        const bool was_full = full;
        if (key.kind != KeyKind::none) full = false;

        // Step 1: extended keys.
        if (key.kind == KeyKind::extended) {
            switch (key.code) {
                case scan::up: edit_pos = static_cast<int16_t>(edit_pos - note_width); break;
                case scan::down: edit_pos = static_cast<int16_t>(edit_pos + note_width); break;
                case scan::right: ++edit_pos; break;
                case scan::left: --edit_pos; break;
                case scan::shift_tab: --current_cell; break;
                case scan::f3: return FileStatus::ok;
                case scan::pgup:
                    // PgUp drops unsaved notes as surely as Esc does, so it
                    // asks the same question instead of losing them silently.
                    if (!modified || confirm_leave(key)) return FileStatus::ok;
                    break;
                case scan::f1:
                    show_month_help();
                    // The key that ends the help is used up by it.
                    read_any_key();
                    key = KeyEvent{};
                    redraw();
                    break;
                case scan::f2: {
                    const std::optional<CalDate> day = ask_go_to_date();
                    redraw();
                    if (day && go_to(*day, key, scan::f2)) return FileStatus::ok;
                    break;
                }
                case scan::home:
                    if (go_to(cal_date_from_tm(console().local_time()), key, scan::home)) return FileStatus::ok;
                    break;
                case scan::f4:
                    open_print_options();
                    redraw();
                    break;
                case scan::f5:
                    colour_menu(dir);
                    redraw();
                    break;
                case scan::f9:
                    show_info_screen();
                    redraw();
                    break;
                case scan::pgdn:
                    open_day_sheet(cell_day_number(cell()), key);
                    if (leaving) return FileStatus::ok;
                    break;
                default: break;
            }
            if (ended.path_too_long()) return ended;
        }

        // Step 2: moves within and between cells, and the keys that leave.
        // A Backspace erases only when it really stepped back: at position 0
        // (also on the first pass, before the entry cell is highlighted) it
        // leaves the note alone.
        bool erase = false;
        if (key.kind != KeyKind::none) {
            if (is_char(key, ch::tab)) {
                ++current_cell;
            } else if (is_char(key, ch::backspace)) {
                erase = edit_pos > 0;
                --edit_pos;
            } else if (is_char(key, ch::enter)) {
                edit_pos = static_cast<int16_t>((edit_pos / note_width + 1) * note_width);
            } else if (is_char(key, ch::esc) || is_extended(key, scan::ctrl_right) ||
                       is_extended(key, scan::ctrl_left)) {
                if (!modified || confirm_leave(key)) return FileStatus::ok;
            }
        }

        // Step 3: every one of the 42 cells is visited, in a ring.
        if (current_cell > last_cell) current_cell = 0;
        if (current_cell < 0) current_cell = last_cell;

        // Step 4: move the highlight; a new cell starts at its first position.
        if (current_cell != highlighted_cell) {
            if (highlighted_cell >= 0) draw(grid.cells[highlighted_cell], colours.attr_normal);
            draw(cell(), colours.attr_highlight);
            highlighted_cell = current_cell;
            edit_pos = 0;
            cursor_shown_at = -1;
        }

        // Step 5: the position never leaves the cell.
        if (edit_pos < 0) edit_pos = 0;
        if (edit_pos > last_pos) edit_pos = last_pos;

        // Step 6: typing, 32-254 (code page 437 beyond ASCII too).  Once the
        // thirty characters of the cell are typed to the end, a character
        // more has no room: it rings the bell and the last one stays.
        if (is_typing(key)) {
            if (was_full) {
                console().bell();
                full = true;
            } else {
                modified = true;
                put_char(static_cast<char>(key.code));
                if (edit_pos < last_pos) {
                    ++edit_pos;
                } else {
                    full = true;
                }
            }
        }

        // Step 7: erase after Backspace, and the cursor, only when the
        // position changed.
        if (edit_pos != cursor_shown_at) {
            if (erase) {
                put_char(' ');
                modified = true;
            }
            set_cursor(pos_row(), pos_col());
            cursor_shown_at = edit_pos;
        }
    }
}

}  // namespace

FileResult month_editor(const DataDir& dir, CalDate& date, MonthGrid& grid, KeyEvent& key, bool modified,
                        MonthView* view) {
    MonthView own;
    MonthEdit ed{dir, date, grid, view != nullptr ? *view : own};
    ed.modified = modified;
    ed.current_cell = ed.view.cell >= 0 && ed.view.cell < grid_cells ? ed.view.cell : ed.cell_of_day(date.tm_mday);
    FileResult result = ed.run(key);
    ed.view.cell = ed.current_cell;
    return result;
}

FileResult print_calendar(const DataDir& dir, int16_t mode, const CalDate& date, const MonthGrid& grid) {
    char name[24];
    month_print_name(date, name);
    return report_print_file(write_month_print(dir, mode, date, grid), name);
}

}  // namespace tulvo
