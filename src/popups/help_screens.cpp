/*
 * Draws full-screen pages of fixed text from tables that pair a screen row with a string.
 * write_lines puts a table on the screen, and show_help adds the clearing before it and the
 * highlighted key prompt after it for the three key-help screens. show_info_screen runs its two
 * pages by itself and takes a key after each. Text comes out in the attribute current at the time,
 * so the first page of a call uses the one its caller had set.
 */
#include "popups/help_screens.h"

#include <cstddef>
#include <cstdint>

#include "screen/colours.h"
#include "screen/keyboard.h"
#include "screen/text_screen.h"

namespace tulvo {

namespace {

// One line of a page. Rows are given explicitly, so a table can leave a row blank by skipping its
// number; the text carries its own left margin because it is written from column 0.
struct HelpLine {
    int16_t row;
    const char* text;
};

// The four leading blanks line the prompt up with the margin of the table texts, as it is also
// written from column 0.
const char press_any_key[] = "    Press any key to continue.";

// Uses rows 2 to 20, and its prompt goes on row 21. A line added at row 21 would be overwritten by
// the prompt unless show_month_help passes a larger row.
const HelpLine month_help[] = {
    {2, "                             Key Help"},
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
    {20, "    F2         asks for a date to go to.  HOME goes to today."},
};

// The longest key help, up to row 22 with the prompt on 23. Continuation lines repeat the indent
// of the description column, so a reworded entry has to be broken by hand to keep it.
const HelpLine day_help[] = {
    {2, "                             Key Help"},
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
    {22, "    F6         repeats the appointment on the line, or stops its repeats."},
};

// Code page 437 arrows: 0x1A right, 0x1B left, 0x11 0xC4 0xD9 the Enter key.
const HelpLine overview_help[] = {
    {2, "                             Key Help"},
    {3, "    TAB \x1A      to highlight the next monthly calendar."},
    {4, "    SHIFT TAB, to highlight the previous monthly calendar."},
    {5, "    \x1B"},
    {6, "    ESC        is used to exit."},
    {7, "    PAGE DOWN, is used to pull up the full screen display of the"},
    {8, "    \x11\xC4\xD9        currently highlighted monthly calendar."},
    {9, "    F2         asks for a date to go to.  HOME goes to today."},
};

// Rows 3 and 12 are left out on purpose of layout: nothing is written there, so they stay as
// clear_screen left them and separate the title, the screens and the files.
const HelpLine info_page_1[] = {
    {1, "    TULVO    v. 2.03"},
    {2, "    A desk calendar and appointment book for the terminal"},
    {4, "    tulvo keeps a calendar of notes for every month and an appointment"},
    {5, "    sheet for every day.  It has three screens:"},
    {6, "      Year overview  nine months at a glance; Enter or PgDn opens one."},
    {7, "      Month view     six weeks of day blocks, each with three note lines"},
    {8, "                     of ten characters, typed into directly."},
    {9, "      Day sheet      21 timed appointment lines for one day, each with an"},
    {10, "                     alarm flag; PgDn on a day of the month view opens it."},
    {11, "    F1 shows the keys of the screen at hand, F9 this information."},
    {13, "    Months and days are kept as plain text files in one data"},
    {14, "    directory, named by the environment variable TULVO.  Special days such"},
    {15, "    as holidays come from the file spec.day in that directory, and a new"},
    {16, "    day sheet starts from the template MODEL.APT.  A month or a day can be"},
    {17, "    written to a print file, with box-drawing characters or plain ones."},
};

// Shown after the first page has been cleared, so its rows start again at 1. Row 5 is skipped as a
// blank line.
const HelpLine info_page_2[] = {
    {1, "    tulvo is free software for the terminal: you may use, copy, change"},
    {2, "    and share it.  It comes with no warranty of any kind."},
    {3, "    The colours are chosen with F5 in the month view and kept in TULVO.CFG."},
    {4, "    Saving today's day sheet sets the alarm for its next flagged appointment."},
    {6, "    Esc on the year overview ends the program.  Changes that were not saved"},
    {7, "    with F3 are lost; the month view and the day sheet ask first."},
};

// Taking the array by reference lets the compiler deduce N, so a table can grow or shrink without
// a count to keep in step. A plain pointer would lose the length that the loop needs.
template <size_t N>
void write_lines(const HelpLine (&lines)[N]) {
    for (const HelpLine& line : lines) put_text(line.row, 0, line.text);
}

// The help screens draw and return at once: their callers poll for the key
// that ends them, so it never reaches the screen beneath.
template <size_t N>
void show_help(const HelpLine (&lines)[N], int16_t prompt_row) {
    clear_screen();
    write_lines(lines);
    // The highlight is set only after the table is written, so that it marks the prompt alone. It
    // is still the current attribute on return, and whoever draws next has to set its own.
    set_attribute(colours.attr_highlight);
    put_text(prompt_row, 0, press_any_key);
}

}  // namespace

// The row passed here must lie below the last row of the table, as write_lines runs first and the
// prompt is drawn over whatever is there.
void show_month_help() { show_help(month_help, 21); }

void show_day_help() { show_help(day_help, 23); }

// The shortest table ends at row 9, so the prompt moves up to row 10 to stay directly under the
// text.
void show_overview_help() { show_help(overview_help, 10); }

// Takes both keys itself, unlike the help screens, so a caller must not poll for another. The
// second page is still on the screen on return, with attr_highlight current.
void show_info_screen() {
    clear_screen();
    write_lines(info_page_1);
    set_attribute(colours.attr_highlight);
    put_text(19, 0, press_any_key);
    // Page one has to be held here, since the next steps clear it. Which key was pressed does not
    // matter, so the result is dropped.
    wait_key();

    // The prompt left attr_highlight current; without this the whole second page would be written
    // highlighted.
    set_attribute(colours.attr_normal);
    clear_screen();
    write_lines(info_page_2);
    set_attribute(colours.attr_highlight);
    put_text(9, 0, press_any_key);
    wait_key();
}

}  // namespace tulvo
