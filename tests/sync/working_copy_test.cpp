/*
 * Runs the same edits twice over equal directories, once with all decoded days and months kept in
 * memory and once letting them go after each week, and requires the same contents seen and the
 * same bytes on disk. Each run edits, looks again, stages, has a second user of the directory save
 * one of the staged days, and only then commits. The edits, the existing texts and the second
 * user's text sit on different lines of a day, so all of them can survive the merge.
 */
#include "sync/working_copy.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/calendar_places.h"
#include "store/day_sheet.h"
#include "store/shared_save.h"
#include "sync/sync_world.h"

namespace tulvo::testing {
namespace {

// One day a week over eight years: more days and more months than stay
// decoded, every tenth day with a file of its own, one month file.
class WorkingCopyTest : public SyncWorld {
protected:
    // Steps 0 to 419 run from 1 January 1990 to 12 January 1998, 2933 days later, and touch 97
    // months.
    static constexpr int weeks = 420;

    static CalDate week(int i) { return add_days(day_of(1990, 0, 1), 7 * i); }

    void fill(const std::string& path) const {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        write_file(path + "/MODEL.APT", sheet_file(template_lines()));
        // Weeks 0, 10, 20 and so on get a file; the days between have none and start from
        // MODEL.APT.
        for (int i = 0; i < weeks; i += 10) {
            std::vector<std::string> lines = template_lines();
            char header[day_line_length + 1];
            day_sheet_header(week(i), header);
            lines[0] = header;
            lines[14] = "Existing " + std::to_string(i);
            write_file(path + "/" + appointment_file_name(week(i)), sheet_file(lines));
        }
        write_file(path + "/CAL6.90", month_file(1990, 6, {{12, {"", "Kept", ""}}}));
    }

    // Column 0 holds the rule, so the text starts at column 1. The old note is blanked first, or a
    // shorter text would leave its tail. The text must fit in note_columns; the longest here,
    // "Note 419", has 8 characters.
    static void set_note(DayCell& cell, const std::string& text) {
        std::memset(cell.lines[1] + 1, ' ', note_columns);
        std::memcpy(cell.lines[1] + 1, text.data(), text.size());
    }
    static std::string line_text(const char* line) {
        std::string s = line;
        // For a line of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole string
        // is erased.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    // Two passes over the weeks (the second looks at each day and month
    // again, and changes every other day once more), the files staged, a
    // calendar's F3 of one staged day before the commit, then the commit.
    // What the second pass saw, day by day.
    std::vector<std::string> run(const std::string& path, bool letting_go) {
        const DataDir d(path, state + "/tulvo");
        KeptReport report;
        std::vector<std::string> seen;
        {
            WorkingCopy files(d, report);
            // The day and the cell of week i, both there.
            auto both = [&](int i, WorkingDay*& day, DayCell*& cell) {
                // Fetched anew for every week and in both passes: a pointer from before let_go()
                // must not be used after it. A missing day ends the run early, which the size
                // check in the test catches; ASSERT macros cannot be used here, as they need a
                // function returning void.
                const int key = date_key(week(i));
                day = files.day(key);
                cell = files.cell(key);
                if (day == nullptr || cell == nullptr) ADD_FAILURE() << key;
                return day != nullptr && cell != nullptr;
            };
            WorkingDay* day = nullptr;
            DayCell* cell = nullptr;
            for (int i = 0; i < weeks; ++i) {
                if (!both(i, day, cell)) return seen;
                WorkingCopy::set_line(*day, 9, "Event " + std::to_string(i));
                set_note(*cell, "Note " + std::to_string(i));
                // The held run stops at the first operand and never calls let_go().
                EXPECT_TRUE(!letting_go || files.let_go());
            }
            for (int i = 0; i < weeks; ++i) {
                if (!both(i, day, cell)) return seen;
                seen.push_back(line_text(day->sheet.lines[9]) + "|" + line_text(day->sheet.lines[14]) + "|" +
                               line_text(cell->lines[1] + 1));
                if (i % 2 == 1) WorkingCopy::set_line(*day, 10, "Again " + std::to_string(i));
                EXPECT_TRUE(!letting_go || files.let_go());
            }
            if (letting_go)
                EXPECT_LE(files.decoded(), 2 * WorkingCopy::decoded_limit);
            else
                EXPECT_GT(files.decoded(), static_cast<size_t>(weeks));
            EXPECT_TRUE(files.stage(Keep::theirs, [](const StagedFile& f) {
                EXPECT_EQ(f.save.result, FileStatus::ok) << f.name << ": " << f.save.result.why();
                return f.save.result.ok();
            }));

            // Week 3 has no file from fill(), so the calendar starts from the template and its
            // save puts a file where the working copy has already staged one.
            const DataDir calendar(path, state + "/tulvo");
            DaySheet typed;
            DaySheetBase base;
            read_day_sheet(calendar, week(3), typed, base);
            std::snprintf(typed.lines[12], sizeof typed.lines[12], "%s", "Typed");
            KeepAlways mine(Keep::mine);
            EXPECT_EQ(save_day_sheet_shared(calendar, week(3), base, typed, mine).result, FileStatus::ok);

            EXPECT_TRUE(files.commit()) << files.error();
            EXPECT_FALSE(files.failed());
        }
        for (const std::string& line : report.lines) EXPECT_EQ(line.rfind("failed", 0), std::string::npos) << line;
        return seen;
    }
};

TEST_F(WorkingCopyTest, DaysAndMonthsLetGoComeBackAsWrittenAndAreSavedAsIfAllWereHeld) {
    const std::string held = root + "/held", let_go = root + "/let-go";
    fill(held);
    fill(let_go);
    const std::vector<std::string> seen_held = run(held, false);
    const std::vector<std::string> seen_let_go = run(let_go, true);
    ASSERT_EQ(seen_let_go.size(), static_cast<size_t>(weeks));
    EXPECT_EQ(seen_let_go, seen_held);
    EXPECT_EQ(seen_let_go[20], "Event 20|Existing 20|Note 20");
    EXPECT_EQ(seen_let_go[21].rfind("Event 21|", 0), 0u);
    EXPECT_EQ(seen_let_go[21].find("Existing"), std::string::npos);

    ASSERT_EQ(names(let_go), names(held));
    for (const std::string& name : names(held))
        EXPECT_EQ(read_file(let_go + "/" + name), read_file(held + "/" + name)) << name;
    const std::string typed_day = read_file(let_go + "/" + appointment_file_name(week(3)));
    EXPECT_NE(typed_day.find("Typed"), std::string::npos) << "the F3 between stage and commit is merged in";
    EXPECT_NE(typed_day.find("Again 3"), std::string::npos);
    // The weeks fall on Mondays, in June 1990 the 4th, 11th, 18th and 25th. Their notes go into
    // this same file, and the note of Tuesday the 12th must outlast the rewriting.
    EXPECT_NE(read_file(let_go + "/CAL6.90").find("Kept"), std::string::npos);
}

}  // namespace
}  // namespace tulvo::testing
