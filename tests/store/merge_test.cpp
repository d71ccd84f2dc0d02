// The three-way merges of a month and a day sheet, as pure functions, and
// the saves that use them against a real data directory that another
// writer changed meanwhile.
#include "store/merge.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "store/shared_save.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

using testing::day_of;

// Months count from 0, so 5 is June.
const CalDate june_15 = day_of(1990, 5, 15);

// Note line `j` (1-3) of `cell`: ten characters after the rule.
void set_note(MonthGrid& grid, int cell, int j, const std::string& text) {
    // Pads with blanks to ten, which wipes a longer old note, and cuts text past ten. memcpy
    // writes no terminator, and note() reads back by length.
    std::string padded = text;
    padded.resize(10, ' ');
    std::memcpy(grid.cells[cell].lines[j] + 1, padded.data(), 10);
}
std::string note(const MonthGrid& grid, int cell, int j) {
    std::string text(grid.cells[cell].lines[j] + 1, 10);
    // For a blank note find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is the
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

MonthGrid june() {
    MonthGrid grid;
    build_month_grid(june_15, grid);
    return grid;
}

// An appointment line: the time column as the template has it, then text.
void set_line(DaySheet& sheet, int line, const std::string& text) {
    std::snprintf(sheet.lines[line], sizeof sheet.lines[line], "%2d:00 am   %s", line, text.c_str());
}
std::string text_of(const DaySheet& sheet, int line) { return sheet_appointment(sheet, line).text; }

DaySheet empty_sheet() {
    DaySheet sheet{};
    // The lines above the first appointment stay empty strings; each appointment line has a time
    // and no text, the state in which it counts as free.
    for (int line = first_appointment_line; line < day_sheet_lines; ++line) set_line(sheet, line, "");
    return sheet;
}

// One cell or line: base, theirs and mine, and what the merge makes of it.
struct Case {
    const char* what;
    const char* base;
    const char* theirs;
    const char* mine;
    // In a conflict this is mine, which stands in the merge until an answer settles it.
    const char* merged;
    bool conflict;
};
// Each side is held against the base: a change on one side wins, the same change on both is taken
// once, and two different changes are a conflict. Clearing counts as a change like any other, so a
// text cleared there and untouched here comes out empty.
const Case cases[] = {
    {"changed on their side only", "", "alpha", "", "alpha", false},
    {"changed on my side only", "", "", "bravo", "bravo", false},
    {"both sides the same text", "", "same", "same", "same", false},
    {"both sides different text", "", "alpha", "bravo", "bravo", true},
    {"cleared on their side", "old", "", "old", "", false},
    {"cleared on my side", "old", "old", "", "", false},
    {"cleared there, changed here", "old", "", "new", "new", true},
    {"unchanged on both sides", "old", "old", "old", "old", false},
};

TEST(MonthMergeCases, EachCellByTheRule) {
    for (const Case& c : cases) {
        MonthGrid base = june(), theirs = june(), mine = june();
        set_note(base, 20, 2, c.base);
        set_note(theirs, 20, 2, c.theirs);
        set_note(mine, 20, 2, c.mine);
        set_note(theirs, 5, 1, "other");  // a change elsewhere is always taken
        const MonthMerge m = merge_month_grids(base, theirs, mine);
        EXPECT_EQ(note(m.merged, 20, 2), c.merged) << c.what;
        EXPECT_EQ(m.conflicts, c.conflict ? std::vector<int>{20} : std::vector<int>{}) << c.what;
        EXPECT_EQ(note(m.merged, 5, 1), "other") << c.what;
        // The merge must leave the layout alone. Row and column are packed into one number, row 2
        // and column 3 as 203, so one comparison covers both.
        for (int i = 0; i < grid_cells; ++i)
            EXPECT_EQ(m.merged.cells[i].row * 100 + m.merged.cells[i].col, cell_row(i) * 100 + cell_col(i));
    }
}

TEST(DaySheetMergeCases, EachLineByTheRule) {
    for (const Case& c : cases) {
        DaySheet base = empty_sheet(), theirs = empty_sheet(), mine = empty_sheet();
        set_line(base, 9, c.base);
        set_line(theirs, 9, c.theirs);
        set_line(mine, 9, c.mine);
        set_line(theirs, 15, "other");
        const DaySheetMerge m = merge_day_sheets(base, theirs, mine);
        EXPECT_EQ(text_of(m.merged, 9), c.merged) << c.what;
        EXPECT_EQ(m.conflicts, c.conflict ? std::vector<int>{9} : std::vector<int>{}) << c.what;
        EXPECT_EQ(text_of(m.merged, 15), "other") << c.what;
    }
}

TEST(DaySheetMergeCases, ALineReadShortEqualsItsSavedForm) {
    DaySheet base = empty_sheet(), theirs = empty_sheet(), mine = empty_sheet();
    // The same line in three lengths: 8 characters in the base, 78 in theirs, 11 in mine. Trailing
    // blanks must not count, or a sheet that was only loaded and saved would look changed.
    std::strcpy(base.lines[6], " 6:00 am");
    std::snprintf(theirs.lines[6], sizeof theirs.lines[6], "%-78s", " 6:00 am");
    EXPECT_TRUE(merge_day_sheets(base, theirs, mine).conflicts.empty());
    EXPECT_EQ(merge_day_sheets(base, theirs, mine).taken_from_theirs, 0);
}

TEST(MonthMergeSettle, EachAnswerDoesWhatItSays) {
    MonthGrid base = june(), theirs = june(), mine = june();
    set_note(base, 20, 1, "old");
    set_note(theirs, 20, 1, "alpha");
    set_note(mine, 20, 1, "bravo");
    struct Answer {
        Keep keep;
        bool fits;
        std::vector<std::string> notes;
    } answers[] = {
        {Keep::mine, true, {"bravo", "", ""}},
        {Keep::theirs, true, {"alpha", "", ""}},
        {Keep::both, true, {"bravo", "alpha", ""}},
    };
    for (const Answer& a : answers) {
        // Merged anew for each answer, since settling changes the merge and takes the cell off its
        // conflict list.
        MonthMerge m = merge_month_grids(base, theirs, mine);
        ASSERT_EQ(m.conflicts, std::vector<int>{20});
        EXPECT_EQ(settle_month_conflict(m, 20, theirs, a.keep), a.fits);
        EXPECT_TRUE(m.conflicts.empty());
        EXPECT_EQ((std::vector<std::string>{note(m.merged, 20, 1), note(m.merged, 20, 2), note(m.merged, 20, 3)}),
                  a.notes);
    }
    // Both with no room: theirs' two new lines, mine's one free line.
    set_note(theirs, 20, 2, "charlie");
    set_note(mine, 20, 3, "delta");
    MonthMerge m = merge_month_grids(base, theirs, mine);
    // False leaves mine as it was. The one free line is not used for alpha alone, so the cell
    // never ends up with half of their text.
    EXPECT_FALSE(settle_month_conflict(m, 20, theirs, Keep::both));
    EXPECT_EQ(note(m.merged, 20, 1) + "/" + note(m.merged, 20, 2) + "/" + note(m.merged, 20, 3), "bravo//delta");
}

TEST(DaySheetMergeSettle, BothPutsTheirsInTheFirstFreeLineOrSaysThereIsNone) {
    DaySheet base = empty_sheet(), theirs = empty_sheet(), mine = empty_sheet();
    set_line(mine, 4, "taken");
    set_line(theirs, 9, "alpha");
    set_line(mine, 9, "bravo");
    set_line(theirs, 5, "also theirs");  // changed there only: not free for the conflict
    DaySheetMerge m = merge_day_sheets(base, theirs, mine);
    ASSERT_EQ(m.conflicts, std::vector<int>{9});
    EXPECT_TRUE(settle_day_sheet_conflict(m, 9, theirs, Keep::both));
    EXPECT_EQ(text_of(m.merged, 9), "bravo");
    EXPECT_EQ(text_of(m.merged, 6), "alpha");
    EXPECT_EQ(std::string(m.merged.lines[6], 8), " 9:00 am") << "theirs keeps its time";

    for (int line = first_appointment_line; line < day_sheet_lines; ++line) set_line(mine, line, "full");
    set_line(mine, 9, "bravo");
    m = merge_day_sheets(base, theirs, mine);
    EXPECT_FALSE(settle_day_sheet_conflict(m, 9, theirs, Keep::both));
    EXPECT_EQ(text_of(m.merged, 9), "bravo");
}

// For random grids: every cell changed on one side only comes out as that
// side has it, every cell changed on neither stays, and the conflicts are
// exactly the cells both sides changed to different text.
TEST(MonthMergeProperty, EveryCellChangedOnOneSideOnlySurvives) {
    std::mt19937 random(20260);
    // So few words that both sides often choose the same new text, and a change often draws the
    // word already there; both cases then get tested. The empty word makes clearings.
    const char* words[] = {"", "a", "b", "meet", "call", "x y z"};
    std::uniform_int_distribution<int> word(0, 5);
    for (int round = 0; round < 500; ++round) {
        MonthGrid base = june(), theirs = june(), mine = june();
        for (int i = 0; i < grid_cells; ++i)
            for (int j = 1; j < 4; ++j) {
                const std::string b = words[word(random)];
                set_note(base, i, j, b);
                // One note in three is drawn anew, independently on each side.
                set_note(theirs, i, j, random() % 3 == 0 ? words[word(random)] : b);
                set_note(mine, i, j, random() % 3 == 0 ? words[word(random)] : b);
            }
        const MonthMerge m = merge_month_grids(base, theirs, mine);
        for (int i = 0; i < grid_cells; ++i) {
            // The cell is compared as a whole, three notes joined by a bar that no word contains.
            // Changes to different notes of one cell therefore conflict too.
            auto cell = [&](const MonthGrid& g) { return note(g, i, 1) + "|" + note(g, i, 2) + "|" + note(g, i, 3); };
            const bool t = cell(theirs) != cell(base), mn = cell(mine) != cell(base);
            const bool conflict = std::find(m.conflicts.begin(), m.conflicts.end(), i) != m.conflicts.end();
            if (!(t && mn)) {
                // Changed on one side only, or on neither (mine is then the base).
                EXPECT_EQ(cell(m.merged), t ? cell(theirs) : cell(mine)) << round << "/" << i;
            }
            EXPECT_EQ(conflict, t && mn && cell(theirs) != cell(mine)) << round << "/" << i;
        }
    }
}

// The saves against the data directory.
class SharedSaves : public testing::ScreenTest {
protected:
    // The month as read back from its file.
    MonthGrid month_on_disk() {
        MonthGrid grid;
        read_month(dir, june_15, grid);
        return grid;
    }
};

TEST_F(SharedSaves, AnotherWritersSaveIsMergedAndBothWritersSeeBoth) {
    MonthGrid a, b;
    MonthBase base_a, base_b;
    read_month(dir, june_15, a, base_a);
    read_month(dir, june_15, b, base_b);
    set_note(a, 20, 1, "alpha");
    set_note(b, 21, 1, "bravo");
    KeepAlways ask_nothing(Keep::mine);

    // No file existed when A and B read the month and none does now, so this save has nothing to
    // merge. B's save below finds A's new file, which its base does not know.
    const SharedSave first = save_month_shared(dir, june_15, base_a, a, ask_nothing);
    EXPECT_EQ(first.result, FileStatus::ok);
    EXPECT_FALSE(first.merged) << "nothing had changed on disk";
    const SharedSave second = save_month_shared(dir, june_15, base_b, b, ask_nothing);
    EXPECT_EQ(second.result, FileStatus::ok);
    EXPECT_TRUE(second.merged);
    EXPECT_EQ(note(month_on_disk(), 20, 1), "alpha");
    EXPECT_EQ(note(month_on_disk(), 21, 1), "bravo");
    EXPECT_EQ(note(b, 20, 1), "alpha") << "the writer holds what it wrote";
    // The base moves on with the save. If it kept the old stamp, B's next save would take its own
    // file for another writer's.
    EXPECT_EQ(base_b.stamp, stamp_data_file(dir, "CAL6.90"));

    // A's next save, with nothing new, brings B's text to A.
    EXPECT_TRUE(save_month_shared(dir, june_15, base_a, a, ask_nothing).merged);
    // A's text is unchanged since its save, so B's note counts as changed on their side only and
    // is taken over.
    EXPECT_EQ(note(a, 21, 1), "bravo");
    EXPECT_EQ(note(a, 20, 1), "alpha");
}

// A batch (an import, a sync) stages its files and puts them in place at
// its commit; a calendar's F3 between the two is not written over: the
// commit, under the same lock, finds the file replaced and saves it again,
// merged.  Either order of a new file and an existing one.
TEST_F(SharedSaves, ASaveBetweenABatchsStageAndItsCommitIsMergedNotLost) {
    for (const bool file_there_before : {false, true}) {
        std::filesystem::remove(data_path("CAL6.90"));
        if (file_there_before) {
            MonthGrid first;
            read_month(dir, june_15, first);
            ASSERT_EQ(save_calendar(dir, june_15, first), FileStatus::ok);
        }
        // The batch state belongs to this object. dir names the same directory but stands outside
        // the batch, so its saves go to disk at once while those through batch_dir wait for the
        // commit.
        const DataDir batch_dir(data_dir);  // the import's own view of the directory
        batch_dir.begin_batch();
        MonthGrid imported;
        MonthBase imported_base;
        read_month(batch_dir, june_15, imported, imported_base);
        set_note(imported, 20, 1, "imported");
        KeepAlways keep_theirs(Keep::theirs);
        ASSERT_EQ(save_month_shared(batch_dir, june_15, imported_base, imported, keep_theirs).result, FileStatus::ok);

        // F3 in a calendar that read the month before the batch was staged.
        MonthGrid typed;
        MonthBase typed_base;
        read_month(dir, june_15, typed, typed_base);
        set_note(typed, 21, 2, "typed");
        KeepAlways ask_nothing(Keep::mine);
        ASSERT_EQ(save_month_shared(dir, june_15, typed_base, typed, ask_nothing).result, FileStatus::ok);
        EXPECT_EQ(note(month_on_disk(), 21, 2), "typed");

        // The staged file was built without the typed note. Put in place as it is, it would drop
        // the note; the commit merges once more and keeps both cells.
        ASSERT_EQ(batch_dir.commit_batch(), FileStatus::ok) << file_there_before;
        batch_dir.end_batch();
        EXPECT_EQ(note(month_on_disk(), 21, 2), "typed") << "the typed note survives the commit";
        EXPECT_EQ(note(month_on_disk(), 20, 1), "imported") << "and the batch's note is there";
        EXPECT_EQ(data_files(), std::vector<std::string>{"CAL6.90"}) << "no staged file is left";
    }
}

// The same, when the calendar's F3 wrote the very cell the batch filled:
// the commit's new save meets the conflict, and the chooser of the save
// that staged the file settles it, as that save would have (so the batch's
// chooser lives until its commit).
TEST_F(SharedSaves, AConflictFoundAtABatchsCommitIsSettledByTheChooserItWasStagedWith) {
    struct Recording : ConflictChooser {
        explicit Recording(Keep k) : keep(k) {}
        Keep keep;
        // The list shows when and how often the chooser was asked, not only what came of it.
        std::vector<int> asked;
        std::optional<Keep> choose(int at) override {
            asked.push_back(at);
            return keep;
        }
    };
    // The batch is the side that merges at the commit, so mine means the imported note and theirs
    // the typed one that is on disk by then.
    const struct {
        Keep keep;
        const char* line1;
        const char* line2;
    } keeps[] = {
        {Keep::theirs, "typed", ""},
        {Keep::mine, "imported", ""},
        {Keep::both, "imported", "typed"},
    };
    for (const auto& c : keeps) {
        std::filesystem::remove(data_path("CAL6.90"));
        const DataDir batch_dir(data_dir);
        batch_dir.begin_batch();
        MonthGrid imported;
        MonthBase imported_base;
        read_month(batch_dir, june_15, imported, imported_base);
        set_note(imported, 20, 1, "imported");
        Recording chooser(c.keep);
        ASSERT_EQ(save_month_shared(batch_dir, june_15, imported_base, imported, chooser).result, FileStatus::ok);
        EXPECT_TRUE(chooser.asked.empty()) << "nothing to settle at the staging";

        MonthGrid typed;
        MonthBase typed_base;
        read_month(dir, june_15, typed, typed_base);
        set_note(typed, 20, 1, "typed");
        KeepAlways ask_nothing(Keep::mine);
        ASSERT_EQ(save_month_shared(dir, june_15, typed_base, typed, ask_nothing).result, FileStatus::ok);

        ASSERT_EQ(batch_dir.commit_batch(), FileStatus::ok);
        batch_dir.end_batch();
        const int keep = static_cast<int>(c.keep);
        EXPECT_EQ(chooser.asked, std::vector<int>{20}) << keep;
        EXPECT_EQ(note(month_on_disk(), 20, 1), c.line1) << keep;
        EXPECT_EQ(note(month_on_disk(), 20, 2), c.line2) << keep;
        EXPECT_EQ(data_files(), std::vector<std::string>{"CAL6.90"}) << keep;
    }
}

TEST_F(SharedSaves, AConflictIsAskedAndNoAnswerWritesNothing) {
    MonthGrid a, b;
    MonthBase base_a, base_b;
    read_month(dir, june_15, a, base_a);
    read_month(dir, june_15, b, base_b);
    set_note(a, 20, 1, "alpha");
    set_note(b, 20, 1, "bravo");
    // Changed by B alone, so it would merge by itself. It must stay out of the file as well while
    // cell 20 is unanswered.
    set_note(b, 22, 1, "unasked");
    KeepAlways keep_mine(Keep::mine);
    ASSERT_EQ(save_month_shared(dir, june_15, base_a, a, keep_mine).result, FileStatus::ok);
    const std::string after_a = read_data("CAL6.90");

    struct Cancel : ConflictChooser {
        std::vector<int> asked;
        std::optional<Keep> choose(int at) override {
            asked.push_back(at);
            return std::nullopt;
        }
    } cancel;
    const MonthBase base_before = base_b;
    const SharedSave s = save_month_shared(dir, june_15, base_b, b, cancel);
    EXPECT_TRUE(s.cancelled);
    EXPECT_NE(s.result, FileStatus::ok);
    EXPECT_EQ(cancel.asked, std::vector<int>{20});
    EXPECT_EQ(read_data("CAL6.90"), after_a);
    EXPECT_EQ(note(b, 20, 1), "bravo") << "the edits stay";
    // With the base unmoved the next save meets the same conflict and asks again; a newer stamp
    // would say that alpha had been seen.
    EXPECT_EQ(base_b.stamp, base_before.stamp);

    KeepAlways keep_both(Keep::both);
    EXPECT_EQ(save_month_shared(dir, june_15, base_b, b, keep_both).result, FileStatus::ok);
    EXPECT_EQ(note(month_on_disk(), 20, 1), "bravo");
    EXPECT_EQ(note(month_on_disk(), 20, 2), "alpha");
    EXPECT_EQ(note(month_on_disk(), 22, 1), "unasked");
}

TEST_F(SharedSaves, AFileRemovedOnDiskGetsMine) {
    MonthGrid a;
    MonthBase base;
    read_month(dir, june_15, a, base);
    set_note(a, 20, 1, "first");
    KeepAlways keep_mine(Keep::mine);
    ASSERT_EQ(save_month_shared(dir, june_15, base, a, keep_mine).result, FileStatus::ok);
    set_note(a, 21, 1, "second");
    ASSERT_EQ(std::remove(data_path("CAL6.90").c_str()), 0);
    // A missing file must not be merged as an empty month: "first" is in the base and in mine, so
    // an empty theirs would read as cleared on their side and the note would be lost.
    const SharedSave s = save_month_shared(dir, june_15, base, a, keep_mine);
    EXPECT_EQ(s.result, FileStatus::ok);
    EXPECT_FALSE(s.merged);
    EXPECT_EQ(note(month_on_disk(), 20, 1), "first");
    EXPECT_EQ(note(month_on_disk(), 21, 1), "second");
}

TEST_F(SharedSaves, AFileThatBecameUnreadableIsNotWrittenOver) {
    MonthGrid a;
    MonthBase base;
    read_month(dir, june_15, a, base);
    KeepAlways keep_mine(Keep::mine);
    ASSERT_EQ(save_month_shared(dir, june_15, base, a, keep_mine).result, FileStatus::ok);
    // Its name now holds a FIFO: nothing there can be read to merge with.
    ASSERT_EQ(std::remove(data_path("CAL6.90").c_str()), 0);
    ASSERT_EQ(::mkfifo(data_path("CAL6.90").c_str(), 0644), 0);
    set_note(a, 20, 1, "typed");
    EXPECT_EQ(save_month_shared(dir, june_15, base, a, keep_mine).result, FileStatus::failed);
    struct stat st;
    // stat looks at the name without opening it, since opening a FIFO to read would wait for a
    // writer.
    ASSERT_EQ(::stat(data_path("CAL6.90").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(note(a, 20, 1), "typed");
}

TEST_F(SharedSaves, AFileRewrittenWithTheSameBytesSavesAsIs) {
    MonthGrid a;
    MonthBase base;
    read_month(dir, june_15, a, base);
    KeepAlways keep_mine(Keep::mine);
    ASSERT_EQ(save_month_shared(dir, june_15, base, a, keep_mine).result, FileStatus::ok);
    const std::string bytes = read_data("CAL6.90");
    // Removed and written again, the file is a new one with the old contents. merged stays false
    // below because those contents equal the base, so there is nothing of another writer's to take
    // in.
    ASSERT_EQ(std::remove(data_path("CAL6.90").c_str()), 0);
    write_data("CAL6.90", bytes);  // a sync that wrote it again
    set_note(a, 20, 1, "typed");
    const SharedSave s = save_month_shared(dir, june_15, base, a, keep_mine);
    EXPECT_EQ(s.result, FileStatus::ok);
    EXPECT_FALSE(s.merged);
}

TEST_F(SharedSaves, TwoLinesOfOneDaySheetFromTwoWriters) {
    DaySheet a{}, b{};
    DaySheetBase base_a, base_b;
    // An empty day file gives both writers the same base without any appointments. Each then fills
    // a different line, complete with time and text.
    write_data("app06-15.90", "");
    read_day_sheet(dir, june_15, a, base_a);
    read_day_sheet(dir, june_15, b, base_b);
    set_line(a, 8, "alpha");
    set_line(b, 10, "bravo");
    KeepAlways keep_mine(Keep::mine);
    ASSERT_EQ(save_day_sheet_shared(dir, june_15, base_a, a, keep_mine).result, FileStatus::ok);
    const SharedSave s = save_day_sheet_shared(dir, june_15, base_b, b, keep_mine);
    EXPECT_EQ(s.result, FileStatus::ok);
    EXPECT_TRUE(s.merged);
    DaySheet disk{};
    read_day_sheet(dir, june_15, disk);
    EXPECT_EQ(text_of(disk, 8), "alpha");
    EXPECT_EQ(text_of(disk, 10), "bravo");
}

TEST_F(SharedSaves, ADaySheetFirstSavedElsewhereIsMergedWithTheTemplateAsBase) {
    DaySheet model = empty_sheet();
    std::string bytes;
    // Written short and without a Ctrl-Z: the lines are not padded to 78, which the reader takes
    // as well.
    for (const auto& line : model.lines) bytes += std::string(line) + "\r\n";
    write_data("MODEL.APT", bytes);
    DaySheet a{}, b{};
    DaySheetBase base_a, base_b;
    // The case depends on this: with no day file both writers start from the template, so it is
    // the base they share.
    ASSERT_EQ(read_day_sheet(dir, june_15, a, base_a), DaySheetSource::day_template);
    read_day_sheet(dir, june_15, b, base_b);
    set_line(a, 8, "alpha");
    set_line(b, 10, "bravo");
    KeepAlways keep_mine(Keep::mine);
    ASSERT_EQ(save_day_sheet_shared(dir, june_15, base_a, a, keep_mine).result, FileStatus::ok);
    EXPECT_TRUE(save_day_sheet_shared(dir, june_15, base_b, b, keep_mine).merged);
    EXPECT_EQ(text_of(b, 8), "alpha");
    EXPECT_EQ(text_of(b, 10), "bravo");
}

}  // namespace
}  // namespace tulvo
