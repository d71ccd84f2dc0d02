#include "ical/ical_patch.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ical/ical_reader.h"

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
    ASSERT_EQ(occurrences(series)[2], "19900119T140000Z Call");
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
    const std::string again = ical_patch_series(patched, "call@phone", {moved}, 0);
    EXPECT_EQ(occurrences(again)[2], "19900119T140000Z Call from the train");
    EXPECT_EQ(again.find("Call from home"), std::string::npos);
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
