#include "overview/year_overview.h"

#include <cstring>
#include <optional>

#include "popups/help_screens.h"
#include "screen/colours.h"
#include "screen/date_prompt.h"
#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "term/console.h"

namespace tulvo {

const char mini_month_template[mini_width + 1] = "\xB3                     \xB3";

namespace {

const char weekday_letters[mini_width + 1] = "   S  M  T  W  T  F  S ";

constexpr int centre_block = 4;
constexpr int last_block = overview_blocks - 1;

int16_t block_row(int k) { return static_cast<int16_t>((k / 3) * mini_lines + 1); }
int16_t block_col(int k) { return static_cast<int16_t>((k % 3) * mini_width); }

// "  %-14s %4d  ": the month name from column 2 and the year right-aligned to
// end in column 20.  A year that needs more than four characters takes its
// room from the blanks between name and year (the longest name leaves ten of
// them, and a 16-bit tm_year gives at most six characters), so the line is
// always 23 characters.
void format_title(char* line, const char* name, int year) {
    std::memset(line, ' ', mini_width);
    line[mini_width] = '\0';
    for (int i = 0; i < 14 && name[i] != '\0'; ++i) line[2 + i] = name[i];
    const bool negative = year < 0;
    int rest = negative ? -year : year;
    int col = 20;
    do {
        line[col--] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0 && col > 2);
    if (negative && col > 2) line[col] = '-';
}

// The day in field j (1-7) of a week line, or 0 for a blank field.
int field_day(const char* line, int j) {
    const char* field = line + 3 * j - 1;
    if (field[1] < '0' || field[1] > '9') return 0;
    return (field[0] >= '1' && field[0] <= '9' ? (field[0] - '0') * 10 : 0) + (field[1] - '0');
}

// The block in `attr`, its marked days in the other one of the pair.
void draw_block(const MiniMonth& block, uint8_t attr) {
    set_attribute(attr);
    for (int m = 0; m < mini_lines; ++m) put_text(static_cast<int16_t>(block.row + m), block.col, block.lines[m]);
    if (block.marks.bits == 0) return;
    set_attribute(attr == colours.attr_highlight ? colours.attr_normal : colours.attr_highlight);
    for (int i = 2; i < mini_lines; ++i) {
        for (int j = 1; j <= 7; ++j) {
            if (!block.marks.has(field_day(block.lines[i], j))) continue;
            const char field[3] = {block.lines[i][3 * j - 1], block.lines[i][3 * j], '\0'};
            put_text(static_cast<int16_t>(block.row + i), static_cast<int16_t>(block.col + 3 * j - 1), field);
        }
    }
    set_attribute(attr);
}

void copy_block(MiniMonth& to, const MiniMonth& from) {
    std::memcpy(to.lines, from.lines, sizeof to.lines);
    to.marks = from.marks;
}

void build_block(SheetIndex& sheets, const CalDate& date, int k, MiniMonth& block) {
    build_mini_month(date, block_row(k), block_col(k), block);
    block.marks = sheets.marks(date);
}

// The working month goes in the centre: four months before it, four after.
// The date ends on the last day of the working month, which block 4 shows.
void build_around(SheetIndex& sheets, OverviewGrid& grid, CalDate& date) {
    for (int i = 0; i < 4; ++i) prev_month(date);
    for (int k = 0; k < overview_blocks; ++k) {
        build_block(sheets, date, k, grid.blocks[k]);
        next_month(date);
    }
    for (int i = 0; i < 5; ++i) prev_month(date);
}

void redraw_whole(const OverviewGrid& grid, const char* label) {
    clear_screen();
    draw_overview(grid);
    put_text(0, 15, label);
}

// The highlight follows the current block one month at a time; a target
// beyond an edge scrolls the text of the blocks, builds the months that come
// into view and redraws the whole overview once.
void follow_highlight(SheetIndex& sheets, OverviewGrid& grid, CalDate& date, int& current, int& shown, bool& lit) {
    if (lit && current < shown) {
        for (int m = shown - 1; m >= current; --m) {
            prev_month(date);
            if (m < 0) {
                for (int n = last_block - 1; n >= 0; --n) copy_block(grid.blocks[n + 1], grid.blocks[n]);
                build_block(sheets, date, 0, grid.blocks[0]);
            }
        }
        if (current < 0) {
            draw_overview(grid);
            current = 0;
            lit = false;
        }
    } else if (lit && current > shown) {
        for (int m = shown + 1; m <= current; ++m) {
            next_month(date);
            if (m > last_block) {
                for (int n = 1; n <= last_block; ++n) copy_block(grid.blocks[n - 1], grid.blocks[n]);
                build_block(sheets, date, last_block, grid.blocks[last_block]);
            }
        }
        if (current > last_block) {
            draw_overview(grid);
            current = last_block;
            lit = false;
        }
    }
    if (lit) draw_block(grid.blocks[shown], colours.attr_normal);
    draw_block(grid.blocks[current], colours.attr_highlight);
    shown = current;
    lit = true;
}

}  // namespace

void build_mini_month(const CalDate& date, int16_t row, int16_t col, MiniMonth& block) {
    const int first = first_weekday(date);
    const int length = days_in_month(date.tm_year + 1900, date.tm_mon);
    for (int i = 2; i < mini_lines; ++i) {
        char* line = block.lines[i];
        std::memcpy(line, mini_month_template, sizeof mini_month_template);
        for (int j = 1; j <= 7; ++j) {
            const int d = (i - 2) * 7 + j - first;
            char* field = line + 3 * j - 1;
            if (d >= 1 && d <= length) {
                field[0] = d >= 10 ? static_cast<char>('0' + d / 10) : ' ';
                field[1] = static_cast<char>('0' + d % 10);
            } else {
                field[0] = ' ';
                field[1] = ' ';
            }
        }
    }
    format_title(block.lines[0], month_names[date.tm_mon], date.tm_year + 1900);
    std::memcpy(block.lines[1], weekday_letters, sizeof weekday_letters);
    block.row = row;
    block.col = col;
    block.marks = DayMarks{};
}

void draw_overview(const OverviewGrid& grid) {
    for (const MiniMonth& block : grid.blocks) draw_block(block, colours.attr_normal);
}

bool year_overview(const DataDir& dir, CalDate& date, bool* exact_day) {
    SheetIndex sheets(dir);
    OverviewGrid grid;
    clear_screen();
    set_attribute(colours.attr_normal);
    build_around(sheets, grid, date);
    const char* label = "Quarle Calendar";
    draw_overview(grid);
    put_text(0, 15, label);

    int current = centre_block;
    int shown = centre_block;
    bool lit = false;
    bool exact = false;  // the date's day was chosen (Home) and not moved from since
    for (;;) {
        // Drawn before the poll, so the centre block is highlighted before
        // the first key is acted on.
        if (!lit || current != shown) {
            if (current != shown) exact = false;
            follow_highlight(sheets, grid, date, current, shown, lit);
        }

        KeyEvent key;
        read_key(key);
        if (key.kind == KeyKind::extended) {
            switch (key.code) {
                case scan::up: current -= 3; break;
                case scan::down: current += 3; break;
                case scan::right: ++current; break;
                case scan::left:
                case scan::shift_tab: --current; break;
                case scan::pgdn:
                    if (exact_day != nullptr) *exact_day = exact;
                    return true;
                case scan::home: {
                    // Today's month in the centre, the date on today itself.
                    const CalDate today = cal_date_from_tm(console().local_time());
                    date = today;
                    build_around(sheets, grid, date);
                    date = today;
                    draw_overview(grid);
                    current = shown = centre_block;
                    lit = false;
                    exact = true;
                    break;
                }
                case scan::f2: {
                    const std::optional<CalDate> day = ask_go_to_date();
                    if (day) {
                        date = *day;
                        if (exact_day != nullptr) *exact_day = true;
                        return true;
                    }
                    redraw_whole(grid, label);
                    lit = false;
                    break;
                }
                case scan::f1: {
                    show_overview_help();
                    read_any_key();
                    label = "F1 HELP  F9 REG";
                    redraw_whole(grid, label);
                    lit = false;
                    break;
                }
                case scan::f9:
                    show_info_screen();
                    label = "F1 HELP  F9 REG";
                    redraw_whole(grid, label);
                    lit = false;
                    break;
                default: break;
            }
        } else if (key.kind == KeyKind::character) {
            switch (key.code) {
                case ch::tab: ++current; break;
                case ch::enter:
                    if (exact_day != nullptr) *exact_day = exact;
                    return true;
                case ch::esc: blank_screen(); return false;
                default: break;
            }
        }
    }
}

}  // namespace tulvo
