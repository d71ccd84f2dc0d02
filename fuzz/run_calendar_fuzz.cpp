// The whole program on MemoryConsole, from start-up, with garbage data files
// and a long key script, checked after every key against what the screen
// must always be:
//  - the cursor, and every write (its start and its whole text), inside the
//    80 x 25 screen, never run on past column 79 into the next row;
//  - in the month view: the grid's right border intact; exactly one cell
//    highlighted once the view has taken a key, and that cell highlighted
//    over its whole 11 x 4 block and nowhere beyond (a cell line of another
//    length than 11 would leave part of the block or spill into the next);
//  - in the day sheet: columns 78 and 79 blank (no line is longer than 78);
//  - the clock alarm only ever set to a real time of day in packed BCD.
// The grid and the sheet live inside the screens, so both are checked
// through what the screen shows; the highlight check needs the four colours
// to differ, which is when a user could tell them apart too.  Writes are
// seen through the linker (--wrap of put_text and Console::set_cursor, see
// CMakeLists.txt), which needs no hook in the program.
//
// Input: six bytes (flags, month, day, year, hour, minute), then the key
// script and the files CAL<m>.<yy>, app<mm>-<dd>.<yy>, MODEL.APT, spec.day
// and TULVO.CFG of the start month, separated by "@@\n".  Flag bit 0: a
// monochrome display; bits 1-5: whether each file exists.  A key byte is 0
// for an empty poll, 1-127 that character, 128-239 an extended key (a table
// of the keys the screens know, and some they do not), 240-255 a character
// of 128-255.
#include <cstring>
#include <iterator>
#include <string>

#include "app/run_calendar.h"
#include "calendar/month_grid.h"
#include "month/month_screen.h"
#include "screen/colours.h"
#include "screen/keyboard.h"
#include "store/day_sheet.h"
#include "store/month_file.h"
#include "support.h"
#include "term/memory_console.h"

using namespace tulvo;

// The checks are no part of what the fuzzer should explore.
#define CHECKER __attribute__((no_sanitize("coverage")))

namespace {

constexpr const char month_key_bar[] = "F1 HELP  F3 SAVE  F4 PRINT  F5 COLOR";
constexpr const char day_key_bar[] = "F1 HELP  F3 SAVE  F4 PRINT  F9 REG";
constexpr int border_col = 77;

constexpr uint8_t extended_keys[] = {
    scan::up,
    scan::down,
    scan::left,
    scan::right,
    scan::pgup,
    scan::pgdn,
    scan::shift_tab,
    scan::f1,
    scan::f3,
    scan::f4,
    scan::f5,
    scan::f9,
    scan::ctrl_left,
    scan::ctrl_right,
    0x47,
    0x4F,
    0x52,
    0x53,
    0x3C,
    0x40,
    0x44,
    0x85,
    0x8D,
    0x00,
    0xFF,
};

KeyEvent key_from_byte(uint8_t b) {
    if (b == 0) return KeyEvent{KeyKind::none, 0};
    if (b < 0x80) return KeyEvent{KeyKind::character, b};
    if (b < 0xF0) return KeyEvent{KeyKind::extended, extended_keys[(b - 0x80) % std::size(extended_keys)]};
    return KeyEvent{KeyKind::character, static_cast<uint8_t>(0x80 + (b & 0x0F) * 8)};
}

bool is_leaving_key(const KeyEvent& k) {
    // The keys that end the month view's key loop (F3, PgUp, Esc, Ctrl-Left,
    // Ctrl-Right) and the answer that lets it go with unsaved notes.
    return is_extended(k, scan::f3) || is_extended(k, scan::pgup) || is_char(k, ch::esc) ||
           is_extended(k, scan::ctrl_left) || is_extended(k, scan::ctrl_right) || is_char(k, 'y') || is_char(k, 'Y');
}

bool valid_bcd(uint8_t v, int max) { return (v & 0x0F) <= 9 && (v >> 4) * 10 + (v & 0x0F) <= max; }

class CheckingConsole : public MemoryConsole {
public:
    CHECKER KeyEvent read_key() override {
        check(true);
        const KeyEvent k = MemoryConsole::read_key();
        last_key_ = k;
        return k;
    }
    CHECKER KeyEvent wait_key() override {
        check(false);
        const KeyEvent k = MemoryConsole::wait_key();
        last_key_ = k;
        return k;
    }

    [[noreturn]] void fail(const std::string& what) const {
        fuzz::fail(what.c_str(), screen_text() + "\n" + attr_map() + "\ncursor " + std::to_string(cursor_row()) + "," +
                                     std::to_string(cursor_col()) + " poll " + std::to_string(polls));
    }

private:
    CHECKER bool month_view() const {
        return text(0, 16, sizeof month_key_bar - 1) == month_key_bar && cells_[1][border_col].ch == 0xBF;
    }
    CHECKER bool day_view() const { return text(0, 20, sizeof day_key_bar - 1) == day_key_bar; }

    CHECKER void check(bool key_poll) {
        if (cursor_row() < 0 || cursor_row() >= screen_rows || cursor_col() < 0 || cursor_col() >= screen_cols)
            fail("cursor off the screen");
        for (; alarms_checked_ < alarm_calls.size(); ++alarms_checked_) {
            const AlarmCall& a = alarm_calls[alarms_checked_];
            if (!a.cancel && (!valid_bcd(a.hours_bcd, 23) || !valid_bcd(a.minutes_bcd, 59) || a.seconds_bcd != 2))
                fail("alarm set to no time of day");
        }
        // An unchanged screen gives the same answers as at the last poll.
        if (changed_ || polls == 0) {
            in_month_ = month_view();
            popup_ = false;
            highlighted_ = in_month_ ? scan_month() : unknown;
            if (day_view()) check_day_sheet();
        }
        // Only the first poll of the month view's key loop comes before its
        // highlight: after a key that stayed in the loop it must show.  A
        // pop-up over the month takes the keys itself, and may open at the
        // first key, before the highlight.
        if (in_month_ && highlighted_ == none && was_month_key_poll_ && !is_leaving_key(last_key_) && !popup_)
            fail("no cell highlighted");
        was_month_key_poll_ = in_month_ && key_poll && !popup_;
    }

    static constexpr int unknown = -2;  // the colours do not tell the highlight apart
    static constexpr int none = -1;

    // The highlighted cell, none or unknown, and whether a pop-up shows;
    // fails on a broken grid.
    CHECKER int scan_month() {
        for (int row = 2; row < screen_rows; ++row)
            if (cells_[row][border_col].ch != ((row - 1) % 4 == 0 ? 0xB4 : 0xB3)) fail("month border broken");
        const ColourScheme& c = colours;
        const uint8_t attrs[4] = {c.attr_normal, c.attr_highlight, c.attr_popup, c.attr_popup_highlight};
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                if (attrs[i] == attrs[j]) return unknown;
        const auto lit = [&](int row, int col) CHECKER { return cells_[row][col].attr == c.attr_highlight; };
        const auto covered = [&](int row, int col) CHECKER {  // highlighted, or under a pop-up
            const uint8_t a = cells_[row][col].attr;
            return a == c.attr_highlight || a == c.attr_popup || a == c.attr_popup_highlight;
        };
        for (const auto& row : cells_)
            for (const Cell& cell : row)
                popup_ = popup_ || cell.attr == c.attr_popup || cell.attr == c.attr_popup_highlight;
        // Row 24 is where the questions and messages go, in any attribute.
        constexpr int last_grid_row = screen_rows - 2;
        int highlighted = none;
        for (int i = 0; i < grid_cells; ++i) {
            bool any = false;
            for (int r = cell_row(i); r < cell_row(i) + 4 && r <= last_grid_row; ++r)
                for (int k = 0; k < cell_width; ++k) any = any || lit(r, cell_col(i) + k);
            if (!any) continue;
            if (highlighted != none)
                fail("cells " + std::to_string(highlighted) + " and " + std::to_string(i) + " both highlighted");
            highlighted = i;
        }
        for (int r = 1; r <= last_grid_row; ++r)
            for (int col = border_col; col < screen_cols; ++col)
                if (lit(r, col)) fail("highlight beyond the grid");
        if (highlighted == none) return none;
        for (int r = cell_row(highlighted); r < cell_row(highlighted) + 4 && r <= last_grid_row; ++r)
            for (int k = 0; k < cell_width; ++k)
                if (!covered(r, cell_col(highlighted) + k))
                    fail("cell " + std::to_string(highlighted) + " highlighted only in part");
        return highlighted;
    }

    CHECKER void check_day_sheet() const {
        for (int row = 1; row < screen_rows; ++row)
            for (int col = day_line_length; col < screen_cols; ++col)
                if (cells_[row][col].ch != ' ') fail("a day sheet line longer than 78 characters");
    }

    KeyEvent last_key_{};
    bool was_month_key_poll_ = false;
    bool in_month_ = false;
    bool popup_ = false;
    int highlighted_ = unknown;
    size_t alarms_checked_ = 0;
};

CheckingConsole* checking = nullptr;
long wrapped_writes = 0;
long wrapped_cursor_moves = 0;

}  // namespace

// Every write of the screens passes here (the linker's --wrap).
extern "C" void __real__ZN5tulvo8put_textEssPKc(int16_t row, int16_t col, const char* text);
extern "C" CHECKER void __wrap__ZN5tulvo8put_textEssPKc(int16_t row, int16_t col, const char* text) {
    ++wrapped_writes;
    if (checking != nullptr) {
        const int r = row != -1 ? row : checking->cursor_row();
        const int c = col != -1 ? col : checking->cursor_col();
        const size_t length = std::strlen(text);
        if (r < 0 || r >= screen_rows || c < 0 || c >= screen_cols || c + length > screen_cols)
            checking->fail("a write off the screen or past its row: (" + std::to_string(r) + "," + std::to_string(c) +
                           ") \"" + text + "\"");
    }
    __real__ZN5tulvo8put_textEssPKc(row, col, text);
}

extern "C" void __real__ZN5tulvo7Console10set_cursorEii(Console* self, int row, int col);
extern "C" CHECKER void __wrap__ZN5tulvo7Console10set_cursorEii(Console* self, int row, int col) {
    ++wrapped_cursor_moves;
    if (checking != nullptr && (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols))
        checking->fail("cursor set off the screen: " + std::to_string(row) + "," + std::to_string(col));
    __real__ZN5tulvo7Console10set_cursorEii(self, row, col);
}

namespace {

// The one call into the program.
void run_program() {
    try {
        run_calendar(fuzz::data());
    } catch (const KeysExhausted&) {
    } catch (const ProgramExit&) {}
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::data_dir();
    // The write checks hang on the linker's --wrap, which a renamed function
    // would silently escape: a screen's drawing must pass through them.
    MemoryConsole probe;
    set_console(&probe);
    draw_cell(day_cell_template, 7, 1, 0);
    set_console(nullptr);
    if (wrapped_writes != 4 || wrapped_cursor_moves != 4)
        fuzz::fail("the write checks are not linked in: see --wrap in fuzz/CMakeLists.txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > 16384) return 0;
    fuzz::start_input();
    const uint8_t flags = data[0];
    const CalDate date = fuzz::date_from_bytes(data[1], data[2], data[3]);
    const auto parts = fuzz::split_parts(std::string_view(reinterpret_cast<const char*>(data + 6), size - 6), 6);

    char month_name[16];
    month_file_name(date, month_name);
    char day_name[32];
    appointment_file_name(date, day_name);
    const std::string names[5] = {month_name, day_name, day_template_name, "spec.day", colour_file_name};
    for (size_t i = 0; i < 5; ++i)
        if ((flags >> (i + 1) & 1) != 0 && i + 1 < parts.size()) fuzz::write_data(names[i], parts[i + 1]);

    CheckingConsole con;
    con.mode = (flags & 1) != 0 ? VideoMode::monochrome : VideoMode::colour;
    con.now = std::tm{};
    con.now.tm_year = date.tm_year;
    con.now.tm_mon = date.tm_mon;
    con.now.tm_mday = date.tm_mday;
    con.now.tm_wday = date.tm_wday;
    con.now.tm_yday = date.tm_yday;
    con.now.tm_hour = data[4] % 24;
    con.now.tm_min = data[5] % 60;
    for (char b : parts[0]) {
        const KeyEvent k = key_from_byte(static_cast<uint8_t>(b));
        con.push_key(k.kind, k.code);
    }
    set_console(&con);
    checking = &con;
    run_program();
    checking = nullptr;
    set_console(nullptr);
    return 0;
}
