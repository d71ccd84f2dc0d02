#include "month/month_editor.h"

#include "daysheet/day_sheet_editor.h"
#include "month/month_screen.h"
#include "popups/colour_menu.h"
#include "popups/help_screens.h"
#include "popups/popup_menu.h"
#include "screen/colours.h"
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
    int16_t current_cell = 0;
    int16_t highlighted_cell = -1;
    int16_t edit_pos = 0;
    int16_t cursor_shown_at = -1;
    bool modified = false;
    // A path over the limit met by the day sheet or a print file: the
    // editor returns it, and the program ends.
    FileResult ended = FileStatus::ok;

    DayCell& cell() { return grid.cells[current_cell]; }
    // Edit position p is line p / 10 + 1, column p % 10 + 1 of the cell.
    int16_t pos_line() const { return static_cast<int16_t>(edit_pos / note_width + 1); }
    int16_t pos_column() const { return static_cast<int16_t>(edit_pos % note_width + 1); }
    int16_t pos_row() { return static_cast<int16_t>(cell().row + pos_line()); }
    int16_t pos_col() { return static_cast<int16_t>(cell().col + pos_column()); }

    // After a screen that covered the month: the same cell stays highlighted
    // at the same position, and the cursor is placed again.
    void redraw() {
        draw_month(date, grid);
        draw_cell(cell().lines, colours.attr_highlight, cell().row, cell().col);
        cursor_shown_at = -1;
    }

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
        const KeyEvent leaving = key;
        set_attribute(colours.attr_highlight);
        put_text(24, 0, "Calendar has not been saved. Exit? (y,n)");
        for (;;) {
            read_key(key);
            if (key.kind != KeyKind::character) continue;
            if (key.code == 'y' || key.code == 'Y') {
                key = leaving;
                return true;
            }
            if (key.code == 'n' || key.code == 'N') break;
        }
        redraw();
        key.kind = KeyKind::none;
        return false;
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
    void open_day_sheet() {
        const int day = cell_day_number(cell());
        if (day < 1 || day > days_in_month(date.tm_year + 1900, date.tm_mon)) return;  // no day of this month
        date.tm_wday = static_cast<int16_t>((first_weekday(date) + day - 1) % 7);
        date.tm_mday = static_cast<int16_t>(day);
        ended = day_sheet_editor(dir, date);
        if (!ended.path_too_long()) redraw();
    }
};

}  // namespace

FileResult month_editor(const DataDir& dir, CalDate& date, MonthGrid& grid, KeyEvent& key, bool modified) {
    MonthEdit ed{dir, date, grid};
    ed.modified = modified;
    for (int16_t i = 0; i < grid_cells; ++i) {
        if (cell_day_number(grid.cells[i]) == date.tm_mday) {
            ed.current_cell = i;
            break;
        }
    }

    for (;;) {
        read_key(key);

        // Step 1: extended keys.
        if (key.kind == KeyKind::extended) {
            switch (key.code) {
                case scan::up: ed.edit_pos = static_cast<int16_t>(ed.edit_pos - note_width); break;
                case scan::down: ed.edit_pos = static_cast<int16_t>(ed.edit_pos + note_width); break;
                case scan::right: ++ed.edit_pos; break;
                case scan::left: --ed.edit_pos; break;
                case scan::shift_tab: --ed.current_cell; break;
                case scan::f3: return FileStatus::ok;
                case scan::pgup:
                    // PgUp drops unsaved notes as surely as Esc does, so it
                    // asks the same question instead of losing them silently.
                    if (!ed.modified || ed.confirm_leave(key)) return FileStatus::ok;
                    break;
                case scan::f1:
                    show_month_help();
                    // The key that ends the help is used up by it.
                    read_any_key();
                    key = KeyEvent{};
                    ed.redraw();
                    break;
                case scan::f4:
                    ed.open_print_options();
                    ed.redraw();
                    break;
                case scan::f5:
                    colour_menu(dir);
                    ed.redraw();
                    break;
                case scan::f9:
                    show_info_screen();
                    ed.redraw();
                    break;
                case scan::pgdn: ed.open_day_sheet(); break;
                default: break;
            }
            if (ed.ended.path_too_long()) return ed.ended;
        }

        // Step 2: moves within and between cells, and the keys that leave.
        // A Backspace erases only when it really stepped back: at position 0
        // (also on the first pass, before the entry cell is highlighted) it
        // leaves the note alone.
        bool erase = false;
        if (key.kind != KeyKind::none) {
            if (is_char(key, ch::tab)) {
                ++ed.current_cell;
            } else if (is_char(key, ch::backspace)) {
                erase = ed.edit_pos > 0;
                --ed.edit_pos;
            } else if (is_char(key, ch::enter)) {
                ed.edit_pos = static_cast<int16_t>((ed.edit_pos / note_width + 1) * note_width);
            } else if (is_char(key, ch::esc) || is_extended(key, scan::ctrl_right) ||
                       is_extended(key, scan::ctrl_left)) {
                if (!ed.modified || ed.confirm_leave(key)) return FileStatus::ok;
            }
        }

        // Step 3: every one of the 42 cells is visited, in a ring.
        if (ed.current_cell > last_cell) ed.current_cell = 0;
        if (ed.current_cell < 0) ed.current_cell = last_cell;

        // Step 4: move the highlight; a new cell starts at its first position.
        if (ed.current_cell != ed.highlighted_cell) {
            if (ed.highlighted_cell >= 0) {
                DayCell& old = grid.cells[ed.highlighted_cell];
                draw_cell(old.lines, colours.attr_normal, old.row, old.col);
            }
            draw_cell(ed.cell().lines, colours.attr_highlight, ed.cell().row, ed.cell().col);
            ed.highlighted_cell = ed.current_cell;
            ed.edit_pos = 0;
            ed.cursor_shown_at = -1;
        }

        // Step 5: the position never leaves the cell.
        if (ed.edit_pos < 0) ed.edit_pos = 0;
        if (ed.edit_pos > last_pos) ed.edit_pos = last_pos;

        // Step 6: typing, 32-254 (code page 437 beyond ASCII too).
        if (is_typing(key)) {
            ed.modified = true;
            ed.put_char(static_cast<char>(key.code));
            if (ed.edit_pos < last_pos) ++ed.edit_pos;
        }

        // Step 7: erase after Backspace, and the cursor, only when the
        // position changed.
        if (ed.edit_pos != ed.cursor_shown_at) {
            if (erase) {
                ed.put_char(' ');
                ed.modified = true;
            }
            set_cursor(ed.pos_row(), ed.pos_col());
            ed.cursor_shown_at = ed.edit_pos;
        }
    }
}

FileResult print_calendar(const DataDir& dir, int16_t mode, const CalDate& date, const MonthGrid& grid) {
    char name[24];
    month_print_name(date, name);
    return report_print_file(write_month_print(dir, mode, date, grid), name);
}

}  // namespace tulvo
