/*
 * Checks the help pages and the information screen cell by cell, both in what they show and in how
 * they treat waiting keys. The two kinds differ in who takes the key: a help page draws itself and
 * returns without polling, leaving the key to its caller, while the information screen waits for a
 * key on each of its two pages. The fixture fills the screen with foreign cells first, so a page
 * that does not clear what was there fails. For the information screen, running out of keys raises
 * KeysExhausted, which holds a page still for inspection.
 */
#include "popups/help_screens.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "screen/colours.h"
#include "screen/text_screen.h"
#include "support/fixture.h"

namespace tulvo {
namespace {

// Kept as an array so that sizeof gives its length: 30 characters and the closing zero, hence the
// sizeof prompt - 1 below. With a pointer, sizeof would give the size of the pointer.
const char prompt[] = "    Press any key to continue.";

class HelpScreensTest : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        use_colours();
        con.fill('#', 0x44);  // whatever the caller showed must be gone
    }

    // Every row is its listed text (or blank) in attr_normal, except the
    // prompt, which alone is in attr_highlight.
    void expect_page(const std::map<int, std::string>& lines, int prompt_row) {
        // Rows missing from the map are expected to be blank, so a page's list also states where
        // it must show nothing.
        for (int r = 0; r < 25; ++r) {
            std::string want(80, ' ');
            auto it = lines.find(r);
            // Replacing as many characters as are put in keeps the row at 80 columns. A listed
            // line longer than that would make the string grow, and the comparison would fail.
            if (it != lines.end()) want.replace(0, it->second.size(), it->second);
            if (r == prompt_row) want.replace(0, sizeof prompt - 1, prompt);
            EXPECT_EQ(con.row_text(r), want) << "row " << r;
            for (int c = 0; c < 80; ++c) {
                const bool in_prompt = r == prompt_row && c < static_cast<int>(sizeof prompt - 1);
                // An assertion, not an expectation, so that a page in the wrong colour reports one
                // cell and not up to 2000. It returns only from this helper; the calling test goes
                // on.
                ASSERT_EQ(con.attr_at(r, c), in_prompt ? colours.attr_highlight : colours.attr_normal) << r << "," << c;
            }
        }
    }
};

TEST_F(HelpScreensTest, EachHelpScreenShowsItsLinesAndReturnsAtOnce) {
    const std::string title = "                             Key Help";
    // The pages share one signature, so each can be called through a pointer with its expected
    // rows beside it. The prompt stands on the row right after the last line of text.
    struct Case {
        const char* name;
        void (*show)();
        std::map<int, std::string> lines;
        int prompt_row;
    } cases[] = {
        {"overview",
         show_overview_help,
         {{2, title},
          {3, "    TAB \x1A      to highlight the next monthly calendar."},
          {4, "    SHIFT TAB, to highlight the previous monthly calendar."},
          {5, "    \x1B"},
          {6, "    ESC        is used to exit."},
          {7, "    PAGE DOWN, is used to pull up the full screen display of the"},
          {8, "    \x11\xC4\xD9        currently highlighted monthly calendar."},
          {9, "    F2         asks for a date to go to.  HOME goes to today."}},
         10},
        {"month",
         show_month_help,
         {{2, title},
          {3, "    TAB        to highlight the next day in the calendar."},
          {4, "    SHIFT TAB  to highlight the previous day in the calendar."},
          {5, "    ARROW keys are used to move around within a day block."},
          {6, "    Characters may be typed into the day blocks."},
          {7, "    F3         is used to save the calendar to disk.  It is saved"},
          {8, "               in a file with the name 'CALmm-dd.yy'.  Where"},
          {9, "               mm-dd.yy is the month, day and year, respectively"},
          {10, "    F4         is used to create a print file for the  current"},
          {11, "               calendar."},
          {12, "    F5         brings up the color configuration menu."},
          {13, "    ESC        is used to exit without saving the calendar."},
          {14, "    PAGE DOWN  is used to pull up the appointment file for the"},
          {15, "               currently highlighted day.  The file is assumed to"},
          {16, "               have a name of the form 'APPmm-dd.yy'.  Where"},
          {17, "               mm-dd.yy is the month, day and year, respectively"},
          {18, "    CTRL RIGHT arrow is used to pull up the next months calendar."},
          {19, "    CTRL LEFT  arrow is used to pull up the previous months calendar."},
          {20, "    F2         asks for a date to go to.  HOME goes to today."}},
         21},
        {"day",
         show_day_help,
         {{2, title},
          {3, "    ARROW keys are used to move around the screen."},
          {4, "    TIME       is entered in a 12 hour format (not 24 hour)."},
          {5, "               A leading space is placed before single digit hours."},
          {6, "               Single digit minutes are entered with a leading '0'."},
          {7, "               Lower case 'a' or 'p' must be entered for am or pm."},
          {8, "               E.G.   12:01 am,  1:35 pm"},
          {9, "    ALARMS     are set by putting a 'y' for a quiet alarm and a 'Y'"},
          {10, "               for a loud alarm.  If anything else is placed in this"},
          {11, "               field no alarm will sound.  The text in the appoint-"},
          {12, "               ment field is displayed when the alarm sounds."},
          {13, "    NOTE:      the alarms MUST be in chronological order."},
          {14, "    F3         is used to save the appointment file to disk.  It is"},
          {15, "               saved in a file with the name 'APPmm-dd.yy'.  Where"},
          {16, "               mm-dd.yy is the month, day and year, respectively"},
          {17, "    F4         is used to create a print file for the  current"},
          {18, "               appointment screen."},
          {19, "    ESC        is used to exit without saving the calendar."},
          {20, "    PAGE UP    is the same as ESC."},
          {21, "    F2         asks for a date and pulls up the appointments of that day."},
          {22, "    F6         repeats the appointment on the line, or stops its repeats."}},
         23},
    };
    // The screen is not refilled between the cases, so each later page must also wipe out the one
    // before. Row 21, for example, holds the highlighted prompt of the month page and then has to
    // be ordinary text in attr_normal on the day page.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A key is already waiting when the page is shown. A page that read it would leave none,
        // and one that only looked for it would raise the poll count.
        con.push_char('x');
        const int polls = con.polls;
        c.show();
        EXPECT_EQ(con.keys_left(), 1u);  // the caller takes the key
        EXPECT_EQ(con.polls, polls);
        expect_page(c.lines, c.prompt_row);
        // The attribute of the prompt stays the current one after the return, so a caller that
        // writes next has to set its own.
        EXPECT_EQ(text_attribute, colours.attr_highlight);
        // Empties the queue, otherwise the next case would find two keys where it expects one.
        con.read_key();
    }
}

// Page 1 shows until the first key, page 2 until the second.
TEST_F(HelpScreensTest, InformationScreenNeedsTwoKeys) {
    // With no key queued the call stops at its first wait, which leaves page 1 on the screen.
    EXPECT_THROW(show_info_screen(), KeysExhausted);
    EXPECT_EQ(con.text(1, 0, 20), "    TULVO    v. 2.03");
    EXPECT_EQ(con.text(19, 0, 30), prompt);
    for (int c = 0; c < 30; ++c) EXPECT_EQ(con.attr_at(19, c), colours.attr_highlight);
    // These rows, the ones listed next, the version line on row 1 and the prompt on row 19
    // together make up all 25 rows of the page.
    for (int r : {0, 3, 12, 18, 20, 21, 22, 23, 24}) EXPECT_EQ(con.row_text(r), std::string(80, ' ')) << r;
    for (int r : {2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17}) {
        EXPECT_NE(con.row_text(r), std::string(80, ' ')) << r;
        for (int c = 0; c < 80; ++c) ASSERT_EQ(con.attr_at(r, c), colours.attr_normal) << r << "," << c;
    }

    // The exception is expected again, now from the wait on page 2. If the extended key counted as
    // two, it would dismiss both pages and the call would return.
    con.push_ext(0x3B);  // an extended key counts as one key
    EXPECT_THROW(show_info_screen(), KeysExhausted);
    EXPECT_EQ(con.text(9, 0, 30), prompt);
    for (int c = 0; c < 30; ++c) EXPECT_EQ(con.attr_at(9, c), colours.attr_highlight);
    // Row 19 is among the blank ones because the prompt of page 1 stood there and must be gone.
    for (int r : {0, 5, 8, 10, 11, 19, 24}) EXPECT_EQ(con.row_text(r), std::string(80, ' ')) << r;
    for (int r : {1, 2, 3, 4, 6, 7}) EXPECT_NE(con.row_text(r), std::string(80, ' ')) << r;

    // The idle poll must not count as a key. The first two letters then dismiss one page each and
    // the third stays queued, so the screen takes no more than it needs.
    con.push_idle();
    con.push_char('a');
    con.push_char('b');
    con.push_char('c');
    show_info_screen();
    EXPECT_EQ(con.keys_left(), 1u);
    EXPECT_EQ(text_attribute, colours.attr_highlight);
}

}  // namespace
}  // namespace tulvo
