/*
 * Tests how a month grid is saved to a data file named for its month and loaded back. A grid is
 * built for a date first, because loading lays the file's characters over an already built grid
 * and leaves the rest as it was. The tests fix the byte layout of a fresh file, then save, load
 * and save again to show nothing is lost, and feed in damaged files to show the grid keeps its
 * shape. The last two make saving fail and check the status, the screen and the earlier file.
 */
#include "store/month_file.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "screen/text_screen.h"
#include "store/data_dir.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

using testing::cp437;
using testing::day_of;
using testing::FileSizeLimit;

std::string crlf_line(const std::string& text) { return text + "\r\n"; }

// The shape that must survive whatever a file holds: 42 cells in weeks of seven, four screen rows
// per week from row 1, eleven columns per cell, and four lines of exactly 11 characters before the
// terminator. Cell 17, for example, sits at row 9, column 33.
void expect_well_formed(const MonthGrid& grid) {
    for (int i = 0; i < grid_cells; ++i) {
        EXPECT_EQ(grid.cells[i].row, (i / 7) * 4 + 1) << i;
        EXPECT_EQ(grid.cells[i].col, (i % 7) * 11) << i;
        for (int j = 0; j < 4; ++j) EXPECT_EQ(std::strlen(grid.cells[i].lines[j]), 11u) << i << "/" << j;
    }
}

class MonthFile : public testing::ScreenTest {
protected:
    // As the outer loop does: February 1990 built, then loaded from the file.
    MonthGrid load(const std::string& name) {
        MonthGrid grid;
        build_month_grid(day_of(1990, 1, 1), grid);
        auto stream = dir.open(name.c_str(), "rt");
        // ASSERT_NE needs a function returning void, so a failed open is recorded here and the
        // grid is returned as built.
        EXPECT_NE(stream, nullptr);
        if (stream) load_calendar(*stream, grid);
        return grid;
    }
};

// CalDate months count from 0 while the file name counts from 1, and the extension is the year
// less 1900, so January 2000 gets three digits: CAL1.100.
TEST_F(MonthFile, NameFromMonthAndYearsSince1900) {
    struct Case {
        int year, mon;
        const char* name;
    } cases[] = {{1990, 1, "CAL2.90"}, {1990, 11, "CAL12.90"}, {2000, 0, "CAL1.100"}, {2001, 11, "CAL12.101"}};
    for (const Case& c : cases) {
        char name[16];
        month_file_name(day_of(c.year, c.mon, 1), name);
        EXPECT_STREQ(name, c.name);
    }
    // Also saves through the real path, to show save_calendar uses the same name as
    // month_file_name.
    MonthGrid grid;
    const CalDate december = day_of(2001, 11, 1);
    build_month_grid(december, grid);
    ASSERT_EQ(save_calendar(dir, december, grid), FileStatus::ok);
    EXPECT_TRUE(data_exists("CAL12.101"));
}

TEST_F(MonthFile, FreshFebruary1990IsTwentyFourDosLines) {
    const CalDate feb = day_of(1990, 1, 1);
    MonthGrid grid;
    build_month_grid(feb, grid);
    ASSERT_EQ(save_calendar(dir, feb, grid), FileStatus::ok);
    const std::string file = read_data("CAL2.90");
    // Six weeks of four lines make 24, and each line is seven cells of 11 characters plus CR LF:
    // 77 + 2 = 79 bytes.
    ASSERT_EQ(file.size(), 24u * 79u);
    for (int line = 0; line < 24; ++line) EXPECT_EQ(file.substr(line * 79 + 77, 2), "\r\n") << line;
    const std::string blank_number = "  ---------";
    // The 1st of February 1990 is a Thursday, so four unnumbered cells come before it and day d
    // lies in cell d + 3.
    EXPECT_EQ(file.substr(0, 79), crlf_line(cp437(blank_number + blank_number + blank_number + blank_number +
                                                  " 1---------" + " 2---------" + " 3---------")));
    const std::string notes = "|          ";
    EXPECT_EQ(file.substr(79, 79), crlf_line(cp437(notes + notes + notes + notes + notes + notes + notes)));
    EXPECT_EQ(file.substr(16 * 79, 79), crlf_line(cp437("25---------26---------27---------28---------" + blank_number +
                                                        blank_number + blank_number)));
}

TEST_F(MonthFile, RoundTripKeepsEveryByteAndPosition) {
    const CalDate feb = day_of(1990, 1, 1);
    MonthGrid grid;
    build_month_grid(feb, grid);
    // Notes in a day, in cells outside the month and every byte a note can hold.
    std::memcpy(grid.cells[17].lines[1] + 1, "Dentist 9h", 10);
    std::memcpy(grid.cells[0].lines[3] + 1, "outside   ", 10);
    // Ten bytes written from offset 1, which leaves the box character in front and the terminator
    // behind untouched. NUL, CR, LF and Ctrl-Z are left out because text reading treats them
    // specially.
    std::memcpy(grid.cells[41].lines[2] + 1, "\xB3\xC4\xFF\x7F\x01\t~ !\x80", 10);
    ASSERT_EQ(save_calendar(dir, feb, grid), FileStatus::ok);
    const std::string first = read_data("CAL2.90");

    const MonthGrid loaded = load("CAL2.90");
    expect_well_formed(loaded);
    for (int i = 0; i < grid_cells; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_STREQ(loaded.cells[i].lines[j], grid.cells[i].lines[j]) << i << "/" << j;

    // Saving the loaded grid must reproduce the file exactly, which also catches a change that
    // loading and comparing cells would hide.
    ASSERT_EQ(save_calendar(dir, feb, loaded), FileStatus::ok);
    EXPECT_EQ(read_data("CAL2.90"), first);
}

TEST_F(MonthFile, DamagedFilesLoadWithoutHarm) {
    const std::string number_line =
        cp437(" 1--------- 2--------- 3--------- 4--------- 5--------- 6--------- 7---------");
    const std::string note_line =
        cp437("|abcdefghij|          |          |          |          |          |          ");
    std::string junk;  // every byte but Ctrl-Z, over and over
    for (int round = 0; round < 10; ++round)
        for (int b = 0; b < 256; ++b)
            if (b != 0x1A) junk.push_back(static_cast<char>(b));
    // Loading counts characters, not line ends: CR LF arrives as one newline, so 78 characters are
    // taken per line and the 78th is dropped. With "XYZ" added to the first line, X is taken as
    // the line end and the next cell line starts with "YZ", the newline and "|abcdefg". With three
    // characters missing, the newline and "|a" fill the end of cell 6. Where the bytes run out,
    // the built text stays.
    struct Case {
        const char* what;
        std::string bytes;
        int cell, line;
        std::string expected;  // that cell line after loading
    } cases[] = {
        {"empty file", "", 0, 0, cp437("  ---------")},
        {"empty file: the day numbers stay as built", "", 4, 0, cp437(" 1---------")},
        {"two lines only", number_line + "\r\n" + note_line + "\r\n", 0, 1, cp437("|abcdefghij")},
        {"two lines only: a later line stays as built", number_line + "\r\n" + note_line + "\r\n", 31, 0,
         cp437("28---------")},
        {"ends inside a cell line", number_line + "\r\n" + cp437("|abc"), 0, 1, cp437("|abc       ")},
        {"NUL bytes become spaces",
         number_line + "\r\n" +
             std::string("\xB3"
                         "ab\0\0cd",
                         7),
         0, 1,
         std::string("\xB3"
                     "ab  cd    ")},
        {"a long line shifts what follows", number_line + "XYZ\r\n" + note_line + "\r\n", 0, 1,
         std::string("YZ\n") + cp437("|abcdefg")},
        {"a short line shifts what follows", number_line.substr(0, 74) + "\r\n" + note_line + "\r\n", 6, 0,
         number_line.substr(66, 8) + "\n" + cp437("|a")},
        {"binary junk", junk, 0, 0, std::string(" \x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A")},
        {"Ctrl-Z ends the file", number_line + "\r\n\x1A" + note_line, 0, 1, cp437("|          ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_data("CAL2.90", c.bytes);
        const MonthGrid grid = load("CAL2.90");
        expect_well_formed(grid);
        EXPECT_EQ(std::string(grid.cells[c.cell].lines[c.line]), c.expected);
    }
}

TEST_F(MonthFile, CannotCreateFile) {
    const CalDate feb = day_of(1990, 1, 1);
    MonthGrid grid;
    build_month_grid(feb, grid);
    struct Case {
        const char* what;
        bool directory_in_the_way;
    } cases[] = {{"a directory has the file's name", true}, {"the data directory does not exist", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blanks the screen first, so that anything the failed save drew on the bottom row would
        // show up below.
        con.fill(' ', 7);
        if (c.directory_in_the_way) {
            ASSERT_EQ(::mkdir(data_path("CAL2.90").c_str(), 0755), 0);
        } else {
            use_data_dir(data_path("missing"));
        }
        EXPECT_EQ(save_calendar(dir, feb, grid), FileStatus::failed);  // no key is scripted: it must not wait
        EXPECT_EQ(con.text(24, 0, 24), std::string(24, ' ')) << "a writer never draws: the screen says it";
    }
}

TEST_F(MonthFile, FailedWriteKeepsTheEarlierFile) {
    const CalDate feb = day_of(1990, 1, 1);
    write_data("CAL2.90", "earlier contents");
    MonthGrid grid;
    build_month_grid(feb, grid);
    bool saved;
    {
        // A full file takes 1896 bytes, so a limit of 500 makes writing fail part-way. The inner
        // block ends the limit's lifetime before the checks read the file back.
        FileSizeLimit limit(500);
        saved = save_calendar(dir, feb, grid) == FileStatus::ok;
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(read_data("CAL2.90"), "earlier contents");
}

}  // namespace
}  // namespace tulvo
