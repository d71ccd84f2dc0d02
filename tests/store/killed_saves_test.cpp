// Saves killed at random moments (kill -9, as a crash or a power cut of the
// process would): afterwards every month and day file is the old version or
// the new one, whole, and the next save leaves no temporary file; also when
// the save merged with what another writer saved meanwhile.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "store/day_sheet.h"
#include "store/month_file.h"
#include "store/shared_save.h"
#include "support/fixture.h"

namespace tulvo::testing {
namespace {

class KilledSaves : public ScreenTest {};

void fill_versions(char letter, MonthGrid& grid, DaySheet& sheet) {
    build_month_grid(cal_date(1, 5, 90, 5), grid);
    for (DayCell& cell : grid.cells)
        for (int j = 1; j < 4; ++j) std::memset(cell.lines[j], letter, cell_width);
    for (auto& line : sheet.lines) {
        std::memset(line, letter, day_line_length);
        line[day_line_length] = '\0';
    }
}

TEST_F(KilledSaves, EveryFileIsOldOrNewWholeAndNoLeftoverSurvivesTheNextSave) {
    const char* env = std::getenv("TULVO_KILL_ROUNDS");
    const int rounds = env != nullptr ? std::atoi(env) : 200;
    const CalDate day = day_of(1990, 5, 15);
    MonthGrid grid_a, grid_b;
    DaySheet sheet_a{}, sheet_b{};
    fill_versions('a', grid_a, sheet_a);
    fill_versions('b', grid_b, sheet_b);
    // The reference bytes come from whole saves of each version, read back. Version b is on disk
    // when the first round starts, and each later round starts from whatever the last kill left.
    ASSERT_EQ(save_calendar(dir, day, grid_a), FileStatus::ok);
    ASSERT_EQ(save_day_sheet(dir, day, sheet_a), FileStatus::ok);
    const std::string month_a = read_data("CAL6.90"), sheet_file_a = read_data("app06-15.90");
    ASSERT_EQ(save_calendar(dir, day, grid_b), FileStatus::ok);
    ASSERT_EQ(save_day_sheet(dir, day, sheet_b), FileStatus::ok);
    const std::string month_b = read_data("CAL6.90"), sheet_file_b = read_data("app06-15.90");

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 3000);
    int damaged = 0, killed = 0, left_over = 0;
    for (int round = 0; round < rounds; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot return into the test framework and
            // run the rest of the tests a second time; only a signal ends it. It alternates the
            // versions so that a save replaces different bytes.
            for (int i = 0;; ++i) {
                const bool a = i % 2 == 0;
                save_calendar(dir, day, a ? grid_a : grid_b);
                save_day_sheet(dir, day, a ? sheet_a : sheet_b);
            }
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        // Waiting until the child is gone comes before the reads, or it might still be writing.
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) ++killed;
        const std::string month = read_data("CAL6.90"), sheet = read_data("app06-15.90");
        if (month != month_a && month != month_b) ++damaged;
        if (sheet != sheet_file_a && sheet != sheet_file_b) ++damaged;
        // More than the two data files means that the kill left a temporary file. That is allowed
        // here and only counted; the save after the loop has to clear it.
        if (data_files().size() > 2) ++left_over;  // killed mid-save
    }
    EXPECT_EQ(damaged, 0) << "of " << killed << " killed saves";
    std::printf("%d saves killed, %d files damaged, %d kills mid-save\n", killed, damaged, left_over);
    EXPECT_EQ(killed, rounds);

    ASSERT_EQ(save_calendar(dir, day, grid_a), FileStatus::ok);
    ASSERT_EQ(save_day_sheet(dir, day, sheet_a), FileStatus::ok);
    EXPECT_EQ(data_files(), (std::vector<std::string>{"CAL6.90", "app06-15.90"}));
}

// Two writers that read the same files and change different halves of them,
// saving in turn: from the second save on, every save finds the file
// replaced and writes the merge.  Killed anywhere, each file is one of the
// versions a whole save makes: as read, one writer's half, or both halves.
TEST_F(KilledSaves, AMergedSaveKilledLeavesAWholeVersion) {
    const char* env = std::getenv("TULVO_KILL_ROUNDS");
    const int rounds = env != nullptr ? std::atoi(env) : 200;
    const CalDate day = day_of(1990, 5, 15);
    MonthGrid read_grid, grids[2];
    DaySheet read_sheet{}, sheets[2];
    fill_versions('r', read_grid, read_sheet);
    for (int w = 0; w < 2; ++w) {
        grids[w] = read_grid;
        sheets[w] = read_sheet;
        // Writer 0 takes cells 0 to 20 with a, writer 1 cells 21 to 41 with b. The + 1 leaves the
        // first character of the line alone.
        for (int i = 21 * w; i < 21 * (w + 1); ++i) std::memset(grids[w].cells[i].lines[1] + 1, 'a' + w, 10);
        for (int line = 4 + 10 * w; line < 14 + 10 * w; ++line) std::memset(sheets[w].lines[line] + 11, 'a' + w, 60);
    }
    // One of the two pointers must be set and picks the file; the save overwrites what the last
    // call wrote. EXPECT, as ASSERT cannot be used in a lambda that returns a value.
    auto file_of = [&](const MonthGrid* g, const DaySheet* s) {
        if (g != nullptr) {
            EXPECT_EQ(save_calendar(dir, day, *g), FileStatus::ok);
            return read_data("CAL6.90");
        }
        EXPECT_EQ(save_day_sheet(dir, day, *s), FileStatus::ok);
        return read_data("app06-15.90");
    };
    MonthGrid both_grids = grids[0];
    for (int i = 21; i < 42; ++i) both_grids.cells[i] = grids[1].cells[i];
    DaySheet both_sheets = sheets[0];
    for (int line = 14; line < 25; ++line) std::memcpy(both_sheets.lines[line], sheets[1].lines[line], 79);
    // A braced list runs its calls from left to right, so each save is read back before the next.
    // The merged version has to stay last: the loop counts it as months[3].
    const std::vector<std::string> months = {file_of(&read_grid, nullptr), file_of(&grids[0], nullptr),
                                             file_of(&grids[1], nullptr), file_of(&both_grids, nullptr)};
    const std::vector<std::string> days = {file_of(nullptr, &read_sheet), file_of(nullptr, &sheets[0]),
                                           file_of(nullptr, &sheets[1]), file_of(nullptr, &both_sheets)};
    auto one_of = [](const std::string& file, const std::vector<std::string>& versions) {
        return std::find(versions.begin(), versions.end(), file) != versions.end();
    };

    // Longer than above: a merged save comes only after two whole saves.
    std::mt19937 random(54321);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    int damaged = 0, killed = 0, merged_whole = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts from the files as read, or the merge of the round before would already
        // be in the base.
        ASSERT_EQ(save_calendar(dir, day, read_grid), FileStatus::ok);
        ASSERT_EQ(save_day_sheet(dir, day, read_sheet), FileStatus::ok);
        MonthBase month_base;
        DaySheetBase day_base;
        MonthGrid scratch;
        DaySheet scratch_sheet{};
        read_month(dir, day, scratch, month_base);
        read_day_sheet(dir, day, scratch_sheet, day_base);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KeepAlways keep_mine(Keep::mine);
            for (int i = 0;; ++i) {
                // Each writer keeps the base it read: the other's save is
                // always news to it.
                MonthBase mb = month_base;
                DaySheetBase db = day_base;
                // Copies, because a merging save writes the merge back into the grid and the sheet
                // it is given; passed directly, each writer would soon hold both halves itself.
                MonthGrid g = grids[i % 2];
                DaySheet s = sheets[i % 2];
                save_month_shared(dir, day, mb, g, keep_mine);
                save_day_sheet_shared(dir, day, db, s, keep_mine);
            }
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) ++killed;
        const std::string month = read_data("CAL6.90"), sheet = read_data("app06-15.90");
        if (!one_of(month, months)) ++damaged;
        if (!one_of(sheet, days)) ++damaged;
        if (month == months[3]) ++merged_whole;
    }
    EXPECT_EQ(damaged, 0) << "of " << killed << " killed saves";
    EXPECT_EQ(killed, rounds);
    // Guards against a run that proves nothing: if the kills all struck before a merge was in
    // place, damaged would be 0 too. A TULVO_KILL_ROUNDS of 0 fails here.
    EXPECT_GT(merged_whole, 0) << "the kills never came after a merged save";
    std::printf("%d merging saves killed, %d files damaged, %d months merged\n", killed, damaged, merged_whole);
    ASSERT_EQ(save_calendar(dir, day, read_grid), FileStatus::ok);
    ASSERT_EQ(save_day_sheet(dir, day, read_sheet), FileStatus::ok);
    EXPECT_EQ(data_files(), (std::vector<std::string>{"CAL6.90", "app06-15.90"}));
}

}  // namespace
}  // namespace tulvo::testing
