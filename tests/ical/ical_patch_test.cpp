/*
 * Checks that edits to single occurrences survive being written back as iCalendar text. The first
 * half joins the texts of one item, exports them with a list of changed or cleared occurrences,
 * and reads the result again with read_ical, so that it is judged by what a reader would see; some
 * lines are also looked for as text. The second half patches a series inside a whole file, found
 * by its UID, and feeds one result into the next patch. An empty string stands for refused input.
 */
#include "ical/ical_patch.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ical/ical_reader.h"

namespace tulvo::testing {
namespace {

// The body goes in as it stands, so it has to end in CR LF or END:VCALENDAR would run on from its
// last line.
std::string calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// A weekly meeting of four, its third moved to noon, as two texts of one
// item (the reader's IcalItemText), and a single event.
const std::string master = calendar(
    "BEGIN:VEVENT\r\nUID:w\r\nDTSTAMP:20270101T000000Z\r\nSUMMARY:Weekly\r\nLOCATION:Room 4\r\n"
    "DTSTART:20270301T100000\r\nDTEND:20270301T110000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Weekly\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n");
// RECURRENCE-ID keeps the 10:00 start the series gives for 15 March, while DTSTART says noon.
// There is no VALARM, which is why it reads back with a blank flag where the series shows y.
const std::string moved = calendar(
    "BEGIN:VEVENT\r\nUID:w\r\nDTSTAMP:20270101T000000Z\r\nSUMMARY:Weekly at noon\r\n"
    "RECURRENCE-ID:20270315T100000\r\nDTSTART:20270315T120000\r\nDTEND:20270315T130000\r\nEND:VEVENT\r\n");
const std::string single = calendar(
    "BEGIN:VEVENT\r\nUID:s\r\nDTSTAMP:20270101T000000Z\r\nSUMMARY:Dentist\r\nDESCRIPTION:Bring the card\r\n"
    "DTSTART:20270302T084500\r\nDTEND:20270302T093000\r\nEND:VEVENT\r\n");

// The occurrences an export gives, as the reader reads them back: day,
// time, flag, recurrence, summary.
std::vector<std::string> read_back(const ItemExport& out) {
    // The events come out bare, so they need a calendar around them before they can be read. The
    // zones, which the export hands over apart, are not put back here.
    const IcalRead read = read_ical(calendar(out.events), IcalWindow{});
    EXPECT_TRUE(read.ok) << read.error;
    std::vector<std::string> shown;
    for (const IcalOccurrence& o : read.occurrences) {
        char text[48];
        std::snprintf(text, sizeof text, "%08d %02d:%02d %c ", date_key(o.date), o.hour, o.minute, o.flag);
        shown.push_back(text + o.recurrence + " " + o.summary);
    }
    return shown;
}

// The braces callers pass for changes go by position: time, text, alarm, as the cases below show.
// The other fields are filled in as well, with the values the occurrence has after the edit.
ItemOccurrence changed(const std::string& recurrence, int day, int hour, int minute, const std::string& summary,
                       EventChanges changes, char flag = 'y') {
    ItemOccurrence o;
    o.recurrence = recurrence;
    o.state = ItemOccurrence::State::changed;
    date_of_key(day, o.fields.date);
    o.fields.hour = hour;
    o.fields.minute = minute;
    o.fields.summary = summary;
    o.fields.flag = flag;
    o.changes = changes;
    return o;
}

ItemOccurrence cleared(const std::string& recurrence) {
    ItemOccurrence o;
    o.recurrence = recurrence;
    o.state = ItemOccurrence::State::cleared;
    return o;
}

TEST(IcalExportItem, ASeriesGoesBackAsItCameWithEditsAsOccurrencesOfTheirOwnAndClearedOnesLeftOut) {
    const std::string joined = ical_join_item({master, moved});
    ASSERT_FALSE(joined.empty());
    // The order is that of the text: the series first, without its 15 March, then the override
    // that took that place. Hence the 22nd stands before the 15th.
    const std::vector<std::string> as_it_came = {
        "20270301 10:00 y 20270301T100000 Weekly",
        "20270308 10:00 y 20270308T100000 Weekly",
        "20270322 10:00 y 20270322T100000 Weekly",
        "20270315 12:00   20270315T100000 Weekly at noon",
    };
    struct Case {
        const char* what;
        std::vector<ItemOccurrence> occurrences;
        std::vector<std::string> read_back;
        std::vector<std::string> in_text;  // lines the export holds
    };
    // A changed occurrence leaves the series' own list and reads back after it, ahead of the
    // override that was there before. Moving 10:00 to 10:30 with the time flag set carries the
    // hour's length along, so the end goes from 11:00 to 11:30. With only the text flag set, the
    // end stays at 11:00.
    const std::vector<Case> cases = {
        {"nothing changed", {}, as_it_came, {"LOCATION:Room 4", "RRULE:FREQ=WEEKLY;COUNT=4", "TRIGGER:-PT15M"}},
        {"a text changed: an occurrence of its own, with the series' place and alarm",
         {changed("20270308T100000", 20270308, 10, 0, "Weekly, room 7", {false, true, false})},
         {as_it_came[0], as_it_came[2], "20270308 10:00 y 20270308T100000 Weekly, room 7", as_it_came[3]},
         {"RECURRENCE-ID:20270308T100000", "DTEND:20270308T110000", "LOCATION:Room 4", "TRIGGER:-PT15M"}},
        {"a time moved: the end moves with it",
         {changed("20270308T100000", 20270308, 10, 30, "Weekly", {true, false, false})},
         {as_it_came[0], as_it_came[2], "20270308 10:30 y 20270308T100000 Weekly", as_it_came[3]},
         {"DTSTART:20270308T103000", "DTEND:20270308T113000"}},
        {"the alarm taken off",
         {changed("20270308T100000", 20270308, 10, 0, "Weekly", {false, false, true}, ' ')},
         {as_it_came[0], as_it_came[2], "20270308 10:00   20270308T100000 Weekly", as_it_came[3]},
         {}},
        {"an occurrence cleared: an EXDATE",
         {cleared("20270322T100000")},
         {as_it_came[0], as_it_came[1], as_it_came[3]},
         {"EXDATE:20270322T100000"}},
        {"an occurrence of its own cleared: gone, and an EXDATE",
         {cleared("20270315T100000")},
         {as_it_came[0], as_it_came[1], as_it_came[2]},
         {"EXDATE:20270315T100000"}},
        {"the occurrence of its own edited in place",
         {changed("20270315T100000", 20270315, 12, 0, "Noon", {false, true, false}, ' ')},
         {as_it_came[0], as_it_came[1], as_it_came[2], "20270315 12:00   20270315T100000 Noon"},
         {"DTEND:20270315T130000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ItemExport out = ical_export_item(joined, c.occurrences, 0);
        EXPECT_EQ(read_back(out), c.read_back);
        // The CR LF in the search pins the end of the line, so a longer value with the same
        // beginning does not count as a match.
        for (const std::string& line : c.in_text) EXPECT_NE(out.events.find(line + "\r\n"), std::string::npos) << line;
    }
}

TEST(IcalExportItem, ASingleEventKeepsWhatTheLineCannotShowAndGoesWhenItsLineIsCleared) {
    const std::string joined = ical_join_item({single});
    const ItemExport kept = ical_export_item(joined, {}, 0);
    // Four spaces: one after the time, the blank flag, one after the flag, and one after the empty
    // recurrence.
    EXPECT_EQ(read_back(kept), (std::vector<std::string>{"20270302 08:45    Dentist"}));
    // Only the start is given. The end follows from the event's own length: 08:45 to 09:30 is 45
    // minutes, so 09:00 gives 09:45.
    const ItemExport moved_on =
        ical_export_item(joined, {changed("", 20270302, 9, 0, "Dentist", {true, false, false}, ' ')}, 0);
    for (const char* line : {"DTSTART:20270302T090000", "DTEND:20270302T094500", "DESCRIPTION:Bring the card"})
        EXPECT_NE(moved_on.events.find(std::string(line) + "\r\n"), std::string::npos) << line;
    EXPECT_EQ(ical_export_item(joined, {cleared("")}, 0).events, "");
}

TEST(IcalExportItem, EachZoneOnceForTheEventsThatNameIt) {
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Test/Minus5\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:-0500\r\n"
        "TZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    auto in_zone = [&](const std::string& rid) {
        return calendar(zone + "BEGIN:VEVENT\r\nUID:z\r\nDTSTAMP:20270101T000000Z\r\nSUMMARY:Call\r\n" + rid +
                        "DTSTART;TZID=Test/Minus5:20270301T100000\r\nEND:VEVENT\r\n");
    };
    const std::string joined =
        ical_join_item({in_zone(""), in_zone("RECURRENCE-ID;TZID=Test/Minus5:20270301T100000\r\n")});
    const ItemExport out = ical_export_item(joined, {}, 0);
    // Each of the two texts brought its own copy of the zone; the export gives one, as a pair of
    // TZID and definition.
    ASSERT_EQ(out.zones.size(), 1u);
    EXPECT_EQ(out.zones[0].first, "Test/Minus5");
    EXPECT_NE(out.zones[0].second.find("TZOFFSETTO:-0500"), std::string::npos);
    EXPECT_EQ(ical_join_item({"not a calendar"}), "");
}

}  // namespace
}  // namespace tulvo::testing

namespace tulvo {
namespace {

// A weekly series at 9:00 New York time from Friday 5 January 1990, five
// times, with its zone's rules in the file as a phone sends them.
const std::string series =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19671029T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19870405T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nUID:call@phone\r\nDTSTAMP:19900101T080000Z\r\n"
    "DTSTART;TZID=America/New_York:19900105T090000\r\nDTEND;TZID=America/New_York:19900105T093000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=5\r\nSUMMARY:Call\r\nLOCATION:Desk\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// Each string starts with an instant in UTC written in fixed width, so sorting as text is sorting
// by time. That lets index 2 mean the third week whether it comes from the series or from an
// override.
std::vector<std::string> occurrences(const std::string& text) {
    const IcalRead read = read_ical(text, IcalWindow{});
    EXPECT_TRUE(read.ok) << read.error;
    std::vector<std::string> out;
    for (const IcalOccurrence& o : read.occurrences) out.push_back(o.recurrence + " " + o.summary);
    std::sort(out.begin(), out.end());  // the series' own, then its overrides: in time order here
    return out;
}

// The occurrences are named as the reader names them (an instant in UTC
// for a zoned start); the override and the EXDATE are written in the
// series' own zone, as its DTSTART is, and read back in their place.
TEST(IcalPatchSeries, AnOverrideAndAnExdateInTheSeriesZone) {
    // 9:00 in New York in January is 14:00 UTC, and two weeks after 5 January is the 19th.
    ASSERT_EQ(occurrences(series)[2], "19900119T140000Z Call");
    // Only the summary is marked as changed, so the date and time left at their defaults in fields
    // are not taken: the override still starts at 9:00.
    OccurrenceEdit moved;
    moved.occurrence = "19900119T140000Z";
    moved.fields.summary = "Call from home";
    moved.changes.summary = true;
    OccurrenceEdit cleared;
    cleared.occurrence = "19900126T140000Z";
    cleared.cleared = true;
    const std::string patched = ical_patch_series(series, "call@phone", {moved, cleared}, 0);
    EXPECT_EQ(occurrences(patched),
              (std::vector<std::string>{"19900105T140000Z Call", "19900112T140000Z Call",
                                        "19900119T140000Z Call from home", "19900202T140000Z Call"}));
    for (const char* line :
         {"RECURRENCE-ID;TZID=America/New_York:19900119T090000", "DTSTART;TZID=America/New_York:19900119T090000",
          "EXDATE;TZID=America/New_York:19900126T090000", "RRULE:FREQ=WEEKLY;COUNT=5", "LOCATION:Desk",
          "TZOFFSETTO:-0400"})
        EXPECT_NE(patched.find(line), std::string::npos) << line << " in\n" << patched;

    // The override edited again, then cleared: one override, then none.
    moved.fields.summary = "Call from the train";
    // The input already holds an override for the 19th. It has to be replaced, as a second one
    // beside it would leave the old summary in the text.
    const std::string again = ical_patch_series(patched, "call@phone", {moved}, 0);
    EXPECT_EQ(occurrences(again)[2], "19900119T140000Z Call from the train");
    EXPECT_EQ(again.find("Call from home"), std::string::npos);
    // The summary change is still set, but cleared outweighs it. The 19th goes altogether instead
    // of falling back to the series' plain Call, and the 26th stays out because the earlier patch
    // excluded it in the text.
    moved.cleared = true;
    const std::string gone = ical_patch_series(again, "call@phone", {moved}, 0);
    EXPECT_EQ(occurrences(gone),
              (std::vector<std::string>{"19900105T140000Z Call", "19900112T140000Z Call", "19900202T140000Z Call"}));
    EXPECT_EQ(gone.find("RECURRENCE-ID"), std::string::npos) << gone;
}

TEST(IcalPatchSeries, WhatNamesNoSeriesOrNoTimeIsRefused) {
    OccurrenceEdit edit;
    edit.occurrence = "19900119T140000Z";
    EXPECT_EQ(ical_patch_series(series, "someone-else", {edit}, 0), "");
    edit.occurrence = "not a time";
    EXPECT_EQ(ical_patch_series(series, "call@phone", {edit}, 0), "");
    EXPECT_EQ(ical_patch_series("not a calendar", "call@phone", {edit}, 0), "");
}

}  // namespace
}  // namespace tulvo
