/*
 * Checks which row comes first when the window is one row shorter than the 25-row screen: 0 leaves
 * out the last row, 1 the first. The answer depends on earlier calls as well as on the cells and
 * the cursor, so each sequence keeps one window and asks it in order. A table of small steps
 * covers the rule by itself; then the month and day sheet editors run on a console that records
 * the window's answer each time a key is asked for, and the records are checked after the editor
 * returns.
 */
#include "term/screen_window.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daysheet/day_sheet_editor.h"
#include "daysheet/day_sheet_support.h"
#include "month/month_editor.h"
#include "month/month_screen.h"
#include "screen/colours.h"
#include "screen/keyboard.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

using Cells = Cell[screen_rows][screen_cols];

// Changes characters only: attributes stay, and so do cells beyond the end of the text. To undo a
// longer text the new one must cover it, which is why "aaa row 24 " ends in a blank: "Exit? (y,n)"
// has 11 characters, the row's own text 10.
void put(Cells& cells, int row, const char* text) {
    for (int col = 0; text[col] != '\0' && col < screen_cols; ++col)
        cells[row][col].ch = static_cast<uint8_t>(text[col]);
}

// A screen of its own: every row holds `letter` and the row's number.
void draw_screen(Cells& cells, char letter) {
    for (int row = 0; row < screen_rows; ++row) {
        for (Cell& cell : cells[row]) cell = Cell{};
        const std::string text = std::string(3, letter) + " row " + std::to_string(row);
        put(cells, row, text.c_str());
    }
}

// One step of a session: what is drawn, where the cursor stands and the
// first row the window then shows.
struct Step {
    const char* what;
    // Null leaves the cells as they are, for a key that only moves the cursor or does nothing.
    void (*draw)(Cells&);
    int cursor_row;
    int top;
};

TEST(ScreenWindow, ShowsTheLastRowWhileTheCursorOrAMessageIsThere) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the cursor",
         {{"a screen", [](Cells& c) { draw_screen(c, 'a'); }, 10, 0},
          {"the cursor down to the last row", nullptr, 24, 1},
          {"typed there", [](Cells& c) { put(c, 24, "typed"); }, 24, 1},
          {"the cursor up again", nullptr, 23, 0},
          {"a key that changes nothing", nullptr, 23, 0}}},
        {"a question at the cursor, answered",
         {{"a screen", [](Cells& c) { draw_screen(c, 'a'); }, 10, 0},
          {"the question", [](Cells& c) { put(c, 24, "Exit? (y,n)"); }, 24, 1},
          {"answered: the row as it was", [](Cells& c) { put(c, 24, "aaa row 24 "); }, 10, 0}}},
        {"a message without the cursor",
         {{"a screen", [](Cells& c) { draw_screen(c, 'a'); }, 10, 0},
          {"written over it", [](Cells& c) { put(c, 24, "Merged"); }, 10, 1},
          {"a key that changes nothing", nullptr, 10, 1},
          {"another message", [](Cells& c) { put(c, 24, "Unable"); }, 10, 1},
          {"the row as it was", [](Cells& c) { put(c, 24, "aaa row 24"); }, 10, 0}}},
        {"a message and the row above it",
         {{"a screen", [](Cells& c) { draw_screen(c, 'a'); }, 10, 0},
          {"two rows written", [](Cells& c) { put(c, 23, "Print file created"), put(c, 24, "Press any key"); }, 10, 1},
          {"a new screen", [](Cells& c) { draw_screen(c, 'b'); }, 10, 0}}},
        {"a message on a cleared screen",
         {{"a screen", [](Cells& c) { draw_screen(c, 'a'); }, 10, 0},
          {"cleared, a message at the bottom",
           [](Cells& c) {
               // The whole screen changes here, as with a new screen, yet the text on the last row
               // must be shown although the cursor is on row 5.
               for (auto& row : c)
                   for (Cell& cell : row) cell = Cell{};
               put(c, 23, "not found");
               put(c, 24, "Press Any Key");
           },
           5, 1}}},
        {"new screens",
         {{"a screen", [](Cells& c) { draw_screen(c, 'a'); }, 10, 0},
          {"another, its last row different too", [](Cells& c) { draw_screen(c, 'b'); }, 10, 0},
          {"the last row blanked", [](Cells& c) { put(c, 24, "          "); }, 10, 0},
          {"colours changed on the last row",
           [](Cells& c) {
               // Characters stay the same, so a change of attributes alone must not move the
               // window.
               for (Cell& cell : c[24]) cell.attr = 0x4E;
           },
           10, 0}}},
    };
    for (const auto& c : cases) {
        // A new window for each case, so that no case inherits what the one before it left
        // remembered; within a case the steps build on each other.
        ScreenWindow window;
        Cells cells;
        for (auto& row : cells)
            for (Cell& cell : row) cell = Cell{};
        for (const Step& step : c.steps) {
            if (step.draw != nullptr) step.draw(cells);
            EXPECT_EQ(window.top(cells, step.cursor_row), step.top) << c.name << ": " << step.what;
        }
    }
}

// The real screens on a console that asks the window at every poll, as the
// terminal console does when it shows the screen: what the user must see
// on the last row (the cursor, the question) is inside the window, and the
// first row (the month and its keys) is whenever the last row holds only
// the grid.
class WindowedConsole : public MemoryConsole {
public:
    struct Seen {
        int cursor_row;
        std::string last_row;
        int top;
    };
    // Recorded before the key is taken, so an entry shows the screen as the user sees it while
    // deciding, with the effect of the previous key already drawn.
    KeyEvent read_key() override {
        note();
        return MemoryConsole::read_key();
    }
    KeyEvent wait_key() override {
        note();
        return MemoryConsole::wait_key();
    }
    std::vector<Seen> seen;

private:
    // One call of top() for each entry, since a call also updates what the window remembers.
    void note() { seen.push_back(Seen{cursor_row(), row_text(screen_rows - 1), window_.top(cells_, cursor_row())}); }
    ScreenWindow window_;
};

class ScreenWindowOnScreens : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        set_console(&windowed);
        use_colours();
    }
    // The editor runs to its end inside one call, so all keys are queued beforehand and the
    // sequence has to finish with the answer that leaves the editor.
    void push(const std::vector<KeyEvent>& keys) {
        for (const KeyEvent& k : keys) windowed.push_key(k.kind, k.code);
    }
    WindowedConsole windowed;
};

TEST_F(ScreenWindowOnScreens, TheMonthsSixthWeekAndItsQuestionAreShown) {
    using namespace testing::keys;
    constexpr const char* question = "Calendar has not been saved. Exit? (y,n)";
    // 1 February 1990 is a Thursday, column 4, so the 14th is cell 4 + 13 = 17. The 28th is cell
    // 31, which leaves cells 35 to 41 without a day.
    CalDate date = testing::cal_date(14, 1, 90, 3);  // February 1990: its sixth week is empty
    MonthGrid grid;
    build_month_grid(date, grid);
    // From the 14th (cell 17) to cell 35, the sixth week's first, its last
    // note line, typed into; up; leaving asks, n; leaving again, y.
    std::vector<KeyEvent> keys(35 - 17, tab);
    for (const KeyEvent k : {down, down, chr('a'), chr('b'), up, esc, chr('n'), right, esc, chr('y')})
        keys.push_back(k);
    push(keys);
    draw_month(date, grid);
    KeyEvent key{};
    bool modified = false;
    month_editor(dir, date, grid, key, modified);

    int on_last_row = 0;
    int asked = 0;
    int grid_only = 0;
    for (const auto& seen : windowed.seen) {
        // rfind from position 0 compares the start of the row only, so whatever follows the
        // question does not matter.
        const bool asking = seen.last_row.rfind(question, 0) == 0;
        // Either reason is enough: the question has to be visible wherever the cursor stands. An
        // entry can count for both.
        if (seen.cursor_row == screen_rows - 1 || asking) {
            EXPECT_EQ(seen.top, 1) << "cursor on row " << seen.cursor_row << ", last row \"" << seen.last_row << "\"";
            on_last_row += seen.cursor_row == screen_rows - 1 ? 1 : 0;
            asked += asking ? 1 : 0;
        } else {
            EXPECT_EQ(seen.top, 0) << "cursor on row " << seen.cursor_row << ", last row \"" << seen.last_row << "\"";
            ++grid_only;
        }
    }
    // The polls before 'a', before 'b' and before up find the cursor on row 24.
    EXPECT_GE(on_last_row, 3);  // the two down and the typing
    EXPECT_GE(asked, 2);
    // One poll before each of the 18 tabs, in cells 17 to 34, none of which reaches the last row.
    EXPECT_GE(grid_only, 18);
    // Skips column 0, the rule before the note.
    EXPECT_EQ(std::string(grid.cells[35].lines[3] + 1, 2), "ab");  // its last note line
}

TEST_F(ScreenWindowOnScreens, TheDaySheetsLastLineAndItsQuestionAreShown) {
    using namespace testing::keys;
    write_data("MODEL.APT", testing::shipped_template());
    std::vector<KeyEvent> keys(24 - 4, down);
    for (const KeyEvent k : {chr('x'), up, esc, chr('n'), down, esc, chr('y')}) keys.push_back(k);
    push(keys);
    day_sheet_editor(dir, testing::june_15_1990());

    int on_last_row = 0;
    int elsewhere = 0;
    for (const auto& seen : windowed.seen) {
        const bool asking = seen.last_row.rfind("File has not been saved", 0) == 0;
        if (seen.cursor_row == screen_rows - 1 || asking) {
            EXPECT_EQ(seen.top, 1) << "cursor on row " << seen.cursor_row << ", last row \"" << seen.last_row << "\"";
            ++on_last_row;
        } else {
            EXPECT_EQ(seen.top, 0) << "cursor on row " << seen.cursor_row << ", last row \"" << seen.last_row << "\"";
            ++elsewhere;
        }
    }
    // The polls before 'x' and before up, and the two questions, make four.
    EXPECT_GE(on_last_row, 4);
    EXPECT_GE(elsewhere, 20);
}

}  // namespace
}  // namespace tulvo
