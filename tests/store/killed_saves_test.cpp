// Saves killed at random moments (kill -9, as a crash or a power cut of the
// process would): afterwards every month and day file is the old version or
// the new one, whole, and the next save leaves no temporary file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "store/day_sheet.h"
#include "store/month_file.h"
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
    ASSERT_EQ(save_calendar(day, grid_a), FileResult::ok);
    ASSERT_EQ(save_day_sheet(day, sheet_a), FileResult::ok);
    const std::string month_a = read_data("CAL6.90"), sheet_file_a = read_data("app06-15.90");
    ASSERT_EQ(save_calendar(day, grid_b), FileResult::ok);
    ASSERT_EQ(save_day_sheet(day, sheet_b), FileResult::ok);
    const std::string month_b = read_data("CAL6.90"), sheet_file_b = read_data("app06-15.90");

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 3000);
    int damaged = 0, killed = 0, left_over = 0;
    for (int round = 0; round < rounds; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                const bool a = i % 2 == 0;
                save_calendar(day, a ? grid_a : grid_b);
                save_day_sheet(day, a ? sheet_a : sheet_b);
            }
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) ++killed;
        const std::string month = read_data("CAL6.90"), sheet = read_data("app06-15.90");
        if (month != month_a && month != month_b) ++damaged;
        if (sheet != sheet_file_a && sheet != sheet_file_b) ++damaged;
        if (data_files().size() > 2) ++left_over;  // killed mid-save
    }
    EXPECT_EQ(damaged, 0) << "of " << killed << " killed saves";
    std::printf("%d saves killed, %d files damaged, %d kills mid-save\n", killed, damaged, left_over);
    EXPECT_EQ(killed, rounds);

    ASSERT_EQ(save_calendar(day, grid_a), FileResult::ok);
    ASSERT_EQ(save_day_sheet(day, sheet_a), FileResult::ok);
    EXPECT_EQ(data_files(), (std::vector<std::string>{"CAL6.90", "app06-15.90"}));
}

}  // namespace
}  // namespace tulvo::testing
