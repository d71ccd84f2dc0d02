#include "month/month_editor.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "month/month_screen.h"
#include "screen/colours.h"
#include "screen/keyboard.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

using namespace testing::keys;

constexpr const char* question = "Calendar has not been saved. Exit? (y,n)";
constexpr int cell_of_14th = 17;  // February 1990 begins on a Thursday

// Kind and code together, for comparisons that print both.
std::pair<int, int> key_of(const KeyEvent& k) { return {static_cast<int>(k.kind), k.code}; }

class MonthEditorTest : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        use_colours();
        date = testing::cal_date(14, 1, 90, 3);  // Wednesday 14 February 1990
        build_month_grid(date, grid);
    }

    // Draws the month as the outer loop does and runs the editor: true when
    // it returned, false when the key script ran out first.
    bool run(bool modified = false) {
        draw_month(date, grid);
        try {
            month_editor(dir, date, grid, key, modified);
            return true;
        } catch (const KeysExhausted&) {
            return false;
        }
    }

    // One letter a cell: H all in attr_highlight, N all in attr_normal, ? mixed.
    std::string cell_attrs() const {
        std::string out;
        for (int i = 0; i < grid_cells; ++i) {
            bool all_high = true, all_norm = true;
            for (int m = 0; m < 4; ++m)
                for (int c = 0; c < cell_width; ++c) {
                    const uint8_t a = con.attr_at(cell_row(i) + m, cell_col(i) + c);
                    all_high = all_high && a == colours.attr_highlight;
                    all_norm = all_norm && a == colours.attr_normal;
                }
            out.push_back(all_high ? 'H' : all_norm ? 'N' : '?');
        }
        return out;
    }
    static std::string only_highlighted(int cell) {
        std::string out(grid_cells, 'N');
        out[cell] = 'H';
        return out;
    }

    std::string note(int cell, int line) const { return std::string(grid.cells[cell].lines[line] + 1, 10); }
    void set_note(int cell, int line, const char* text) {
        std::memcpy(grid.cells[cell].lines[line] + 1, text, std::strlen(text));
    }

    void expect_cursor(int cell, int pos) const {
        EXPECT_EQ(con.cursor_row(), cell_row(cell) + pos / 10 + 1) << "edit position " << pos;
        EXPECT_EQ(con.cursor_col(), cell_col(cell) + pos % 10 + 1) << "edit position " << pos;
    }

    // Every cell shows its grid lines: the month is on screen, not some other screen.
    void expect_month_on_screen() const {
        EXPECT_EQ(con.text(0, 0, 13), "FEBRUARY 1990");
        for (int i = 0; i < grid_cells; ++i)
            for (int m = 0; m < 4; ++m)
                EXPECT_EQ(con.text(cell_row(i) + m, cell_col(i), cell_width), grid.cells[i].lines[m])
                    << "cell " << i << " line " << m;
    }

    CalDate date;
    MonthGrid grid;
    KeyEvent key;
};

TEST_F(MonthEditorTest, EntryHighlightsTheCellOfTheDayWithTheCursorOnItsFirstNote) {
    push({idle});
    EXPECT_FALSE(run());
    EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th));
    EXPECT_EQ(con.cursor_row(), 10);
    EXPECT_EQ(con.cursor_col(), 34);
    expect_month_on_screen();
}

TEST_F(MonthEditorTest, EntryOnADayNoCellCarriesStartsOnCellZero) {
    date.tm_mday = 30;
    push({idle});
    EXPECT_FALSE(run());
    EXPECT_EQ(cell_attrs(), only_highlighted(0));
    expect_cursor(0, 0);
}

TEST_F(MonthEditorTest, TabAndShiftTabVisitAllCellsInARing) {
    struct Case {
        int tabs, shift_tabs, cell;
    } cases[] = {{1, 0, 18}, {24, 0, 41}, {25, 0, 0}, {0, 1, 16}, {0, 17, 0}, {0, 18, 41}, {3, 3, cell_of_14th}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tabs << " tabs, " << c.shift_tabs << " shift-tabs");
        build_month_grid(date, grid);
        push({idle});
        push(right, 3);  // the new cell starts at its first position again
        push(tab, c.tabs);
        push(shift_tab, c.shift_tabs);
        EXPECT_FALSE(run());
        EXPECT_EQ(cell_attrs(), only_highlighted(c.cell));
        expect_cursor(c.cell, 0);
        expect_month_on_screen();
    }
}

// A character more than the thirty has no room: it rings the bell and the
// last one stays (typing does not replace it).  Put at the last position
// again by a move, a character overwrites it as anywhere else.
TEST_F(MonthEditorTest, TypingFillsTheThreeLinesAndACharacterMoreRingsTheBell) {
    con.push_text("abcdefghijklmnopqrstuvwxyzABCDZ");
    EXPECT_FALSE(run());
    EXPECT_EQ(note(cell_of_14th, 1), "abcdefghij");
    EXPECT_EQ(note(cell_of_14th, 2), "klmnopqrst");
    EXPECT_EQ(note(cell_of_14th, 3), "uvwxyzABCD");
    EXPECT_EQ(con.text(10, 34, 10), "abcdefghij");
    EXPECT_EQ(con.text(11, 34, 10), "klmnopqrst");
    EXPECT_EQ(con.text(12, 34, 10), "uvwxyzABCD");
    EXPECT_EQ(con.bells, 1);
    EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th));
    expect_cursor(cell_of_14th, 29);

    struct Case {
        const char* name;
        std::vector<KeyEvent> after_thirty;
        const char* line3;
        int bells;
    } cases[] = {
        {"two more", {chr('Y'), chr('Z')}, "uvwxyzABCD", 2},
        {"Left, Right, then one", {left, right, chr('Y')}, "uvwxyzABCY", 0},
        {"Left, Right, then two", {left, right, chr('Y'), chr('Z')}, "uvwxyzABCY", 1},
        {"Right, then one", {right, chr('Y')}, "uvwxyzABCY", 0},
        {"Backspace, then two", {backspace, chr('Y'), chr('Z')}, "uvwxyzABYZ", 0},
        {"Backspace, then three", {backspace, chr('Y'), chr('Z'), chr('!')}, "uvwxyzABYZ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_month_grid(date, grid);
        con.bells = 0;
        con.push_text("abcdefghijklmnopqrstuvwxyzABCD");
        push(c.after_thirty);
        EXPECT_FALSE(run());
        EXPECT_EQ(note(cell_of_14th, 3), c.line3);
        EXPECT_EQ(con.text(12, 34, 10), c.line3);
        EXPECT_EQ(con.bells, c.bells);
    }
}

// Moving never counts as a change: Esc afterwards leaves at once.
TEST_F(MonthEditorTest, EnterAndArrowsMoveWithinTheCellOnly) {
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        int pos;
    } cases[] = {
        {"Enter on line 1", {enter}, 10},
        {"Enter on line 1, column 4", {right, right, right, enter}, 10},
        {"Enter on line 2", {enter, enter}, 20},
        {"Enter on line 3", {enter, enter, enter}, 29},
        {"Up on line 1", {right, right, up}, 0},
        {"Down on line 3", {down, down, down}, 29},
        {"Down, Right, Up", {down, right, right, up}, 2},
        {"Left at position 0", {left}, 0},
        {"Right at position 29", {enter, enter, enter, right}, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        push({idle});
        push(c.keys);
        push({esc});
        EXPECT_TRUE(run());
        EXPECT_EQ(key_of(key), key_of(esc));
        expect_cursor(cell_of_14th, c.pos);
    }
}

TEST_F(MonthEditorTest, BackspaceAtTheStartOfALineErasesTheEndOfThePreviousOne) {
    con.push_text("abcdefghij");  // the cursor is now on line 2, column 1
    push({backspace});
    EXPECT_FALSE(run());
    EXPECT_EQ(note(cell_of_14th, 1), "abcdefghi ");
    EXPECT_EQ(con.text(10, 43, 1), " ");
    EXPECT_EQ(con.attr_at(10, 43), colours.attr_highlight);
    expect_cursor(cell_of_14th, 9);
}

TEST_F(MonthEditorTest, BackspaceAtPositionZeroChangesNothing) {
    // Also as the very first key, before the entry cell is highlighted.
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        bool returned;
        const char* note;
    } cases[] = {
        {"first key", {backspace, esc}, true, "x         "},
        {"after a pause", {idle, backspace, esc}, true, "x         "},
        {"after a move back", {idle, right, left, backspace, esc}, true, "x         "},
        {"at position 1", {idle, right, backspace, esc}, false, "          "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_month_grid(date, grid);
        set_note(cell_of_14th, 1, "x");
        push(c.keys);
        EXPECT_EQ(run(), c.returned);
        EXPECT_EQ(note(cell_of_14th, 1), c.note);
        EXPECT_EQ(con.text(10, 34, 1), c.note[0] == 'x' ? "x" : " ");
    }
}

TEST_F(MonthEditorTest, QuestionWaitsForYesOrNoAndIgnoresOtherKeys) {
    push({chr('a'), esc, chr('x'), f1, down, idle});
    EXPECT_FALSE(run());
    EXPECT_EQ(con.text(24, 0, 40), question);
    for (int col = 0; col < 40; ++col) EXPECT_EQ(con.attr_at(24, col), colours.attr_highlight);
    EXPECT_EQ(con.text(0, 0, 13), "FEBRUARY 1990");  // no help screen
    EXPECT_EQ(note(cell_of_14th, 1), "a         ");
}

TEST_F(MonthEditorTest, AnswerNoRedrawsTheMonthAndKeepsTheNote) {
    for (const KeyEvent& leave : {esc, pgup, ctrl_left, ctrl_right}) {
        SCOPED_TRACE(::testing::Message() << "leaving key " << static_cast<int>(leave.kind) << "," << int(leave.code));
        build_month_grid(date, grid);
        push({chr('a'), leave, chr('N')});
        EXPECT_FALSE(run());
        EXPECT_EQ(note(cell_of_14th, 1), "a         ");  // the answer is not typed
        expect_month_on_screen();                        // the question is gone
        EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th));
        expect_cursor(cell_of_14th, 1);
    }
}

TEST_F(MonthEditorTest, LeavingKeysReturnAndAskOnlyAfterAChange) {
    const KeyEvent a = chr('a');
    const KeyEvent yes = chr('y');
    const KeyEvent big_yes = chr('Y');
    const KeyEvent n = chr('n');
    struct Case {
        const char* name;
        bool start_modified;
        std::vector<KeyEvent> keys;
        KeyEvent left;
    } cases[] = {
        {"Esc", false, {esc}, esc},
        {"Ctrl-Left", false, {ctrl_left}, ctrl_left},
        {"Ctrl-Right", false, {ctrl_right}, ctrl_right},
        {"PgUp", false, {pgup}, pgup},
        {"F3 after a change, no question", false, {a, f3}, f3},
        {"Esc after a change, Y", false, {a, esc, big_yes}, esc},
        {"Ctrl-Left after a change, y", false, {a, ctrl_left, yes}, ctrl_left},
        {"Ctrl-Right after a change, y", false, {a, ctrl_right, yes}, ctrl_right},
        {"PgUp after a change, y", false, {a, pgup, yes}, pgup},
        {"PgUp after a change, n, then Esc, y", false, {a, pgup, n, esc, yes}, esc},
        {"Esc on a grid not yet saved, y", true, {esc, yes}, esc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_month_grid(date, grid);
        push(c.keys);
        push({chr('z')});  // must stay unread
        EXPECT_TRUE(run(c.start_modified));
        EXPECT_EQ(key_of(key), key_of(c.left));
        EXPECT_EQ(con.keys_left(), 1u);
        con.read_key();
    }
}

TEST_F(MonthEditorTest, PgDnOutsideTheMonthDoesNothing) {
    push(shift_tab, cell_of_14th);  // cell 0 holds no day of February 1990
    push({pgdn});
    EXPECT_FALSE(run());
    EXPECT_EQ(date.tm_mday, 14);
    EXPECT_EQ(date.tm_wday, 3);
    EXPECT_EQ(cell_attrs(), only_highlighted(0));
    expect_month_on_screen();
}

TEST_F(MonthEditorTest, PgDnOpensTheDaySheetOfTheHighlightedDay) {
    push(tab, 6);  // the 20th, a Tuesday
    push({pgdn});
    EXPECT_FALSE(run());
    EXPECT_EQ(date.tm_mday, 20);
    EXPECT_EQ(date.tm_wday, 2);
    EXPECT_EQ(date.tm_mon, 1);
    EXPECT_EQ(date.tm_year, 90);
}

// A damaged month file can hold a number in the wrong column or one the month
// lacks; the date must stay a real day with its true weekday, since every
// later month is laid out from it.
TEST_F(MonthEditorTest, PgDnOnADamagedCellKeepsTheDateTrue) {
    write_data("MODEL.APT", testing::read_file(std::string(TULVO_SOURCE_DIR) + "/data/MODEL.APT"));
    struct Case {
        const char* number;
        int mday, wday;
        const char* header;
    } cases[] = {
        {" 9", 9, 5, "FRIDAY  2- 9-90"},  // in the Sunday column, but 9 February 1990 is a Friday
        {"28", 28, 3, "WEDNESDAY  2-28-90"},
        {"29", 14, 3, nullptr},  // 1990 is no leap year
        {"45", 14, 3, nullptr},
        {" 0", 14, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        date = testing::cal_date(14, 1, 90, 3);
        build_month_grid(date, grid);
        std::memcpy(grid.cells[0].lines[0], c.number, 2);
        push(shift_tab, cell_of_14th);
        push({pgdn});
        EXPECT_FALSE(run());
        EXPECT_EQ(date.tm_mday, c.mday);
        EXPECT_EQ(date.tm_wday, c.wday);
        if (c.header != nullptr) {
            EXPECT_EQ(con.text(0, 0, static_cast<int>(std::strlen(c.header))), c.header);
        } else {
            expect_month_on_screen();
        }
    }
}

TEST_F(MonthEditorTest, TheKeyThatEndsTheHelpDoesNothingElse) {
    struct Case {
        const char* name;
        KeyEvent key;
    } cases[] = {
        {"a", chr('a')}, {"Backspace", backspace}, {"Esc", esc}, {"F3", f3}, {"PgDn", pgdn}, {"Tab", tab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_month_grid(date, grid);
        set_note(cell_of_14th, 1, "abc");
        push({idle, right, right, right, f1, idle, idle, c.key, esc});
        EXPECT_TRUE(run());
        EXPECT_EQ(key_of(key), key_of(esc));  // not F3, and no question: nothing was typed or erased
        EXPECT_EQ(con.keys_left(), 0u);
        EXPECT_EQ(note(cell_of_14th, 1), "abc       ");
        EXPECT_EQ(date.tm_mday, 14);
        expect_month_on_screen();
        EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th));
        expect_cursor(cell_of_14th, 3);  // the position survives the help
    }
}

// Characters 32-254 are typed, code page 437 beyond ASCII too; a character never acts as the extended
// key with its code, nor an extended key as the character.
TEST_F(MonthEditorTest, OnlyPrintableCharactersAreTyped) {
    struct Case {
        const char* name;
        KeyEvent key;
        bool typed;
    } cases[] = {
        {"space", chr(32), true},
        {"127", chr(127), true},
        {"I, not PgUp", chr(0x49), true},
        {"t, not Ctrl-Right", chr(0x74), true},
        {"s, not Ctrl-Left", chr(0x73), true},
        {"=, not F3", chr(0x3D), true},
        {"C cedilla", chr(128), true},
        {"u diaeresis", chr(0x81), true},
        {"box line", chr(0xB3), true},
        {"254", chr(254), true},
        {"255, a blank", chr(255), false},
        {"31", chr(31), false},
        {"extended 27, not Esc", ext(27), false},
        {"extended 9, not Tab", ext(9), false},
        {"extended 13, not Enter", ext(13), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_month_grid(date, grid);
        set_note(cell_of_14th, 1, "_");
        push({c.key, esc});
        // A typed character makes Esc ask; anything else leaves at once.
        EXPECT_EQ(run(), !c.typed);
        EXPECT_EQ(static_cast<uint8_t>(note(cell_of_14th, 1)[0]), c.typed ? c.key.code : '_');
        if (c.typed) {
            EXPECT_EQ(con.text(24, 0, 40), question);
        } else {
            EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th));
            expect_cursor(cell_of_14th, 0);
        }
    }
}

// The screens opened from the month view take over the screen and read their
// own keys; afterwards the month is drawn again on the same cell and position.
TEST_F(MonthEditorTest, PrintOptionsWriteTheChosenFileAndTheMonthIsRedrawn) {
    const KeyEvent any = chr('k');
    struct Case {
        const char* name;
        std::vector<KeyEvent> menu_keys;
        bool written;
        bool box;
    } cases[] = {
        {"Esc in the menu", {esc}, false, false},
        {"with graphics characters", {enter, any}, true, true},
        {"no graphics characters", {down, enter, any}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(data_path("CAL2-90.prn"));
        build_month_grid(date, grid);
        set_note(cell_of_14th, 2, "Memo");  // on the grid only, not saved
        push({idle, right, right, f4});
        push(c.menu_keys);
        push({idle, esc});
        EXPECT_TRUE(run());
        EXPECT_EQ(key_of(key), key_of(esc));
        EXPECT_EQ(con.keys_left(), 0u);
        ASSERT_EQ(data_exists("CAL2-90.prn"), c.written);
        expect_month_on_screen();
        EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th));
        expect_cursor(cell_of_14th, 2);
        if (!c.written) continue;
        const std::string file = read_data("CAL2-90.prn");
        EXPECT_NE(file.find("Memo"), std::string::npos);
        EXPECT_EQ(file.find('\xB3') != std::string::npos, c.box);
    }
}

TEST_F(MonthEditorTest, InformationScreenTakesItsOwnKeysThenTheMonthIsRedrawn) {
    push({idle, right, f9, chr('a'), chr('b'), idle});
    EXPECT_FALSE(run());
    EXPECT_EQ(note(cell_of_14th, 1), "          ");
    expect_month_on_screen();
    EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th));
    expect_cursor(cell_of_14th, 1);
}

TEST_F(MonthEditorTest, ColourMenuChangesShowInTheRedrawnMonth) {
    // Normal Text, foreground one step on (white wraps to black), then leave.
    push({idle, f5, enter, right, enter, esc, idle});
    EXPECT_FALSE(run());
    ASSERT_EQ(colours.attr_normal, 0x10);
    expect_month_on_screen();
    EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th));
    EXPECT_EQ(con.attr_at(0, 0), 0x10);
}

TEST_F(MonthEditorTest, DaySheetTakesItsOwnKeysThenTheMonthIsRedrawn) {
    // Without a day file or template the day sheet says so and waits for a key.
    push({idle});
    push(tab, 6);
    push({pgdn, chr('x'), idle});
    EXPECT_FALSE(run());
    EXPECT_EQ(date.tm_mday, 20);
    EXPECT_EQ(note(23, 1), "          ");
    expect_month_on_screen();
    EXPECT_EQ(cell_attrs(), only_highlighted(23));
    expect_cursor(23, 0);
}

// F2 and Home: the editor and the outer loop hand each other a MonthView.
class MonthEditorGoTo : public MonthEditorTest {
protected:
    bool run_view(bool modified = false) {
        draw_month(date, grid, view.marks);
        try {
            month_editor(dir, date, grid, key, modified, &view);
            return true;
        } catch (const KeysExhausted&) {
            return false;
        }
    }
    void type(const char* text) { con.push_text(text); }
    static void expect_day(const CalDate& got, const CalDate& want) {
        EXPECT_EQ(got.tm_year, want.tm_year);
        EXPECT_EQ(got.tm_mon, want.tm_mon);
        EXPECT_EQ(got.tm_mday, want.tm_mday);
        EXPECT_EQ(got.tm_wday, want.tm_wday);
    }
    MonthView view;
};

constexpr int cell_of_20th = 23;
constexpr const char* go_to_prompt_text = "Go to (YYYY-MM-DD, Enter: today)";

TEST_F(MonthEditorGoTo, F2AsksForADateOnTheMessageRow) {
    push({idle, f2});
    type("2031");
    EXPECT_FALSE(run_view());
    EXPECT_EQ(con.text(24, 0, 43), std::string(go_to_prompt_text) + " 2031      ");
    for (int col = 0; col < 43; ++col) EXPECT_EQ(con.attr_at(24, col), colours.attr_highlight) << col;
    EXPECT_EQ(con.cursor_row(), 24);
    EXPECT_EQ(con.cursor_col(), 37);
}

// A day of another month leaves the editor with F2 and the day for the loop
// to open; a day of this month is highlighted at once.
TEST_F(MonthEditorGoTo, F2GoesToTheDayTyped) {
    struct Case {
        const char* name;
        const char* typed;
        bool leaves;
        CalDate day;  // left in view.go_to, or highlighted
    } cases[] = {
        {"another month", "2031-02-28", true, testing::day_of(2031, 1, 28)},
        {"Enter: today", "", true, testing::day_of(1990, 5, 15)},
        {"Backspace mends the text", "2031-02-29\b8", true, testing::day_of(2031, 1, 28)},
        {"this month", "1990-02-20", false, testing::day_of(1990, 1, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_month_grid(date, grid);
        view = MonthView{};
        push({idle, f2});
        type(c.typed);
        push({enter});
        EXPECT_EQ(run_view(), c.leaves);
        if (c.leaves) {
            EXPECT_EQ(key_of(key), key_of(f2));
            expect_day(view.go_to, c.day);
        } else {
            expect_month_on_screen();
            EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_20th));
            expect_cursor(cell_of_20th, 0);
        }
        EXPECT_EQ(date.tm_mday, 14) << "the working date is the loop's to change";
        EXPECT_EQ(date.tm_mon, 1);
    }
}

TEST_F(MonthEditorGoTo, EnterForTodayInThisMonthHighlightsToday) {
    con.now.tm_mon = 1, con.now.tm_mday = 20, con.now.tm_wday = 2;  // Tuesday 20 February 1990
    push({idle, f2, enter, idle});
    EXPECT_FALSE(run_view());
    EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_20th));
}

// A text that is no day says so until a key, and changes nothing; Esc at the
// prompt changes nothing either.
TEST_F(MonthEditorGoTo, ABadDateIsRefusedAndChangesNothing) {
    struct Case {
        const char* typed;
        const char* message;  // null: Esc
    } cases[] = {
        {"2031-02-30", "No such day: 2031-02-30  Press any key"},
        {"x", "Not a date (YYYY-MM-DD): x  Press any key"},
        {"2031-2-28", "Not a date (YYYY-MM-DD): 2031-2-28  Press any key"},
        {"1899-12-31", "The calendar holds the years 1900 to 9999: 1899-12-31  Press any key"},
        {"2031-02-2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        build_month_grid(date, grid);
        set_note(cell_of_14th, 1, "kept");
        push({idle, right, f2});
        type(c.typed);
        push({c.message != nullptr ? enter : esc});
        if (c.message != nullptr) {
            EXPECT_FALSE(run_view());
            const std::string message = c.message;
            EXPECT_EQ(con.text(24, 0, static_cast<int>(message.size()) + 1), message + " ");
            EXPECT_EQ(con.attr_at(24, 0), colours.attr_highlight);
            push({idle, right, f2});
            type(c.typed);
            push({enter, chr('z')});  // the key that ends the message, and no more
        }
        EXPECT_FALSE(run_view());
        expect_month_on_screen();
        EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th));
        expect_cursor(cell_of_14th, 1);
        EXPECT_EQ(note(cell_of_14th, 1), "kept      ");
        EXPECT_EQ(date.tm_mday, 14);
        EXPECT_EQ(date.tm_mon, 1);
        EXPECT_EQ(date.tm_year, 90);
    }
}

// Leaving for another month asks about unsaved notes, as every leaving key
// does; a day of this month loses nothing and asks nothing.
TEST_F(MonthEditorGoTo, UnsavedNotesAreAskedAboutBeforeAnotherMonth) {
    const auto f2_then = [](const char* text) {
        std::vector<KeyEvent> keys{f2};
        for (const char* p = text; *p != '\0'; ++p) keys.push_back(chr(static_cast<uint8_t>(*p)));
        keys.push_back(enter);
        return keys;
    };
    const struct Case {
        const char* name;
        std::vector<KeyEvent> go;
        std::vector<KeyEvent> answer;
        bool leaves;
        bool asked;
    } cases[] = {
        {"F2, n", f2_then("2031-02-28"), {chr('x'), chr('n')}, false, true},
        {"F2, y", f2_then("2031-02-28"), {chr('y')}, true, true},
        {"Home, N", {home}, {chr('N')}, false, true},
        {"Home, Y", {home}, {chr('Y')}, true, true},
        {"F2 to this month", f2_then("1990-02-20"), {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_month_grid(date, grid);
        view = MonthView{};
        push({chr('a')});
        push(c.go);
        if (c.asked) {
            EXPECT_FALSE(run_view());
            EXPECT_EQ(con.text(24, 0, 40), question);
            push({chr('a')});
            push(c.go);
        }
        push(c.answer);
        EXPECT_EQ(run_view(), c.leaves);
        if (c.leaves) {
            EXPECT_EQ(key_of(key), key_of(c.go.front()));
            EXPECT_EQ(view.go_to.tm_year, c.go.front().code == scan::home ? 90 : 131);
        } else {
            expect_month_on_screen();
            EXPECT_EQ(note(cell_of_14th, 1), "a         ");
        }
    }
}

TEST_F(MonthEditorGoTo, HomeGoesToToday) {
    // Today in another month: the editor leaves with Home and today's date.
    push({idle, tab, home, chr('z')});
    EXPECT_TRUE(run_view());
    EXPECT_EQ(key_of(key), key_of(home));
    expect_day(view.go_to, testing::day_of(1990, 5, 15));
    EXPECT_EQ(con.keys_left(), 1u);
    con.read_key();

    // Today in this month: its cell is highlighted.
    con.now.tm_mon = 1, con.now.tm_mday = 20, con.now.tm_wday = 2;
    push({idle, shift_tab, shift_tab, home, idle});
    EXPECT_FALSE(run_view());
    EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_20th));
    expect_cursor(cell_of_20th, 0);
}

// F3 starts the editor again on the cell it left, so that the next
// Shift-Tab lands where the user expects; without a cell, on the date's day.
TEST_F(MonthEditorGoTo, TheCellLeftIsTheCellToStartOn) {
    push({idle, tab, tab, f3});
    EXPECT_TRUE(run_view());
    EXPECT_EQ(view.cell, cell_of_14th + 2);

    push({idle, shift_tab});
    EXPECT_FALSE(run_view());
    EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th + 1));

    view.cell = -1;
    push({idle});
    EXPECT_FALSE(run_view());
    EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th));
}

// The marks move with nothing: the highlight changes only the attribute
// they stand in.
TEST_F(MonthEditorGoTo, MarksStayOnTheirDaysAsTheHighlightMoves) {
    view.marks.set(14);
    view.marks.set(15);
    push({idle, tab});
    EXPECT_FALSE(run_view());
    EXPECT_EQ(con.cell(cell_row(cell_of_14th), cell_col(cell_of_14th) + 2),
              (Cell{static_cast<uint8_t>(appointment_mark), colours.attr_normal}));
    EXPECT_EQ(con.cell(cell_row(cell_of_14th + 1), cell_col(cell_of_14th + 1) + 2),
              (Cell{static_cast<uint8_t>(appointment_mark), colours.attr_highlight}));
    EXPECT_EQ(con.cell(cell_row(cell_of_14th + 2), cell_col(cell_of_14th + 2) + 2).ch, 0xC4);
    EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_14th + 1));
}

class MonthEditorSheets : public MonthEditorGoTo {
protected:
    void SetUp() override {
        MonthEditorGoTo::SetUp();
        write_data("MODEL.APT", testing::read_file(std::string(TULVO_SOURCE_DIR) + "/data/MODEL.APT"));
    }
    // On the open sheet: the text of the first appointment line, then F3.
    void write_first_line(const char* text) {
        push(right, 11);
        con.push_text(text);
        push({f3});
    }
    uint8_t rule_after_number(int cell) const { return con.cell(cell_row(cell), cell_col(cell) + 2).ch; }
};

// A sheet saved with an appointment marks its day as soon as the month is
// back; one saved without any loses the mark.
TEST_F(MonthEditorSheets, TheMonthShowsWhatTheSheetSaved) {
    push({idle, pgdn});
    write_first_line("Dentist");
    push({idle});
    EXPECT_FALSE(run_view());
    EXPECT_EQ(rule_after_number(cell_of_14th), static_cast<uint8_t>(appointment_mark));
    EXPECT_EQ(con.attr_at(cell_row(cell_of_14th), cell_col(cell_of_14th) + 2), colours.attr_highlight);
    EXPECT_TRUE(view.marks.has(14));

    push({idle, pgdn});
    write_first_line("       ");
    push({idle});
    EXPECT_FALSE(run_view());
    EXPECT_EQ(rule_after_number(cell_of_14th), 0xC4);
    EXPECT_EQ(view.marks, DayMarks{});
}

// F2 on a day sheet: a day of this month opens its sheet at once, its cell
// highlighted when the sheet is left; a day of another month leaves the
// editor for the loop, with the sheet to open there.
TEST_F(MonthEditorSheets, F2OnADaySheetOpensTheSheetOfThatDay) {
    push({idle, pgdn, f2});
    con.push_text("1990-02-20");
    push({enter, idle});
    EXPECT_FALSE(run_view());
    EXPECT_EQ(con.text(0, 0, 16), "TUESDAY  2-20-90");

    date = testing::cal_date(14, 1, 90, 3);
    push({idle, pgdn, f2});
    con.push_text("1990-02-20");
    push({enter, esc, idle});
    EXPECT_FALSE(run_view());
    expect_month_on_screen();
    EXPECT_EQ(cell_attrs(), only_highlighted(cell_of_20th));
    EXPECT_EQ(date.tm_mday, 20);
    EXPECT_EQ(date.tm_wday, 2);

    date = testing::cal_date(14, 1, 90, 3);
    push({idle, pgdn, f2});
    con.push_text("2031-02-28");
    push({enter});
    EXPECT_TRUE(run_view());
    EXPECT_EQ(key_of(key), key_of(f2));
    expect_day(view.go_to, testing::day_of(2031, 1, 28));
    EXPECT_TRUE(view.open_sheet);

    // As the loop opens it: that month, its sheet open at once.
    date = view.go_to;
    build_month_grid(date, grid);
    view.cell = -1;
    push({idle});
    EXPECT_FALSE(run_view());
    EXPECT_EQ(con.text(0, 0, 17), "FRIDAY  2-28-131 ");
    EXPECT_FALSE(view.open_sheet);
}

// The sheet's own question comes first; the month's notes are asked about
// when the month is left.
TEST_F(MonthEditorSheets, F2FromASheetToAnotherMonthAsksAboutTheMonthsNotes) {
    push({chr('a'), pgdn, f2});
    con.push_text("2031-02-28");
    push({enter, idle});
    EXPECT_FALSE(run_view());
    EXPECT_EQ(con.text(24, 0, 40), question);
    EXPECT_EQ(con.text(0, 0, 13), "FEBRUARY 1990");

    push({chr('a'), pgdn, f2});
    con.push_text("2031-02-28");
    push({enter, chr('n'), idle});
    EXPECT_FALSE(run_view());
    expect_month_on_screen();
    EXPECT_EQ(note(cell_of_14th, 1), "a         ");
}

}  // namespace
}  // namespace tulvo
