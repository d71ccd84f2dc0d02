/*
 * Saves the month through save_month_shared and puts that save's questions to the user on the
 * month screen. The save calls back into a chooser object, which highlights the cell concerned,
 * asks or reports on row 24, then draws the month again. Only a save whose result tests true goes
 * on to data_dir_identity.
 */
#include "month/month_save.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "month/month_screen.h"
#include "screen/colours.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "store/dir_identity.h"

namespace tulvo {

namespace {

class MonthQuestions : public ConflictChooser {
public:
    MonthQuestions(const CalDate& date, const MonthGrid& grid, const DayMarks& marks)
        : date_(date), grid_(grid), marks_(marks) {}

    std::optional<Keep> choose(int at) override {
        const DayCell& cell = grid_.cells[at];
        draw_cell(cell.lines, colours.attr_highlight, cell.row, cell.col, cell_marked(date_, cell, marks_));
        // The string from about() is a temporary that lives until this call returns, so the
        // pointer must not be kept.
        const std::optional<Keep> keep = ask_keep_which(about(at).c_str(), 24);
        draw_month(date_, grid_, marks_);
        return keep;
    }

    void no_room(int at) override {
        const DayCell& cell = grid_.cells[at];
        draw_cell(cell.lines, colours.attr_highlight, cell.row, cell.col, cell_marked(date_, cell, marks_));
        set_attribute(colours.attr_highlight);
        show_message_and_wait(no_room_message, 24, 24, static_cast<int16_t>(std::strlen(no_room_message) + 2));
        draw_month(date_, grid_, marks_);
    }

    void waiting() override { show_waiting_for_save(); }

private:
    std::string about(int at) const {
        const int day = cell_day_number(grid_.cells[at]);
        // A cell without a day number still needs a name in the question: 15 gives "Day 15", 0
        // gives "A cell".
        if (day < 1) return "A cell";
        char text[16];
        std::snprintf(text, sizeof text, "Day %d", day);
        return text;
    }

    // References, not copies: a redraw shows the grid as it stands then, and all three must
    // outlive this object.
    const CalDate& date_;
    const MonthGrid& grid_;
    const DayMarks& marks_;
};

}  // namespace

SharedSave save_month_asking(const DataDir& dir, const CalDate& date, MonthBase& base, MonthGrid& grid,
                             const DayMarks& marks) {
    MonthQuestions questions(date, grid, marks);
    SharedSave save = save_month_shared(dir, date, base, grid, questions);
    // The directory keeps its identity from its first save on, so that it
    // is the same calendar wherever it is moved (store/dir_identity.h).
    if (save.result) data_dir_identity(dir, IdentityUse::keep);
    return save;
}

}  // namespace tulvo
