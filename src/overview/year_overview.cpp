#include "overview/year_overview.h"

#include <cstring>

#include "popups/help_screens.h"
#include "screen/colours.h"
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

void draw_block(const MiniMonth& block, uint8_t attr) {
    set_attribute(attr);
    for (int m = 0; m < mini_lines; ++m) put_text(static_cast<int16_t>(block.row + m), block.col, block.lines[m]);
}

void redraw_after_popup(const OverviewGrid& grid) {
    clear_screen();
    draw_overview(grid);
    put_text(0, 15, "F1 HELP  F9 REG");
}

// The highlight follows the current block one month at a time; a target
// beyond an edge scrolls the text of the blocks, builds the months that come
// into view and redraws the whole overview once.
void follow_highlight(OverviewGrid& grid, CalDate& date, int& current, int& shown, bool& lit) {
    if (lit && current < shown) {
        for (int m = shown - 1; m >= current; --m) {
            prev_month(date);
            if (m < 0) {
                for (int n = last_block - 1; n >= 0; --n)
                    std::memcpy(grid.blocks[n + 1].lines, grid.blocks[n].lines, sizeof grid.blocks[n].lines);
                build_mini_month(date, block_row(0), block_col(0), grid.blocks[0]);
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
                for (int n = 1; n <= last_block; ++n)
                    std::memcpy(grid.blocks[n - 1].lines, grid.blocks[n].lines, sizeof grid.blocks[n].lines);
                build_mini_month(date, block_row(last_block), block_col(last_block), grid.blocks[last_block]);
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
}

void draw_overview(const OverviewGrid& grid) {
    set_attribute(colours.attr_normal);
    for (const MiniMonth& block : grid.blocks)
        for (int m = 0; m < mini_lines; ++m) put_text(static_cast<int16_t>(block.row + m), block.col, block.lines[m]);
}

bool year_overview(CalDate& date) {
    OverviewGrid grid;
    clear_screen();
    set_attribute(colours.attr_normal);
    // The working month goes in the centre: four months before it, four after.
    for (int i = 0; i < 4; ++i) prev_month(date);
    for (int k = 0; k < overview_blocks; ++k) {
        build_mini_month(date, block_row(k), block_col(k), grid.blocks[k]);
        next_month(date);
    }
    draw_overview(grid);
    put_text(0, 15, "Quarle Calendar");
    // Back to the last day of the working month, which block 4 shows.
    for (int i = 0; i < 5; ++i) prev_month(date);

    int current = centre_block;
    int shown = centre_block;
    bool lit = false;
    for (;;) {
        // Drawn before the poll, so the centre block is highlighted before
        // the first key is acted on.
        if (!lit || current != shown) follow_highlight(grid, date, current, shown, lit);

        KeyEvent key;
        read_key(key);
        if (key.kind == KeyKind::extended) {
            switch (key.code) {
                case scan::up: current -= 3; break;
                case scan::down: current += 3; break;
                case scan::right: ++current; break;
                case scan::left:
                case scan::shift_tab: --current; break;
                case scan::pgdn: return true;
                case scan::f1: {
                    show_overview_help();
                    read_any_key();
                    redraw_after_popup(grid);
                    lit = false;
                    break;
                }
                case scan::f9:
                    show_info_screen();
                    redraw_after_popup(grid);
                    lit = false;
                    break;
                default: break;
            }
        } else if (key.kind == KeyKind::character) {
            switch (key.code) {
                case ch::tab: ++current; break;
                case ch::enter: return true;
                case ch::esc: blank_screen(); return false;
                default: break;
            }
        }
    }
}

}  // namespace tulvo
