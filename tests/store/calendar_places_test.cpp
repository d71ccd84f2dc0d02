/*
 * Checks where a new appointment goes on a day sheet whose lines must stay in time order, and how
 * long texts are cut to fit. `ordered_appointment_line` only names the place; `put_appointment`
 * then changes the sheet and must agree with it. When no free line lies at the right spot, one is
 * moved there and the lines between shift by one, which `moved_line` follows.
 */
#include "store/calendar_places.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/appointment_time.h"
#include "sync/sync_world.h"

namespace tulvo::testing {
namespace {

// A sheet from the lines 4-24 given (the rest blank), "" for a blank line.
DaySheet sheet_of(const std::vector<std::string>& lines) {
    // Zeroed first, so the heading lines and those not given are empty strings. The list may hold
    // no more entries than the sheet has appointment lines, as the loop does not check.
    DaySheet sheet{};
    for (size_t i = 0; i < lines.size(); ++i)
        std::snprintf(sheet.lines[first_appointment_line + i], sizeof sheet.lines[0], "%s", lines[i].c_str());
    return sheet;
}
std::vector<std::string> half_hourly() {
    std::vector<std::string> lines = template_lines();
    return {lines.begin() + first_appointment_line, lines.end()};
}
std::string appointment(const std::string& time, const std::string& text) { return time + cp437("|y|") + text; }

// The times of day of the lines that hold one, from the top, as minutes.
std::vector<int> sheet_minutes(const DaySheet& sheet) {
    // Free lines that still show a template time count too, while free text without a time is
    // passed over: 8:30 am gives 510.
    std::vector<int> minutes;
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) {
        AppointmentTime t;
        const int hour = appointment_hour_24(sheet.lines[i], t);
        if (hour != no_time_of_day) minutes.push_back(hour * 60 + t.minute);
    }
    return minutes;
}

TEST(CalendarPlaces, AnAppointmentGoesWhereTheSheetStaysInTimeOrder) {
    std::vector<std::string> full;
    for (int i = first_appointment_line; i < day_sheet_lines; ++i) full.push_back(appointment(slot_time(i), "Busy"));
    std::vector<std::string> one_free_early = full;  // only the 9:00 line free
    one_free_early[2] = slot_time(6) + cp437("| |");
    std::vector<std::string> with_free_text = half_hourly();
    with_free_text[0] = "        " + cp437("| |") + "Bring the cake";  // no time: stays above 8:30
    with_free_text[1] = appointment(slot_time(5), "Early call");       // 8:30 am, taken
    const std::vector<std::string> late_first = {appointment("11:30 pm", "Night train")};
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int hour, minute;
        int line, from;  // expected
    };
    const std::vector<Case> cases = {
        {"08:45 over the nearer template line", half_hourly(), 8, 45, 5, 5},
        {"23:30 below the template's last time", half_hourly(), 23, 30, 24, 24},
        {"the template's own time", half_hourly(), 10, 0, 8, 8},
        {"after free text and a taken 8:30", with_free_text, 8, 45, 6, 6},
        {"7:00 after free text, a free line moved above 8:30", with_free_text, 7, 0, 5, 6},
        {"the one free line moves down to the end", one_free_early, 23, 30, 24, 6},
        {"the one free line moves up to the top", one_free_early, 7, 0, 4, 6},
        {"a blank sheet: a free line moves above 23:30", late_first, 8, 45, 4, 5},
        {"a full sheet has no room", full, 12, 15, -1, -1},
    };
    for (const Case& c : cases) {
        DaySheet sheet = sheet_of(c.lines);
        const LinePlace place = ordered_appointment_line(sheet, c.hour, c.minute);
        EXPECT_EQ(place.line, c.line) << c.what;
        EXPECT_EQ(place.from, c.from) << c.what;
        // Nothing was placed on a full sheet, and -1 must not be used as an index below.
        if (place.line < 0) continue;
        const LinePlace put = put_appointment(sheet, c.hour, c.minute, 'y', "Event");
        EXPECT_EQ(put.line, place.line) << c.what;
        EXPECT_EQ(line_content(sheet.lines[put.line]),
                  line_content(appointment_line("", c.hour, c.minute, 'y', "Event").c_str()))
            << c.what;
        const std::vector<int> after = sheet_minutes(sheet);
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end())) << c.what;
        // Every other line is still there, in its order.
        std::vector<std::string> others, others_before;
        for (int i = first_appointment_line; i < day_sheet_lines; ++i)
            if (i != put.line) others.push_back(sheet.lines[i]);
        const DaySheet original = sheet_of(c.lines);
        for (int i = first_appointment_line; i < day_sheet_lines; ++i)
            if (i != place.from) others_before.push_back(original.lines[i]);
        EXPECT_EQ(others, others_before) << c.what;
    }
}

TEST(CalendarPlaces, LinesMovedAreFollowedByTheirIndex) {
    struct Case {
        int i, from, to, now;
    };
    for (const Case& c : std::vector<Case>{{6, 6, 24, 24},
                                           {7, 6, 24, 6},
                                           {24, 6, 24, 23},
                                           {5, 6, 24, 5},
                                           {4, 6, 4, 5},
                                           {5, 6, 4, 6},
                                           {7, 6, 4, 7},
                                           {9, 9, 9, 9}})
        EXPECT_EQ(moved_line(c.i, c.from, c.to), c.now) << c.i << " " << c.from << "->" << c.to;
}

TEST(CalendarPlaces, TextsCutAtWordsWithTheRestNamed) {
    struct Case {
        std::string text;
        int columns;
        std::string kept, cut;
    };
    // The cut falls at the last blank that fits, and that blank is in neither part. "Skiurlaub"
    // fills 9 columns exactly and is kept whole; a single word longer than the width is split,
    // here after 10 letters.
    const std::vector<Case> cases = {
        {"Dentist", 10, "Dentist", ""},
        {"Skiurlaub Osterreich", 10, "Skiurlaub", "Osterreich"},
        {"Skiurlaub Osterreich", 9, "Skiurlaub", "Osterreich"},
        {"Donaudampfschiff", 10, "Donaudampf", "schiff"},
        {"a b c d", 3, "a b", "c d"},
    };
    for (const Case& c : cases) {
        const FittedText f = fit_words(c.text, c.columns);
        EXPECT_EQ(f.kept, c.kept) << c.text;
        EXPECT_EQ(f.cut, c.cut) << c.text;
    }
    struct Rest {
        std::string text;
        size_t pieces;
        std::string rest;
    };
    // `pieces` is how many pieces are already used up; the rest is the text after them, empty once
    // none is left.
    for (const Rest& r : std::vector<Rest>{{"Skiurlaub Osterreich", 1, "Osterreich"},
                                           {"Skiurlaub Osterreich", 2, ""},
                                           {"Donaudampfschiff fahrt", 1, "schiff fahrt"},
                                           {"one two three four five six seven", 2, "four five six seven"}}) {
        EXPECT_EQ(note_rest(r.text, r.pieces), r.rest) << r.text;
        // The rest must divide into just the pieces that were still to come, so cutting it again
        // neither gains nor loses one.
        EXPECT_EQ(note_pieces(r.text).size(), r.pieces + note_pieces(r.rest).size()) << r.text;
    }
}

}  // namespace
}  // namespace tulvo::testing
