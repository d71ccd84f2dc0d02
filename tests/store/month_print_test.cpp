/*
 * Tests the printing of a month grid to a text file, with box characters kept or turned into plain
 * ASCII. The expected print is put together independently of the printing code and compared byte
 * for byte. Printing also reports its outcome on screen and waits for a key, so each test that
 * prints scripts one beforehand and most check that it was used up. Failures must show their own
 * message and leave an earlier print as it was.
 */
#include "store/month_print.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "month/month_editor.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "store/print_text.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

using testing::cp437;
using testing::day_of;
using testing::FileSizeLimit;

TEST(ToPlainAscii, SingleLineBoxCharactersOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\xDA\xC4\xC2\xC4\xBF", "+-+-+"},
        {"\xB3\xC3\xC5\xB4\xC0\xC1\xD9", "|++++++"},
        {"\xC9\xCD\xBB\xBA\xC8\xBC", "\xC9\xCD\xBB\xBA\xC8\xBC"},  // double lines stay
        {"Dentist 9h \xFF\x80", "Dentist 9h \xFF\x80"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The conversion works in place, so each literal is copied into a writable buffer first.
        char text[32];
        std::strcpy(text, c.in);
        to_plain_ascii(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

// Prepares a February 1990 grid with two notes, one on a day and one in a cell outside the month.
// The first note ends in a single and a double line character, because plain mode changes the
// former to '-' and keeps the latter.
class MonthPrint : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        build_month_grid(feb, grid);
        std::memcpy(grid.cells[17].lines[1] + 1, "Dentist \xC4\xCD", 10);  // the 14th
        std::memcpy(grid.cells[40].lines[3] + 1, "outside   ", 10);
    }

    // The expected print of the grid above; '|' and '-' stand for the box
    // characters in mode 1.
    std::string expected(int mode) const {
        // Mode 2 alone is plain here, which matches how the tests treat mode 0 as mode 1.
        const bool plain = mode == 2;
        auto box = [&](const std::string& s) { return plain ? s : cp437(s); };
        const std::string blank = "  ---------";
        const std::string numbers[6] = {
            blank + blank + blank + blank + " 1--------- 2--------- 3---------",
            " 4--------- 5--------- 6--------- 7--------- 8--------- 9---------10---------",
            "11---------12---------13---------14---------15---------16---------17---------",
            "18---------19---------20---------21---------22---------23---------24---------",
            "25---------26---------27---------28---------" + blank + blank + blank,
            blank + blank + blank + blank + blank + blank + blank,
        };
        const std::string empty = "|          ";
        const std::string notes = box(empty + empty + empty + empty + empty + empty + empty) + box("|");
        std::string out = "FEBRUARY 1990\r\n";
        for (int week = 0; week < 6; ++week) {
            // The right edge of a number line is a top corner in the first week and a tee joining
            // the line above to the one below in later weeks; plain mode has '+' for both.
            const std::string corner = plain ? "+" : (week == 0 ? "\xBF" : "\xB4");
            out += box(numbers[week]) + corner + "\r\n" + notes + "\r\n";
            for (int j = 1; j <= 3; ++j) {
                std::string line = notes;
                // Cell 17 is week 2, column 3 (17 = 2 * 7 + 3), so its text starts at 3 * 11 = 33,
                // plus 1 to pass the box character. Cell 40 is likewise week 5, column 5, starting
                // at 55 + 1.
                if (week == 2 && j == 1) line.replace(33 + 1, 10, plain ? "Dentist -\xCD" : "Dentist \xC4\xCD");
                if (week == 5 && j == 3) line.replace(55 + 1, 10, "outside   ");
                // A line without notes follows each of the cell's three note lines, so a week
                // takes 2 + 3 * 2 = 8 printed lines, and six weeks plus the bottom border make 49.
                out += line + "\r\n" + notes + "\r\n";
            }
        }
        out += plain ? "+----------+----------+----------+----------+----------+----------+----------+"
                     : "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                       "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                       "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                       "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9";
        return out + "\r\n";
    }

    const CalDate feb = day_of(1990, 1, 1);
    MonthGrid grid;
};

TEST_F(MonthPrint, BothModesByteForByte) {
    for (int16_t mode : {print_with_graphics, print_plain}) {
        SCOPED_TRACE(mode);
        const MonthGrid before = grid;
        con.push_char('x');
        // An unusual attribute, to show that the message is drawn in the current one.
        set_attribute(0x70);
        print_calendar(dir, mode, feb, grid);
        const std::string file = read_data("CAL2-90.prn");
        const std::string want = expected(mode);
        EXPECT_EQ(file, want);
        EXPECT_EQ(file.size(), 15u + 49u * 80u);                 // the title and 49 lines of 78, each with CR LF
        EXPECT_EQ(std::memcmp(&before, &grid, sizeof grid), 0);  // the grid is only read

        EXPECT_EQ(con.text(23, 0, 32), "Print file created: CAL2-90.prn ");
        EXPECT_EQ(con.text(24, 0, 14), "Press any key ");
        EXPECT_EQ(con.attr_at(23, 20), 0x70);
        EXPECT_EQ(con.keys_left(), 0u);  // the key was waited for
    }
}

TEST_F(MonthPrint, ModeOtherThanTwoKeepsBoxCharacters) {
    con.push_char('x');
    print_calendar(dir, 0, feb, grid);
    EXPECT_EQ(read_data("CAL2-90.prn"), expected(1));
}

TEST_F(MonthPrint, FailuresAreReportedNeverAsCreated) {
    enum How { directory_in_the_way, missing_directory, disk_full };
    struct Case {
        const char* what;
        How how;
    } cases[] = {
        {"a directory has the file's name", directory_in_the_way},
        {"the data directory does not exist", missing_directory},
        {"writing fails part-way", disk_full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the messages of the round before, which would otherwise satisfy the screen checks
        // even if this round drew nothing.
        con.fill(' ', 7);
        con.push_char('x');
        set_attribute(0x1E);
        if (c.how == directory_in_the_way) {
            ASSERT_EQ(::mkdir(data_path("CAL2-90.prn").c_str(), 0755), 0);
            print_calendar(dir, 1, feb, grid);
            // The directory has to go again, since the last case writes an ordinary file under the
            // same name.
            ASSERT_EQ(::rmdir(data_path("CAL2-90.prn").c_str()), 0);
        } else if (c.how == missing_directory) {
            use_data_dir(data_path("missing"));
            print_calendar(dir, 1, feb, grid);
            // Back to the fixture's own directory, which the next case needs for its earlier
            // print.
            use_data_dir(data_dir);
        } else {
            write_data("CAL2-90.prn", "earlier print");
            {
                // The whole print is 15 + 49 * 80 = 3935 bytes, so the limit is reached after
                // writing has begun.
                FileSizeLimit limit(1000);
                print_calendar(dir, 1, feb, grid);
            }
            EXPECT_EQ(read_data("CAL2-90.prn"), "earlier print");
        }
        EXPECT_EQ(con.text(23, 0, 24), "Unable to write to file ");
        EXPECT_EQ(con.text(24, 0, 14), "Press any key ");
        EXPECT_EQ(con.attr_at(23, 0), 0x1E);
        EXPECT_EQ(con.keys_left(), 0u);
    }
}

}  // namespace
}  // namespace tulvo
