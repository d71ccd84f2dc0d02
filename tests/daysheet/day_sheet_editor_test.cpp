/*
 * Drives the day sheet editor with scripted keys on a console in memory, then looks at the screen,
 * the cursor, the files in the data directory and the alarm calls. A test pushes its keys first
 * and then runs the editor, which either returns or runs out of keys; in the second case the
 * screen stands as it was when the next key was wanted. Screen row n shows line n of the file. The
 * later fixtures swap in a console that saves the same sheet from elsewhere, or pass a place for
 * the day chosen with F2.
 */
#include "daysheet/day_sheet_editor.h"

#include <cstring>
#include <filesystem>
#include <optional>

#include "daysheet/day_sheet_support.h"
#include "screen/colours.h"
#include "screen/keyboard.h"
#include "store/day_sheet.h"
#include "store/dir_identity.h"

namespace tulvo::testing {
namespace {

using namespace keys;

// The editor on the shipped template; the console's clock says it is
// 9:10 on 15 June 1990, so that day is today.
class DaySheetEditor : public ScreenTest {
protected:
    // Runs before each test, so a test may remove or replace MODEL.APT without affecting the next
    // one.
    void SetUp() override {
        ScreenTest::SetUp();
        use_colours();
        write_data("MODEL.APT", model);
    }
    // Runs the editor until the script is used up (it must not return before).
    void run_until_keys_run_out(const CalDate& date = june_15_1990()) {
        // The exception passes right through the editor, so edits that were not saved are gone
        // afterwards. A second run in the same test has to type them again.
        EXPECT_THROW(day_sheet_editor(dir, date), KeysExhausted);
    }
    // Runs the editor, which must return before the script is used up.
    void run_to_return(const CalDate& date = june_15_1990()) { EXPECT_NO_THROW(day_sheet_editor(dir, date)); }

    // Set when the fixture is constructed, so it is ready when SetUp writes it to disk. Tests
    // compare the screen and saved sheets with this copy, not with the file.
    std::string model = shipped_template();
};

TEST_F(DaySheetEditor, StartsOnTheFirstAppointmentLine) {
    run_until_keys_run_out();
    EXPECT_EQ(con.cursor_row(), 4);
    EXPECT_EQ(con.cursor_col(), 0);
    EXPECT_EQ(con.text(0, 0, 15), "FRIDAY  6-15-90");
    // A record is 80 bytes in the file, of which the first 78 are columns of the sheet; hence the
    // cut at 78 here and in the other row comparisons.
    EXPECT_EQ(con.row_text(4).substr(0, 78), record(model, 4));
}

TEST_F(DaySheetEditor, WithoutFileAndTemplateSaysSoAndReturnsAfterOneKey) {
    std::filesystem::remove(data_path("MODEL.APT"));
    con.push_char('x');
    con.push_char('z');
    run_to_return();
    EXPECT_EQ(con.text(23, 0, 20), "MODEL.APT not found ");
    EXPECT_EQ(con.text(24, 0, 14), "Press Any Key ");
    // Two keys were pushed and one is left: the editor took exactly one to end the message and did
    // not go on to read commands.
    EXPECT_EQ(con.keys_left(), 1u);
    EXPECT_EQ(con.attr_at(23, 0), colours.attr_normal);
}

struct CursorCase {
    const char* name;
    std::vector<KeyEvent> keys;
    int row, col;
};

// Works on its own copy of the first script, so operands can be reused, and the keys come out in
// reading order: times(right, 6) + times(left, 1) is six moves right and then one left.
std::vector<KeyEvent> operator+(std::vector<KeyEvent> a, const std::vector<KeyEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<KeyEvent> times(KeyEvent key, int n) { return std::vector<KeyEvent>(static_cast<size_t>(n), key); }
std::vector<KeyEvent> typed(const char* text) {
    std::vector<KeyEvent> keys;
    // Through uint8_t because char may be signed: a code page 437 letter such as 0x81 would
    // otherwise become a negative key code.
    for (const char* p = text; *p; ++p) keys.push_back(chr(static_cast<uint8_t>(*p)));
    return keys;
}

// The free columns are 0, 1, 3, 4, 6, 9 and 11 to 77; the others hold the colon, the blank, the
// "m" and the separators. Six moves right from column 0 therefore pass 1, 3, 4, 6 and 9 and end on
// 11, which many cases use as their start. Rows run from 4 to 24, so 20 moves down reach the last
// one.
const CursorCase cursor_cases[] = {
    {"typing_a_time_skips_the_colon_and_space", typed("1030"), 4, 6},
    {"typing_am_pm_skips_the_m_and_separator", typed("1030a"), 4, 9},
    {"typing_the_flag_skips_the_separator", typed("1030ay"), 4, 11},
    {"right_rests_on_free_columns_only", times(right, 6), 4, 11},
    {"left_from_11_to_9", times(right, 6) + times(left, 1), 4, 9},
    {"left_from_9_to_6", times(right, 6) + times(left, 2), 4, 6},
    {"left_from_6_to_4", times(right, 6) + times(left, 3), 4, 4},
    {"left_from_3_to_1", times(right, 2) + times(left, 1), 4, 1},
    {"left_stops_at_0", times(left, 3), 4, 0},
    {"right_stops_at_77", times(right, 80), 4, 77},
    {"typing_in_77_stays_there", times(right, 80) + typed("xyz"), 4, 77},
    {"up_on_row_4_stays", {up}, 4, 0},
    {"down_on_row_24_stays", times(down, 25), 24, 0},
    {"up_and_down_keep_the_column", times(right, 6) + times(down, 3) + times(up, 1), 6, 11},
    {"enter_goes_to_the_next_line_start", times(right, 6) + std::vector<KeyEvent>{enter}, 5, 0},
    {"enter_on_row_24_goes_to_column_0", times(down, 20) + times(right, 6) + std::vector<KeyEvent>{enter}, 24, 0},
    {"backspace_from_11_stops_on_9", times(right, 6) + std::vector<KeyEvent>{backspace}, 4, 9},
    {"backspace_from_0_stays", {backspace}, 4, 0},
    {"tab_and_255_do_not_move", times(right, 1) + std::vector<KeyEvent>{tab, chr(0xFF)}, 4, 1},
};

// Each case becomes a test with a fixture of its own, so every one starts from a fresh template
// with the cursor at row 4, column 0.
class DaySheetCursor : public DaySheetEditor, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(DaySheetCursor, EndsWhereTheLayoutSays) {
    push(GetParam().keys);
    run_until_keys_run_out();
    EXPECT_EQ(con.cursor_row(), GetParam().row);
    EXPECT_EQ(con.cursor_col(), GetParam().col);
}

// The case's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, DaySheetCursor, ::testing::ValuesIn(cursor_cases),
                         [](const auto& param) { return std::string(param.param.name); });

// A time typed as it reads, the colon, the blank and the "m" included: each
// fixed character typed right after the cursor stepped over it is taken as
// that step.  Only a step made by typing counts, and each only once.
TEST_F(DaySheetEditor, ATimeTypedAsItReadsLandsAsItReads) {
    // In " 7:15 pm" the 7 goes into column 1 and the cursor steps over the colon to 3, so the
    // typed colon is swallowed; the blank after the 5 and the "m" after the "p" go the same way.
    // In " 7.15" the dot is not the character stepped over, so it lands in column 3, the 1 in 4
    // and the 5 in 6.
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        const char* line;  // columns 0-17 of row 4 afterwards ('|' the column rule)
        int col;
    } cases[] = {
        {"with the colon, the blank and the m", typed(" 7:15 pm"), " 7:15 pm| |       ", 9},
        {"two-digit hour", typed("10:30 am"), "10:30 am| |       ", 9},
        {"without them, as before", typed("1030a"), "10:30 am| |       ", 9},
        {"capital M", typed(" 7:15 PMy"), " 7:15 Pm|y|       ", 11},
        {"then the flag and the text", typed(" 7:15 pmyDentist"), " 7:15 pm|y|Dentist", 18},
        {"a colon typed twice", typed(" 7::"), " 7::0 am| |       ", 4},
        {"after a move, a colon is typed", times(right, 2) + typed(":"), " 8::0 am| |       ", 4},
        {"another character after the step", typed(" 7.15"), " 7:.1 5m| |       ", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys are played twice: first with F3 to compare the saved line, then without it to
        // see the line and the cursor on screen, which needs an editor that is still open.
        push(c.keys);
        push({f3});
        run_to_return();
        EXPECT_EQ(record(read_data("app06-15.90"), 4).substr(0, 18), cp437(c.line));
        push(c.keys);
        run_until_keys_run_out();
        EXPECT_EQ(con.text(4, 0, 18), cp437(c.line));
        EXPECT_EQ(con.cursor_row(), 4);
        EXPECT_EQ(con.cursor_col(), c.col);
        // Takes away the sheet saved by this case, so that the next one does not find it on disk.
        std::filesystem::remove(data_path("app06-15.90"));
    }
}

TEST_F(DaySheetEditor, TypedCharactersOverwriteTheLineOnScreen) {
    con.push_text("1030p");
    // Down goes to row 5 with the column kept, Enter to column 0 of row 6. "Lunch" therefore
    // starts in the time columns: L and u in 0 and 1, n and c in 3 and 4, h in 6.
    push({down, enter});
    con.push_text("Lunch");
    run_until_keys_run_out();
    EXPECT_EQ(con.text(4, 0, 11), cp437("10:30 pm| |"));
    EXPECT_EQ(con.text(6, 0, 11), cp437("Lu:nc hm| |"));  // the fixed columns are not typed over
    EXPECT_EQ(con.attr_at(4, 0), colours.attr_normal);
}

TEST_F(DaySheetEditor, LettersOfCodePage437AreTypedAndSavedAsTheirBytes) {
    push(down, 4);  // 10:00 am
    push(right, 6);
    // A hex escape takes in as many hex digits as follow it. The characters after these escapes
    // (l, a blank, o) are not hex digits; a text with a letter from a to f there would have to be
    // split into two literals.
    const char typed[] = "M\x81ller caf\x82 ni\xA4o";
    con.push_text(typed);
    push({f3});
    run_to_return();
    EXPECT_EQ(read_data("app06-15.90").substr(8 * 80 + 11, sizeof typed - 1), typed);
}

TEST_F(DaySheetEditor, BackspaceBlanksWhereItStops) {
    push(right, 5);
    con.push_char('y');  // the flag of row 4, column 9; the cursor goes on to 11
    // From 11 the cursor goes back over the separator to 9 and blanks the flag just typed, while
    // the separators on both sides stay.
    push({backspace});
    // At column 0 there is nowhere further back to go, yet the character there is still blanked:
    // "10:30 am" becomes " 0:30 am".
    push({down, down, down, down, enter, backspace});  // row 9 (10:30 am), column 0
    run_until_keys_run_out();
    EXPECT_EQ(con.text(4, 0, 11), cp437(" 8:00 am| |"));
    EXPECT_EQ(con.text(9, 0, 8), " 0:30 am");
    EXPECT_EQ(con.cursor_row(), 9);
    EXPECT_EQ(con.cursor_col(), 0);
}

TEST_F(DaySheetEditor, LeavingAfterAnEditAsksFirst) {
    push(right, 6);
    con.push_char('x');
    push({esc});
    run_until_keys_run_out();
    EXPECT_EQ(con.text(24, 0, 37), "File has not been saved. Exit? (y,n) ");
    // The question takes 36 highlighted columns; the blank after it, in column 36, already has the
    // normal colour.
    for (int c = 0; c < 36; ++c) EXPECT_EQ(con.attr_at(24, c), colours.attr_highlight) << c;
    EXPECT_EQ(con.attr_at(24, 36), colours.attr_normal);
}

TEST_F(DaySheetEditor, NoRedrawsTheSheetWithTheEdits) {
    push(right, 6);
    con.push_char('x');
    // q and Down are no answers and leave the question standing; N counts as n. The x typed before
    // must survive the redraw, and the cursor must come back to column 12, just behind it.
    push({esc, chr('q'), down, chr('N')});
    run_until_keys_run_out();
    EXPECT_EQ(con.row_text(24).substr(0, 78), record(model, 24));
    EXPECT_EQ(con.text(4, 0, 12), cp437(" 8:00 am| |x"));
    EXPECT_EQ(con.cursor_row(), 4);
    EXPECT_EQ(con.cursor_col(), 12);
}

TEST_F(DaySheetEditor, YesLeavesWithoutSaving) {
    for (KeyEvent leave : {esc, pgup}) {
        con.push_char('x');
        // The first n goes back to the sheet without clearing its changed state, so the second
        // leave key has to ask again before Y can answer. Were the question skipped, the editor
        // would return with Y unread.
        push({leave, chr('n'), leave, chr('Y')});
        run_to_return();
        EXPECT_EQ(con.keys_left(), 0u);
        EXPECT_FALSE(data_exists("app06-15.90"));
        EXPECT_TRUE(con.alarm_calls.empty());
    }
}

TEST_F(DaySheetEditor, LeavesWithoutQuestionAfterMovesHelpMenuAndInformation) {
    push({down, right, f1, esc});    // the key that ends the help
    push({f4, esc});                 // Esc in the print menu
    push({f9, chr('a'), chr('b')});  // the two information pages
    // These keys do nothing in the sheet. If one of them, or a step before, had marked it as
    // changed, the last Esc would ask its question, find no key for an answer, and the run would
    // end in the exception.
    push({tab, chr(0xFF), f5, esc});
    run_to_return();
    EXPECT_EQ(con.keys_left(), 0u);
    EXPECT_FALSE(data_exists("app06-15.90"));
    EXPECT_FALSE(data_exists("app6-15.prn"));
}

TEST_F(DaySheetEditor, HelpAndInformationRedrawTheSheetWithTheCursorKept) {
    push(right, 6);
    con.push_text("Dentist");
    push({f1, down, f9, chr('a'), chr('b')});
    run_until_keys_run_out();
    EXPECT_EQ(con.text(4, 0, 18), cp437(" 8:00 am| |Dentist"));
    EXPECT_EQ(con.text(0, 20, 34), "F1 HELP  F3 SAVE  F4 PRINT  F9 REG");
    EXPECT_EQ(con.cursor_row(), 4);  // the Down only ended the help
    EXPECT_EQ(con.cursor_col(), 18);
}

TEST_F(DaySheetEditor, SaveWritesTheSheetAndArmsTodaysAlarm) {
    push(down, 4);  // 10:00 am
    push(right, 5);
    // Five moves right reach the flag in column 9. The Y goes there, the cursor steps over the
    // separator, and the text starts in column 11. A capital Y flags the line as well as a small
    // one.
    con.push_text("YBoard meeting");
    push({f3, chr('z')});
    run_to_return();
    EXPECT_EQ(con.keys_left(), 1u);  // nothing asked, nothing waited for

    std::string expected = model;
    // The first line of a saved sheet is the day's own heading, padded to 78 columns, and not the
    // heading of the template.
    expected.replace(0, 78, pad78("FRIDAY  6-15-90"));
    expected.replace(8 * 80 + 9, 1, "Y");
    expected.replace(8 * 80 + 11, 13, "Board meeting");
    const std::string saved = read_data("app06-15.90");
    // 25 lines of 80 bytes make 2000, and one more byte ends the file.
    EXPECT_EQ(saved.size(), 2001u);
    EXPECT_EQ(saved, expected);
    // The old alarm is cleared before the new one is set. At 9:10 the flagged 10:00 am is still
    // ahead; its hour is passed as 0x10, the decimal digits written as hex digits.
    EXPECT_EQ(con.alarm_calls, (std::vector<AlarmCall>{{true, 0, 0, 0}, {false, 0x10, 0x00, 0x02}}));
}

TEST_F(DaySheetEditor, SavingAnotherDayLeavesTheAlarmAlone) {
    // cal_date takes the day, the month from 0, the year from 1900 and the weekday. Each date
    // differs from 15 June 1990 in just one of day, month and year, so a check for "today" that
    // leaves one of them out arms an alarm here and fails.
    for (const CalDate& other : {cal_date(16, 5, 90, 6), cal_date(15, 6, 90, 0), cal_date(15, 5, 91, 6)}) {
        push(down, 4);
        push(right, 5);
        con.push_char('y');
        push({f3});
        run_to_return(other);
        EXPECT_EQ(con.keys_left(), 0u);
    }
    EXPECT_TRUE(data_exists("app06-16.90"));
    EXPECT_TRUE(data_exists("app07-15.90"));
    EXPECT_TRUE(data_exists("app06-15.91"));
    EXPECT_TRUE(con.alarm_calls.empty());
}

TEST_F(DaySheetEditor, FailedSaveIsReportedAndArmsNothing) {
    // A directory under the sheet's name makes the save fail, since no file can be written there.
    // The check at the end makes sure the failed save did not remove it.
    std::filesystem::create_directory(data_path("app06-15.90"));
    push(down, 4);
    push(right, 5);
    con.push_char('y');
    push({f3});
    run_until_keys_run_out();  // waiting for the key that ends the message
    EXPECT_EQ(con.text(23, 0, 24), "Unable to write to file ");
    EXPECT_EQ(con.text(24, 0, 14), "Press any key ");
    EXPECT_TRUE(con.alarm_calls.empty());
    EXPECT_TRUE(std::filesystem::is_directory(data_path("app06-15.90")));
}

// A save keeps the directory's identity in it, so that it is the same
// calendar wherever it is moved; a save that failed writes nothing.
TEST_F(DaySheetEditor, ASaveKeepsTheDirectorysIdentityAFailedOneNothing) {
    std::filesystem::create_directory(data_path("app06-15.90"));
    auto type_and_save = [&] {
        push(down, 4);
        push(right, 5);
        con.push_char('y');
        push({f3});
    };
    // This run ends at the failure message, before any save has succeeded, so there must be no
    // identity file yet. Once the directory is gone the same keys are played again, because the
    // first run's edits were lost with it.
    type_and_save();
    run_until_keys_run_out();
    EXPECT_FALSE(data_exists(identity_file_name));
    std::filesystem::remove(data_path("app06-15.90"));
    type_and_save();
    run_to_return();
    IdentityLine line;
    ASSERT_TRUE(read_identity_file(data_dir, line));
    EXPECT_EQ(line.path, dir.real_path());
    EXPECT_EQ(line.id, data_dir_identity(dir, IdentityUse::look));
}

TEST_F(DaySheetEditor, FailedSaveKeepsTheSheetOpenWithItsEdits) {
    std::filesystem::create_directory(data_path("app06-15.90"));
    auto type_and_save = [&] {
        push(down, 4);
        push(right, 6);
        con.push_text("Dentist");
        push({f3, chr('k')});
    };
    type_and_save();
    // The k ends the message and the editor wants another key, which shows that it went back to
    // the sheet and did not return. The message had covered rows 23 and 24, so row 23 shows
    // whether the sheet was redrawn.
    run_until_keys_run_out();
    EXPECT_EQ(con.text(8, 11, 7), "Dentist");
    EXPECT_EQ(con.row_text(23).substr(0, 78), record(model, 23)) << "the sheet is drawn again";
    EXPECT_EQ(con.cursor_row(), 8);
    EXPECT_EQ(con.cursor_col(), 18);

    type_and_save();
    // A failed save must leave the sheet marked as changed; otherwise Esc would drop the edits
    // without asking.
    push({esc});  // still changed: leaving asks
    run_until_keys_run_out();
    EXPECT_EQ(con.text(24, 0, 36), "File has not been saved. Exit? (y,n)");
}

// Frees the space (here: removes what stands in the file's way) while the
// user reads the failure message, as a user would before trying again.
struct ObstacleRemovedOnKey : MemoryConsole {
    std::string obstacle;
    KeyEvent wait_key() override {
        // Removing a path that is already gone returns false and does not throw, so later waits do
        // no more than read their key.
        std::filesystem::remove(obstacle);
        return MemoryConsole::wait_key();
    }
};

TEST_F(DaySheetEditor, SaveAfterAFailedOneWritesTheEdits) {
    ObstacleRemovedOnKey retry;
    // A new console has its own clock. It must show the same time as the fixture's, or 15 June
    // 1990 would not be today and no alarm would be armed.
    retry.now = con.now;
    retry.obstacle = data_path("app06-15.90");
    set_console(&retry);
    std::filesystem::create_directory(retry.obstacle);
    // The keys go straight into retry, because the fixture's push() feeds con, which the editor no
    // longer reads. The k ends the failure message, and the second F3 saves the edits still held
    // in the sheet.
    for (const KeyEvent& k : std::vector<KeyEvent>{down, down, down, down, right, right, right, right, right, chr('y'),
                                                   chr('Z'), f3, chr('k'), f3})
        retry.push_key(k.kind, k.code);
    EXPECT_NO_THROW(day_sheet_editor(dir, june_15_1990()));
    EXPECT_EQ(retry.keys_left(), 0u);
    const std::string saved = read_data("app06-15.90");
    ASSERT_EQ(saved.size(), 2001u);
    EXPECT_EQ(record(saved, 8).substr(9, 3), cp437("y|Z"));
    // One clearing and one setting for two presses of F3: the failed save did not touch the alarm.
    EXPECT_EQ(retry.alarm_calls, (std::vector<AlarmCall>{{true, 0, 0, 0}, {false, 0x10, 0x00, 0x02}}));
}

TEST_F(DaySheetEditor, AlarmThatCannotBeSetIsReportedAfterTheSave) {
    con.alarm_fails = true;
    push(down, 4);
    push(right, 5);
    con.push_char('y');  // 10:00 am flagged
    push({f3});
    run_until_keys_run_out();
    // The sheet is saved before the alarm is tried, so an alarm failure does not cost the user the
    // edits.
    EXPECT_TRUE(data_exists("app06-15.90"));
    EXPECT_EQ(con.text(23, 0, 24), "Unable to set the alarm ");
    EXPECT_EQ(con.text(24, 0, 14), "Press any key ");
}

TEST_F(DaySheetEditor, TypingPastTheEndOfAShortLineFillsItWithSpaces) {
    // The template has four lines, so rows 4 and 5, where the keys go, have no text at all to
    // begin with.
    write_data("MODEL.APT", dos_file({"", "heading", "", ""}, false));
    push(right, 6);
    con.push_char('X');                               // row 4, column 11
    push({down, left, left, left, left, backspace});  // row 5: 11 -> 9 -> 6 -> 4 -> 3, blanks 1
    push({f3});
    run_to_return();
    const std::string saved = read_data("app06-15.90");
    // The eleven columns before the X are filled with blanks, and no separators are put in at 8
    // and 10. The saved sheet still has its full 2001 bytes, however short the template was.
    EXPECT_EQ(record(saved, 4), pad78("           X"));
    EXPECT_EQ(record(saved, 5), pad78(""));
    EXPECT_EQ(record(saved, 1), pad78("heading"));
    EXPECT_EQ(saved.size(), 2001u);
}

TEST_F(DaySheetEditor, PrintWritesThePrintFileAndNotTheSheet) {
    push(right, 6);
    con.push_text("Dentist");
    push({f4, down, enter, chr('k')});  // plain characters, then the key after the report
    run_until_keys_run_out();
    // The print file's name has no leading zero and no year, unlike the sheet's own app06-15.90.
    const std::string printed = read_data("app6-15.prn");
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.substr(0, 19), "FRIDAY  6-15-90\r\n\r\n");
    // The print has plain '|' characters where the screen has the column rules. The checks on the
    // screen further down make sure that this replacement did not reach the sheet being edited.
    EXPECT_NE(printed.find(" 8:00 am| |Dentist"), std::string::npos);
    EXPECT_FALSE(data_exists("app06-15.90"));
    EXPECT_EQ(con.text(4, 0, 18), cp437(" 8:00 am| |Dentist"));  // redrawn, box characters kept
    EXPECT_EQ(con.row_text(23).substr(0, 78), record(model, 23));
    EXPECT_EQ(con.cursor_row(), 4);
    EXPECT_EQ(con.cursor_col(), 18);
}

// Another calendar on the same directory saves the sheet while this one is
// still typing into it.
class DaySheetShared : public DaySheetEditor {
protected:
    // The base fixture goes first because it sets up the console that is replaced here. From then
    // on the editor reads other, so these tests push their keys to it and look at its screen, not
    // at con's.
    void SetUp() override {
        DaySheetEditor::SetUp();
        other.now = con.now;
        set_console(&other);
    }
    void saved_elsewhere(int line, const char* text) {
        // Stored now and run later by the console. The lambda keeps the pointer and not the
        // characters, so text must outlive the run, as a literal does. It returns nothing, which
        // ASSERT_EQ needs in order to leave it early.
        other.elsewhere = [this, line, text] {
            DaySheet sheet{};
            read_day_sheet(dir, june_15_1990(), sheet);
            // Copies the letters without a terminating zero, so the rest of the line stays as it
            // was; the text must fit between column 11 and the end of the line.
            std::memcpy(sheet.lines[line] + 11, text, std::strlen(text));
            ASSERT_EQ(save_day_sheet(dir, june_15_1990(), sheet), FileStatus::ok);
        };
    }
    // "alpha" on the 10:00 am line, then F3.
    void type_at_ten_and_save() {
        for (const KeyEvent& k :
             std::vector<KeyEvent>{down, down, down, down, right, right, right, right, right, right})
            other.push_key(k.kind, k.code);
        other.push_text("alpha");
        other.push_ext(scan::f3);
    }
    // Ten columns from the start of the text, which is why the expected words are padded to ten
    // characters.
    std::string in_file(int line) { return record(read_data("app06-15.90"), line).substr(11, 10); }
    std::string on_screen(int line) { return other.text(line, 11, 10); }
    SavedElsewhereConsole other;
};

// Each side changed a different line, 8 here and 10 elsewhere, so there is nothing to ask. Both
// changes must be in the file and on screen, and the user is told about the one that came in.
TEST_F(DaySheetShared, ALineSavedElsewhereIsMergedShownAndSaid) {
    saved_elsewhere(10, "bravo");
    type_at_ten_and_save();
    run_until_keys_run_out();  // waiting for the key that ends the message
    EXPECT_EQ(in_file(8), "alpha     ");
    EXPECT_EQ(in_file(10), "bravo     ");
    EXPECT_EQ(on_screen(8), "alpha     ");
    EXPECT_EQ(on_screen(10), "bravo     ");
    EXPECT_EQ(other.text(23, 0, 36), "Merged with changes saved elsewhere ");
    EXPECT_EQ(other.text(24, 0, 14), "Press any key ");
}

TEST_F(DaySheetShared, ALineChangedOnBothSidesIsAskedAndEachAnswerDoesWhatItSays) {
    struct Answer {
        char key;
        const char *at_ten, *at_eight, *time_at_eight;
        bool merged;  // said, and waits for a key
    } answers[] = {
        {'M', "alpha     ", "          ", " 8:00 am", false},
        {'t', "bravo     ", "          ", " 8:00 am", true},
        {'b', "alpha     ", "bravo     ", "10:00 am", true},  // theirs in the first free line, with its time
    };
    for (const Answer& a : answers) {
        // Each answer starts without the sheet that the one before it saved, or its lines would
        // count as already there.
        std::filesystem::remove(data_path("app06-15.90"));
        saved_elsewhere(8, "bravo");
        type_at_ten_and_save();
        other.push_char('q');  // no answer: ignored
        other.push_char(a.key);
        // The message about merged changes waits for a key, and it comes when something of theirs
        // was taken in. With M nothing was, so an extra key would be left over and fail the count
        // below.
        if (a.merged) other.push_char(' ');
        EXPECT_NO_THROW(day_sheet_editor(dir, june_15_1990())) << a.key;
        EXPECT_EQ(in_file(8), a.at_ten) << a.key;
        EXPECT_EQ(in_file(4), a.at_eight) << a.key;
        EXPECT_EQ(record(read_data("app06-15.90"), 4).substr(0, 8), a.time_at_eight) << a.key;
        EXPECT_EQ(other.keys_left(), 0u) << a.key;
    }
}

TEST_F(DaySheetShared, EscAtTheQuestionWritesNothingAndKeepsTheSheetOpen) {
    saved_elsewhere(8, "bravo");
    type_at_ten_and_save();
    run_until_keys_run_out();
    EXPECT_EQ(other.text(24, 0, 62), "10:00 am changed elsewhere. Keep mine, theirs or both? (m,t,b)");
    EXPECT_EQ(other.attr_at(8, 11), colours.attr_highlight) << "the line asked about";

    // The first run stopped at the question to look at it; the second starts again from nothing to
    // try the answer.
    std::filesystem::remove(data_path("app06-15.90"));
    saved_elsewhere(8, "bravo");
    type_at_ten_and_save();
    // The first Esc answers the merge question and goes back to the sheet; the second tries to
    // leave it and meets the question about unsaved edits, so the sheet still counts as changed.
    other.push_char(ch::esc);
    other.push_char(ch::esc);
    run_until_keys_run_out();
    EXPECT_EQ(in_file(8), "bravo     ") << "nothing written";
    EXPECT_EQ(on_screen(8), "alpha     ");
    EXPECT_EQ(other.text(24, 0, 36), "File has not been saved. Exit? (y,n)");
}

// F2: another day leaves the sheet with that day for the caller to open,
// after the question when the sheet was changed; the sheet's own day, a bad
// date and Esc keep it open as it was.
class DaySheetGoTo : public DaySheetEditor {
protected:
    // Runs the editor on `date`; true when it returned.
    bool run_go_to(const CalDate& date = june_15_1990()) {
        // Turns the two ways a run can end into a result: a normal return means the sheet was
        // left, running out of keys means it was still open.
        try {
            day_sheet_editor(dir, date, &chosen);
            return true;
        } catch (const KeysExhausted&) {
            return false;
        }
    }
    void f2_then(const char* text) {
        push({f2});
        con.push_text(text);
        push({enter});
    }
    // Filled by the editor through the pointer in run_go_to, which does not clear it first; tests
    // with several runs reset it, so that a day from an earlier case cannot pass for a new one.
    std::optional<CalDate> chosen;
};

TEST_F(DaySheetGoTo, AnotherDayLeavesTheSheetWithThatDay) {
    struct Case {
        const char* name;
        CalDate sheet;
        const char* typed;
        CalDate day;
    } cases[] = {
        {"a day years on", june_15_1990(), "2031-02-28", day_of(2031, 1, 28)},
        {"the next day", june_15_1990(), "1990-06-16", day_of(1990, 5, 16)},
        {"Enter: today, from another day", cal_date(16, 5, 90, 6), "", june_15_1990()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chosen.reset();
        f2_then(c.typed);
        // A key that must stay unread: the unchanged sheet is left at once, with no question. It
        // is read off below so that the next case does not begin with it.
        push({chr('z')});
        EXPECT_TRUE(run_go_to(c.sheet));
        EXPECT_EQ(con.keys_left(), 1u);
        con.read_key();
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->tm_year, c.day.tm_year);
        EXPECT_EQ(chosen->tm_mon, c.day.tm_mon);
        EXPECT_EQ(chosen->tm_mday, c.day.tm_mday);
        // The weekday was not typed, so this shows that it is worked out for the chosen day.
        EXPECT_EQ(chosen->tm_wday, c.day.tm_wday);
    }
}

TEST_F(DaySheetGoTo, TheSheetsOwnDayABadDateAndEscKeepItOpen) {
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        const char* message;  // on row 24 until a key; null for none
    } cases[] = {
        {"Enter: today, the sheet's own day", {f2, enter}, nullptr},
        {"the same day typed",
         {f2, chr('1'), chr('9'), chr('9'), chr('0'), chr('-'), chr('0'), chr('6'), chr('-'), chr('1'), chr('5'),
          enter},
         nullptr},
        {"Esc", {f2, chr('2'), esc}, nullptr},
        {"no such day", typed("") + std::vector<KeyEvent>{f2} + typed("2031-02-30") + std::vector<KeyEvent>{enter},
         "No such day: 2031-02-30  Press any key"},
        {"not a date", {f2, chr('x'), enter}, "Not a date (YYYY-MM-DD): x  Press any key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chosen.reset();
        push(right, 6);
        con.push_text("Dentist");
        push(c.keys);
        EXPECT_FALSE(run_go_to());
        // Cases with a message are run twice: once stopping at the message to read it, and once
        // with a key that ends it, to see the sheet come back. The text is typed again because the
        // first run's edits are gone.
        if (c.message != nullptr) {
            EXPECT_EQ(con.text(24, 0, static_cast<int>(std::strlen(c.message))), c.message);
            push(right, 6);
            con.push_text("Dentist");
            push(c.keys);
            push({chr('k')});  // the key that ends the message
            EXPECT_FALSE(run_go_to());
        }
        EXPECT_FALSE(chosen.has_value());
        EXPECT_EQ(con.text(4, 0, 18), cp437(" 8:00 am| |Dentist")) << "the edits stay";
        EXPECT_EQ(con.row_text(24).substr(0, 78), record(model, 24)) << "the sheet is drawn again";
        EXPECT_EQ(con.text(0, 0, 15), "FRIDAY  6-15-90");
        EXPECT_EQ(con.cursor_row(), 4);
        EXPECT_EQ(con.cursor_col(), 18);
    }
}

TEST_F(DaySheetGoTo, AChangedSheetAsksFirst) {
    push(right, 6);
    con.push_text("Dentist");
    f2_then("2031-02-28");
    EXPECT_FALSE(run_go_to());
    EXPECT_EQ(con.text(24, 0, 37), "File has not been saved. Exit? (y,n) ");
    EXPECT_EQ(con.attr_at(24, 0), colours.attr_highlight);

    push(right, 6);
    con.push_text("Dentist");
    f2_then("2031-02-28");
    // The q is ignored and the n keeps the sheet. No day may be handed over then, although a valid
    // one had been typed.
    push({chr('q'), chr('n')});
    EXPECT_FALSE(run_go_to());
    EXPECT_FALSE(chosen.has_value());
    EXPECT_EQ(con.text(4, 0, 18), cp437(" 8:00 am| |Dentist"));
    EXPECT_EQ(con.row_text(24).substr(0, 78), record(model, 24));

    push(right, 6);
    con.push_text("Dentist");
    f2_then("2031-02-28");
    push({chr('y')});
    EXPECT_TRUE(run_go_to());
    ASSERT_TRUE(chosen.has_value());
    // tm_year counts from 1900, so 2031 is 131.
    EXPECT_EQ(chosen->tm_year, 131);
    EXPECT_FALSE(data_exists("app06-15.90")) << "the edits were dropped, as on leaving";
}

}  // namespace
}  // namespace tulvo::testing
