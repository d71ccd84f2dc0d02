/*
 * Drives the whole calendar program through scripted keys and then looks at the screen and the
 * files it leaves. The script is pushed first, run_calendar reads it from the console, and
 * KeysExhausted ends the run when no key is left, with the screen as it stood at that moment. A
 * second run in the same test starts again from the overview, so it needs its full script, but it
 * finds the files the first run saved. The later tests swap in a console that also plays a second
 * writer, to try out merging.
 */
#include "app/run_calendar.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/colours.h"
#include "screen/keyboard.h"
#include "store/month_file.h"
#include "store/shared_save.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

using testing::cp437;

// The clock is fixed at 15 March 1990 so that cell positions can be written down as numbers. The
// month's 1st is a Thursday, weekday 4, so a day's cell is day - 1 + 4.
class RunCalendar : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        today(15, 2, 90, 4);  // Thursday 15 March 1990
    }
    // The arguments follow struct tm: the month counts from 0, the year from 1900 and the weekday
    // from Sunday as 0.
    void today(int mday, int mon, int year, int wday) {
        con.now.tm_mday = mday;
        con.now.tm_mon = mon;
        con.now.tm_year = year;
        con.now.tm_wday = wday;
    }
    // Runs the program until the key script is used up.
    void run() { EXPECT_THROW(run_calendar(dir), KeysExhausted); }

    // The screen row and column of the first note line of day `day` in a
    // month whose 1st falls on `first`.
    static int note_row(int day, int first) { return ((day - 1 + first) / 7) * 4 + 2; }
    // A cell is 11 columns wide and 4 rows high, its first column is the border, and the title
    // takes row 0. For the 15th with the 1st on weekday 4 the cell is 18: week 2, weekday 4, so
    // its first note line is at row 10, column 45.
    static int note_col(int day, int first) { return ((day - 1 + first) % 7) * 11 + 1; }
};

TEST_F(RunCalendar, StartsOnTheOverviewInTheColoursOfTheColourFile) {
    // The fifth to eighth bytes differ from one another, so two colours read in the wrong order
    // would be noticed.
    write_data("TULVO.CFG", std::string("\x07\x70\x07\x70\x2E\x4F\x30\x03", 8));
    con.push_idle();
    run();
    EXPECT_EQ(con.text(0, 15, 15), "Quarle Calendar");
    EXPECT_EQ(con.attr_at(0, 15), 0x2E);
    EXPECT_EQ(colours.attr_highlight, 0x4F);
    EXPECT_EQ(colours.attr_popup, 0x30);
    EXPECT_EQ(colours.attr_popup_highlight, 0x03);
    EXPECT_EQ(con.text(9, 23, 12), "  MARCH     ") << "today's month in the centre block";
}

TEST_F(RunCalendar, ChoosingTheSameMonthAgainKeepsTheDay) {
    con.push_char(ch::enter);
    con.push_char(ch::esc);    // nothing typed: straight back to the overview
    con.push_char(ch::enter);  // March again
    con.push_idle();
    run();
    EXPECT_EQ(con.text(0, 0, 10), "MARCH 1990");
    // March 1990 begins on a Thursday: the 15th is cell 18, row 9, column 44.
    EXPECT_EQ(con.attr_at(9, 44), colours.attr_highlight);
    // The 1st is cell 4, in the same column as the 15th but in the top week; this shows that the
    // highlight did not fall back to the start of the month.
    EXPECT_EQ(con.attr_at(1, 44), colours.attr_normal);
    EXPECT_EQ(con.cursor_row(), 10);
    EXPECT_EQ(con.cursor_col(), 45);
}

TEST_F(RunCalendar, AnotherMonthOpensOnTheDayTheOverviewLeft) {
    // Stepping to another month on the overview moves the working date to its 1st, so the editor
    // does not carry the 15th over.
    con.push_ext(scan::right);  // April, stepped forward: the 1st
    con.push_char(ch::enter);
    con.push_idle();
    run();
    EXPECT_EQ(con.text(0, 0, 10), "APRIL 1990");
    EXPECT_EQ(con.attr_at(1, 0), colours.attr_highlight) << "1 April 1990 is a Sunday, cell 0";
}

TEST_F(RunCalendar, F3SavesAndShowsTheMonthAsReadBack) {
    con.push_char(ch::enter);
    con.push_text("Dentist");
    con.push_ext(scan::f3);
    con.push_idle();
    run();
    const std::string file = read_data("CAL3.90");
    ASSERT_EQ(file.size(), 24u * 79u);
    // Week 2, note line 1: file line 9, the 15th's cell (weekday 4).
    EXPECT_EQ(file.substr(9 * 79 + 4 * 11, 11), cp437("|Dentist   "));
    EXPECT_EQ(con.text(note_row(15, 4), note_col(15, 4), 7), "Dentist");
    EXPECT_EQ(con.attr_at(9, 44), colours.attr_highlight) << "the editor starts again on the same day";
}

TEST_F(RunCalendar, NotesPersistAndOverrideSpecialDays) {
    write_data("spec.day", "0 2 15 0 0 Ides\r\n");
    con.push_char(ch::enter);
    con.push_idle();
    run();
    EXPECT_EQ(con.text(note_row(15, 4), note_col(15, 4), 4), "Ides") << "a month without a file gets its labels";

    // A file of blanks is still a file. The first run saved nothing, so this is the first time the
    // month has one, and its mere presence keeps the label from spec.day away.
    write_data("CAL3.90", std::string(24 * 79, ' '));
    con.push_char(ch::enter);
    con.push_idle();
    EXPECT_THROW(run_calendar(dir), KeysExhausted);
    EXPECT_EQ(con.text(note_row(15, 4), note_col(15, 4), 4), "    ") << "a loaded month shows only its file";
}

// The day numbers do not depend on the file: what it is too short to supply stays as laid out for
// the month, and the highlight still lands on the 15th.
TEST_F(RunCalendar, AMonthFileCutShortKeepsTheDayNumbersItLacks) {
    write_data("CAL3.90", "");
    con.push_char(ch::enter);
    con.push_idle();
    run();
    EXPECT_EQ(con.text(9, 44, 2), "15");
    EXPECT_EQ(con.attr_at(9, 44), colours.attr_highlight) << "the editor still finds today";
}

TEST_F(RunCalendar, CtrlRightAndLeftStepAcrossTheYear) {
    // The 15th and the 1st of a month fall on the same weekday, so December's 1st is a Saturday,
    // weekday 6.
    today(15, 11, 90, 6);  // Saturday 15 December 1990
    con.push_char(ch::enter);
    con.push_ext(scan::ctrl_right);
    con.push_char('n');
    con.push_ext(scan::f3);
    con.push_idle();
    run();
    EXPECT_EQ(con.text(0, 0, 12), "JANUARY 1991");
    EXPECT_TRUE(data_exists("CAL1.91"));
    // 1 January 1991 is a Tuesday: cell 2, where the typed "n" went.
    EXPECT_EQ(read_data("CAL1.91").substr(1 * 79 + 2 * 11, 2), cp437("|n"));

    // The clock still says December, so this run steps into January and back. Stepping back lands
    // on the last day: 30 + 6 is cell 36, week 5, weekday 1, hence row 21, column 11.
    con.push_char(ch::enter);
    con.push_ext(scan::ctrl_right);
    con.push_ext(scan::ctrl_left);
    con.push_idle();
    run();
    EXPECT_EQ(con.text(0, 0, 13), "DECEMBER 1990");
    EXPECT_EQ(con.attr_at(21, 11), colours.attr_highlight) << "back on the last day: the 31st, cell 36";
}

TEST_F(RunCalendar, FailedSaveKeepsTheNotesAndLeavingStillAsks) {
    // A directory in the file's place makes the save fail whatever rights the test runs with,
    // which a read-only file would not.
    std::filesystem::create_directory(data_path("CAL3.90"));  // nothing can replace it
    con.push_char(ch::enter);
    con.push_char('x');
    con.push_ext(scan::f3);
    con.push_idle();
    run();
    // Like every message that waits for a key, it says so.
    EXPECT_EQ(con.text(24, 0, 38), "Unable to write to file  Press any key");

    // The first run stopped at the message. This one repeats the keys and goes on past it, to show
    // that a failed save does not mark the month as saved.
    con.push_char(ch::enter);
    con.push_char('x');
    con.push_ext(scan::f3);
    con.push_char(' ');  // the key that ends the message
    con.push_char(ch::esc);
    con.push_idle();
    EXPECT_THROW(run_calendar(dir), KeysExhausted);
    EXPECT_EQ(con.text(note_row(15, 4), note_col(15, 4), 1), "x") << "the month keeps what was typed";
    EXPECT_EQ(con.text(24, 0, 40), "Calendar has not been saved. Exit? (y,n)");
}

// After F3 the editor starts again on the day it was on, so that the next
// Shift-Tab lands on the day before that one.
TEST_F(RunCalendar, F3KeepsTheHighlightedDay) {
    con.push_char(ch::enter);
    con.push_char(ch::tab);
    con.push_char(ch::tab);  // the 17th: cell 20, row 9, column 66
    con.push_ext(scan::f3);
    con.push_idle();
    run();
    ASSERT_TRUE(data_exists("CAL3.90"));
    EXPECT_EQ(con.attr_at(9, 66), colours.attr_highlight);
    EXPECT_EQ(con.attr_at(9, 44), colours.attr_normal) << "not back on the working date's 15th";

    con.push_char(ch::enter);
    con.push_char(ch::tab);
    con.push_char(ch::tab);
    con.push_ext(scan::f3);
    con.push_ext(scan::shift_tab);
    con.push_idle();
    EXPECT_THROW(run_calendar(dir), KeysExhausted);
    EXPECT_EQ(con.attr_at(9, 55), colours.attr_highlight) << "the 16th";
}

// F2 from each screen to 28 February 2031 (the 1st a Saturday: the 28th is
// cell 33, row 17, column 55); Enter at the prompt for today.
TEST_F(RunCalendar, F2OpensTheMonthOfTheDayTypedWithThatDayHighlighted) {
    // With no template, Page Down on a day that has no sheet gives a message instead of a sheet,
    // and the case that starts from the day sheet could not be reached.
    write_data("MODEL.APT", testing::read_file(std::string(TULVO_SOURCE_DIR) + "/data/MODEL.APT"));
    // Spells out F2, the text as single characters and Enter. With no text it is F2 and Enter
    // alone, which asks for today.
    const auto typed = [](const char* text) {
        std::vector<KeyEvent> keys{KeyEvent{KeyKind::extended, scan::f2}};
        for (const char* p = text; *p != '\0'; ++p) keys.push_back(KeyEvent{KeyKind::character, uint8_t(*p)});
        keys.push_back(KeyEvent{KeyKind::character, ch::enter});
        return keys;
    };
    const KeyEvent enter{KeyKind::character, ch::enter}, esc{KeyKind::character, ch::esc};
    const KeyEvent pgdn{KeyKind::extended, scan::pgdn};
    struct Case {
        const char* name;
        std::vector<KeyEvent> before, after;
        const char* title;
        int row, col;
    } cases[] = {
        {"from the overview", {}, {}, "FEBRUARY 2031", 17, 55},
        {"from the month", {enter}, {}, "FEBRUARY 2031", 17, 55},
        {"from the day sheet", {enter, pgdn}, {esc}, "FEBRUARY 2031", 17, 55},
        {"Enter: today", {enter, KeyEvent{KeyKind::extended, scan::ctrl_right}}, {}, "MARCH 1990", 9, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const KeyEvent& k : c.before) con.push_key(k.kind, k.code);
        // Row 9 marks the one case that expects today, so it is the one that types no date.
        for (const KeyEvent& k : typed(c.row == 9 ? "" : "2031-02-28")) con.push_key(k.kind, k.code);
        // F2 from a day sheet opens another sheet, not the month. The first run stops there to
        // check its heading, where 2031 is shown as 131; then all the keys are pushed again, with
        // Esc added to reach the month behind it.
        if (!c.after.empty()) {
            con.push_idle();
            run();
            EXPECT_EQ(con.text(0, 0, 17), "FRIDAY  2-28-131 ") << "that day's sheet";
            for (const KeyEvent& k : c.before) con.push_key(k.kind, k.code);
            for (const KeyEvent& k : typed("2031-02-28")) con.push_key(k.kind, k.code);
            for (const KeyEvent& k : c.after) con.push_key(k.kind, k.code);
        }
        con.push_idle();
        run();
        // One column more than the title is compared, so the tail of a longer title left on the
        // screen would fail.
        EXPECT_EQ(con.text(0, 0, static_cast<int>(std::strlen(c.title)) + 1), std::string(c.title) + " ");
        EXPECT_EQ(con.attr_at(c.row, c.col), colours.attr_highlight);
        EXPECT_EQ(con.cursor_row(), c.row + 1);
        EXPECT_EQ(con.cursor_col(), c.col + 1);
    }
}

// Home on the overview goes to today itself, also in the month the overview
// was entered from (whose own day would otherwise come back); Home in
// another month opens today's.
TEST_F(RunCalendar, HomeGoesToToday) {
    con.push_char(ch::enter);
    con.push_char(ch::tab);
    con.push_ext(scan::pgdn);  // the 16th becomes the working day (no sheet: a message, a key)
    con.push_char(' ');
    con.push_char(ch::esc);
    // The working day is now the 16th. Without Home, Enter would open March on that day again.
    con.push_ext(scan::home);
    con.push_char(ch::enter);
    con.push_idle();
    run();
    EXPECT_EQ(con.text(0, 0, 10), "MARCH 1990");
    EXPECT_EQ(con.attr_at(9, 44), colours.attr_highlight) << "the 15th";
    EXPECT_EQ(con.attr_at(9, 55), colours.attr_normal);

    con.push_char(ch::enter);
    con.push_ext(scan::ctrl_right);
    con.push_ext(scan::ctrl_right);
    con.push_ext(scan::home);
    con.push_idle();
    run();
    EXPECT_EQ(con.text(0, 0, 10), "MARCH 1990");
    EXPECT_EQ(con.attr_at(9, 44), colours.attr_highlight);
}

// The mark is drawn, never saved: the month file is the same byte for byte
// with the mark on the screen as without it.
TEST_F(RunCalendar, TheMonthFileIsTheSameWithMarksAsWithout) {
    std::string sheet = testing::read_file(std::string(TULVO_SOURCE_DIR) + "/data/MODEL.APT");
    sheet.replace(6 * 80 + 11, 7, "Dentist");
    std::string saved[2];
    for (int with_sheet = 1; with_sheet >= 0; --with_sheet) {
        // Both runs must start without a month file; otherwise the second would load what the
        // first saved and the comparison would prove little.
        std::filesystem::remove(data_path("CAL3.90"));
        if (with_sheet != 0) {
            write_data("app03-15.90", sheet);
        } else {
            std::filesystem::remove(data_path("app03-15.90"));
        }
        con.push_char(ch::enter);
        con.push_text("Note");
        con.push_ext(scan::f3);
        con.push_idle();
        run();
        // The mark sits right after the two digits of the day number, at column 44 + 2, in place
        // of the rule's 0xC4.
        EXPECT_EQ(con.cell(9, 46).ch, with_sheet != 0 ? 0x07 : 0xC4);
        EXPECT_EQ(con.attr_at(9, 46), colours.attr_highlight);
        saved[with_sheet] = read_data("CAL3.90");
    }
    ASSERT_EQ(saved[1].size(), 24u * 79u);
    EXPECT_EQ(saved[1], saved[0]);
    EXPECT_EQ(saved[1].substr(8 * 79 + 4 * 11, 11), cp437("15---------"));
}

TEST_F(RunCalendar, PathTooLongForTheColourFileEndsBeforeTheFirstScreen) {
    use_data_dir(std::string(41, 'd'));
    try {
        run_calendar(dir);
        FAIL();
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.message, "\nMaximum path length exceeded");
    }
    // No poll for a key took place, so the program ended before it waited for any input.
    EXPECT_EQ(con.polls, 0);
}

TEST_F(RunCalendar, EscOnTheOverviewEndsWithStatusZero) {
    con.push_char(ch::esc);
    try {
        run_calendar(dir);
        FAIL();
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    // The overview's title began in this cell, so a plain blank here shows that the screen was
    // cleared on the way out.
    EXPECT_EQ(con.cell(0, 15), (Cell{' ', 0x07}));
}

// Another calendar on the same directory saves the month while this one is
// still typing into it.
class RunCalendarShared : public RunCalendar {
protected:
    // The clock is copied because the program now asks the other console for the time, and the
    // keys must go to that console too; a script pushed to con would not be read.
    void SetUp() override {
        RunCalendar::SetUp();
        other.now = con.now;
        set_console(&other);
    }
    // As the other writer: March 1990 read, `text` put on day `day`, saved.
    void saved_elsewhere(int day, const char* text) {
        // Nothing is saved at this point: the function is kept until the console calls it. It
        // holds the text as a bare pointer, so pass a literal or something that outlives the run.
        other.elsewhere = [this, day, text] {
            const CalDate march = testing::cal_date(15, 2, 90, 4);
            MonthGrid grid;
            read_month(dir, march, grid);
            std::memcpy(grid.cells[day - 1 + 4].lines[1] + 1, text, std::strlen(text));
            ASSERT_EQ(save_calendar(dir, march, grid), FileStatus::ok);
        };
    }
    void type_on_the_15th_and_save(const char* text) {
        other.push_char(ch::enter);
        other.push_text(text);
        other.push_ext(scan::f3);
    }
    void run() { EXPECT_THROW(run_calendar(dir), KeysExhausted); }
    // The first note line of day `day` in the file.
    std::string in_file(int day, int line = 1) {
        return read_data("CAL3.90").substr(((day + 3) / 7 * 4 + line) * 79 + (day + 3) % 7 * 11 + 1, 10);
    }
    std::string on_screen(int day, int line = 0) { return other.text(note_row(day, 4) + line, note_col(day, 4), 10); }
    testing::SavedElsewhereConsole other;
};

TEST_F(RunCalendarShared, ADaySavedElsewhereIsMergedShownAndSaid) {
    // The two writers touch different days, so the merge takes both without a question, and the
    // screen must show the other one's day as well.
    saved_elsewhere(16, "bravo");
    type_on_the_15th_and_save("alpha");
    run();  // waiting for the key that ends the message
    EXPECT_EQ(in_file(15), "alpha     ");
    EXPECT_EQ(in_file(16), "bravo     ");
    EXPECT_EQ(on_screen(15), "alpha     ");
    EXPECT_EQ(on_screen(16), "bravo     ");
    EXPECT_EQ(other.text(24, 0, 50), "Merged with changes saved elsewhere  Press any key");
}

TEST_F(RunCalendarShared, ASaveWithNothingChangedElsewhereSaysNothing) {
    type_on_the_15th_and_save("alpha");
    other.push_idle();
    run();
    EXPECT_EQ(in_file(15), "alpha     ");
    EXPECT_NE(other.text(24, 0, 6), "Merged");
}

// A day both calendars changed: the question, and what each answer does.
TEST_F(RunCalendarShared, ADayChangedOnBothSidesIsAskedAndEachAnswerDoesWhatItSays) {
    // Keeping both puts mine first and theirs on the next free line. Mine alone brings in nothing
    // from the other side, so no merge is reported. The capital T shows that case does not matter.
    struct Answer {
        char key;
        const char *line1, *line2;
        bool merged;
    } answers[] = {
        {'m', "alpha     ", "          ", false},
        {'T', "bravo     ", "          ", true},
        {'b', "alpha     ", "bravo     ", true},
    };
    for (const Answer& a : answers) {
        // Without this the file of the previous answer would be read at the start, and the day
        // would not begin empty on both sides.
        std::filesystem::remove(data_path("CAL3.90"));
        saved_elsewhere(15, "bravo");
        type_on_the_15th_and_save("alpha");
        other.push_char('x');  // no answer: ignored
        other.push_char(a.key);
        other.push_idle();
        run();
        EXPECT_EQ(in_file(15), a.line1) << a.key;
        EXPECT_EQ(in_file(15, 2), a.line2) << a.key;
        EXPECT_EQ(on_screen(15), a.line1) << a.key;
        EXPECT_EQ(on_screen(15, 1), a.line2) << a.key;
        EXPECT_EQ(other.text(24, 0, 6) == "Merged", a.merged) << a.key;
    }
}

TEST_F(RunCalendarShared, EscAtTheQuestionWritesNothingAndKeepsTheEdits) {
    saved_elsewhere(15, "bravo");
    type_on_the_15th_and_save("alpha");
    run();
    EXPECT_EQ(other.text(24, 0, 60), "Day 15 changed elsewhere. Keep mine, theirs or both? (m,t,b)");
    EXPECT_EQ(other.attr_at(note_row(15, 4), note_col(15, 4)), colours.attr_highlight) << "the day asked about";

    // The other writer's "bravo" is in the file by now. Left there, it would be loaded with the
    // month, and the same change again would raise no question.
    std::filesystem::remove(data_path("CAL3.90"));
    saved_elsewhere(15, "bravo");
    type_on_the_15th_and_save("alpha");
    // The first Esc gives up the save at the question; the second leaves the month, which still
    // counts as unsaved and therefore asks.
    other.push_char(ch::esc);
    other.push_char(ch::esc);
    run();
    EXPECT_EQ(in_file(15), "bravo     ") << "nothing written";
    EXPECT_EQ(on_screen(15), "alpha     ") << "the edits stay on the screen";
    EXPECT_EQ(other.text(24, 0, 40), "Calendar has not been saved. Exit? (y,n)") << "and are still unsaved";
}

TEST_F(RunCalendarShared, KeepingBothWithoutRoomSaysSoAndKeepsMine) {
    // A cell has three note lines and these texts fill them all, so "bravo" finds no free one. The
    // other writer is set up anew with each call, as each run needs its own save elsewhere.
    auto script = [&] {
        saved_elsewhere(15, "bravo");
        other.push_char(ch::enter);
        for (const char* line : {"one", "two", "three"}) {
            other.push_text(line);
            other.push_char(ch::enter);
        }
        other.push_ext(scan::f3);
        other.push_char('b');
    };
    script();
    run();
    EXPECT_EQ(other.text(24, 0, 42), "No room for both: kept mine  Press any key");

    std::filesystem::remove(data_path("CAL3.90"));
    script();
    // This key ends the message, so the run goes on and the file can be checked for the lines that
    // were kept.
    other.push_char(' ');
    other.push_idle();
    run();
    EXPECT_EQ(in_file(15), "one       ");
    EXPECT_EQ(in_file(15, 3), "three     ");
}

}  // namespace
}  // namespace tulvo
