#include "daysheet/day_sheet_editor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "daysheet/alarm.h"
#include "daysheet/day_sheet_screen.h"
#include "daysheet/repeat_prompts.h"
#include "popups/help_screens.h"
#include "popups/popup_menu.h"
#include "screen/colours.h"
#include "screen/date_prompt.h"
#include "screen/keyboard.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "store/day_print.h"
#include "store/day_sheet.h"
#include "store/dir_identity.h"
#include "store/print_text.h"
#include "store/repeat_file.h"
#include "store/shared_save.h"

namespace tulvo {

namespace {

constexpr int16_t first_row = first_appointment_line;
constexpr int16_t last_row = day_sheet_lines - 1;
constexpr int16_t max_col = day_line_length - 1;

// The ":" of the time, the space before am/pm, the "m" and the two
// separators around the alarm flag: part of the template, never edited.
bool is_fixed_column(int16_t col) { return col == 2 || col == 5 || col == 7 || col == 8 || col == 10; }

// Overwrites column `col` of a line.  A line read shorter than the column
// (a short template line, or one missing at the end of a file) is first
// filled with spaces up to it, so the line stays one terminated string.
void store_char(char (&line)[day_line_length + 1], int16_t col, char c) {
    size_t length = std::strlen(line);
    for (size_t k = length; k < static_cast<size_t>(col); ++k) line[k] = ' ';
    line[col] = c;
    if (length <= static_cast<size_t>(col)) line[col + 1] = '\0';
}

bool is_today(const CalDate& date, const std::tm& now) {
    return now.tm_mon == date.tm_mon && now.tm_mday == date.tm_mday && now.tm_year == date.tm_year;
}

bool same_day(const CalDate& a, const CalDate& b) {
    return a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_year == b.tm_year;
}

// The character at column `col` of a line; a line read shorter holds a
// blank there, as typing beyond its end makes it.
uint8_t char_at(const char (&line)[day_line_length + 1], int16_t col) {
    for (int16_t k = 0; k <= col; ++k)
        if (line[k] == '\0') return ' ';
    return static_cast<uint8_t>(line[col]);
}

// A typed character that is the fixed character at `fixed` (the colon, the
// blank before am/pm, the "m", in either case).
bool types_fixed(uint8_t typed, uint8_t fixed) {
    const auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; };
    return lower(typed) == lower(fixed);
}

// The questions of a save that found a line changed here and elsewhere:
// the line is highlighted and named by its time on row 24.
class DaySheetQuestions : public ConflictChooser {
public:
    DaySheetQuestions(const CalDate& date, DaySheet& sheet) : date_(date), sheet_(sheet) {}

    std::optional<Keep> choose(int at) override {
        highlight(at);
        const std::optional<Keep> keep = ask_keep_which(about(at).c_str(), 24);
        draw_day_sheet(date_, sheet_);
        return keep;
    }

    void no_room(int at) override {
        highlight(at);
        set_attribute(colours.attr_highlight);
        show_message_and_wait(no_room_message, 24, 24, static_cast<int16_t>(std::strlen(no_room_message) + 2));
        draw_day_sheet(date_, sheet_);
    }

    void waiting() override { show_waiting_for_save(); }

private:
    void highlight(int at) {
        set_attribute(colours.attr_highlight);
        put_text(static_cast<int16_t>(at), 0, sheet_.lines[at]);
        set_attribute(colours.attr_normal);
    }
    std::string about(int at) const {
        std::string time = sheet_appointment(sheet_, at).time;
        const size_t start = time.find_first_not_of(' ');
        if (at >= first_appointment_line && start != std::string::npos)
            return time.substr(start, time.find_last_not_of(' ') + 1 - start);
        char text[16];
        std::snprintf(text, sizeof text, "Line %d", at);
        return text;
    }

    const CalDate& date_;
    DaySheet& sheet_;
};

// Saves the sheet, merged with what was saved elsewhere meanwhile, and, for
// today's sheet, programs the alarm.  The alarm follows the save so that it
// never points at an appointment that is not on disk.  Either failure is
// reported; not ok when the sheet was not saved (also when a question about
// changes made elsewhere was answered with Esc), so that the editor keeps it
// for another try.  A merged sheet is shown before the editor leaves.
SharedSave save_and_arm(const DataDir& dir, const CalDate& date, DaySheet& sheet, DaySheetBase& base) {
    std::tm now = console().local_time();
    DaySheetQuestions questions(date, sheet);
    SharedSave save = save_day_sheet_shared(dir, date, base, sheet, questions);
    if (save.result.path_too_long()) return save;
    if (!save.result) {
        if (!save.cancelled) report_write_failure(23, 24, 0);
        return save;
    }
    // The directory keeps its identity from its first save on, so that it
    // is the same calendar wherever it is moved (store/dir_identity.h).
    data_dir_identity(dir, IdentityUse::keep);
    if (save.merged) {
        draw_day_sheet(date, sheet);
        report_merged(23, 24, 0);
    }
    if (is_today(date, now) && !schedule_alarm(now, sheet)) show_message_and_wait("Unable to set the alarm", 23, 24, 0);
    return save;
}

// True when the user wants to leave and drop the edits.
bool confirm_exit() {
    set_attribute(colours.attr_highlight);
    put_text(24, 0, "File has not been saved. Exit? (y,n)");
    set_attribute(colours.attr_normal);
    for (;;) {
        KeyEvent key;
        read_key(key);
        if (is_char(key, 'y') || is_char(key, 'Y')) return true;
        if (is_char(key, 'n') || is_char(key, 'N')) return false;
    }
}

}  // namespace

FileResult day_sheet_editor(const DataDir& dir, const CalDate& date, std::optional<CalDate>* go_to,
                            bool* others_changed) {
    DaySheet sheet{};
    DaySheetBase base;  // the sheet as read, for the save to compare with the file
    int16_t row = first_row;
    int16_t col = 0;
    int16_t last_col = 0;  // the column the cursor last rested on: the direction of a skip
    bool modified = false;
    // The first of the fixed columns that the cursor stepped over after the
    // last typed character and that has not been typed since; -1 for none.
    // A time typed as it reads, " 7:15 pm", types the colon, the blank and
    // the "m" too: each is taken as the step the cursor already made, not
    // written into the column after it (" 7::1 5m").
    int16_t stepped_over = -1;

    const int16_t loaded = load_day_sheet(dir, date, sheet, true, &base);
    if (loaded == day_sheet_path_too_long) return FileStatus::path_too_long;
    if (loaded == 1) {
        put_text(23, 0, "MODEL.APT not found");
        put_text(24, 0, "Press Any Key");
        wait_key();
        return FileStatus::ok;
    }
    // The series, read once for the marks; F6 reads them again after a
    // change.  A file that cannot be read marks nothing here: the calendar
    // said why when it started.
    RepeatFile repeats = read_repeat_file(dir);
    draw_series_marks(repeats, date, sheet);
    set_cursor(row, col);

    auto redraw = [&] {
        draw_day_sheet(date, sheet);
        draw_series_marks(repeats, date, sheet);
        set_cursor(row, col);
    };

    for (;;) {
        KeyEvent key;
        read_key(key);
        bool handled = false;
        const int16_t step_pending = stepped_over;
        if (key.kind != KeyKind::none) stepped_over = -1;

        if (key.kind == KeyKind::extended) {
            switch (key.code) {
                case scan::up: --row; break;
                case scan::down: ++row; break;
                case scan::right: ++col; break;
                case scan::left: --col; break;
                case scan::f1:
                    show_day_help();
                    read_any_key();
                    redraw();
                    handled = true;
                    break;
                case scan::f2: {
                    // Going to another day leaves the sheet, so it asks
                    // first when anything was changed, as leaving does.
                    const std::optional<CalDate> day = ask_go_to_date();
                    redraw();
                    if (day && go_to != nullptr && !same_day(*day, date)) {
                        if (!modified || confirm_exit()) {
                            *go_to = *day;
                            return FileStatus::ok;
                        }
                        redraw();
                    }
                    handled = true;
                    break;
                }
                case scan::f3: {
                    const SharedSave save = save_and_arm(dir, date, sheet, base);
                    if (save.result.ok() || save.result.path_too_long()) return save.result;
                    // Not saved: the sheet stays open with its edits, still
                    // changed, for another F3 once there is room, a print,
                    // or the question on the way out.
                    redraw();
                    handled = true;
                    break;
                }
                case scan::f4: {
                    int16_t choice =
                        popup_menu(print_options_menu, colours.attr_popup, colours.attr_popup_highlight, 10, 10);
                    if (choice == print_with_graphics || choice == print_plain) {
                        FileResult printed = print_day_sheet(dir, choice, date, sheet);
                        if (printed.path_too_long()) return printed;
                    }
                    redraw();
                    handled = true;
                    break;
                }
                case scan::f6:
                    if (repeat_or_stop(dir, date, sheet, row, repeats, others_changed)) modified = true;
                    redraw();
                    handled = true;
                    break;
                case scan::f9:
                    show_info_screen();
                    redraw();
                    handled = true;
                    break;
                default: break;
            }
        }

        if (!handled) {
            if (is_char(key, ch::backspace)) {
                --col;
            } else if (is_char(key, ch::enter)) {
                ++row;
                col = 0;
            } else if (is_char(key, ch::esc) || is_extended(key, scan::pgup)) {
                if (!modified || confirm_exit()) return FileStatus::ok;
                redraw();
                handled = true;
            }
        }

        int16_t typed_at = -1;
        if (!handled && is_typing(key)) {
            if (step_pending >= 0 && types_fixed(key.code, char_at(sheet.lines[row], step_pending))) {
                // Taken as the step over it: nothing is written, the cursor
                // stays, and the next fixed column stepped over is due.
                if (step_pending + 1 < col) stepped_over = static_cast<int16_t>(step_pending + 1);
                handled = true;
            } else {
                modified = true;
                const char text[2] = {static_cast<char>(key.code), '\0'};
                put_text(row, col, text);
                store_char(sheet.lines[row], col, text[0]);
                draw_series_mark(repeats, date, sheet, row);
                typed_at = col;
                ++col;
            }
        }

        if (col > max_col) col = max_col;
        if (col < 0) col = 0;
        if (row > last_row) row = last_row;
        if (row < first_row) row = first_row;

        // Fixed columns are skipped in the direction of travel.
        while (col != last_col) {
            if (is_fixed_column(col)) {
                col = static_cast<int16_t>(col + (last_col < col ? 1 : -1));
            } else {
                last_col = col;
            }
        }
        if (typed_at >= 0 && col > typed_at + 1) stepped_over = static_cast<int16_t>(typed_at + 1);

        if (!handled && is_char(key, ch::backspace)) {
            modified = true;
            store_char(sheet.lines[row], col, ' ');
            put_text(row, col, " ");
            draw_series_mark(repeats, date, sheet, row);
        }

        if (key.kind != KeyKind::none && !handled) set_cursor(row, col);
    }
}

FileResult print_day_sheet(const DataDir& dir, int16_t mode, const CalDate& date, DaySheet& sheet) {
    char name[32];
    day_print_file_name(date, name);
    return report_print_file(write_day_print(dir, mode, date, sheet), name);
}

}  // namespace tulvo
