// The calendar's version of an event written over an event from elsewhere:
// only what the calendar holds of it (its start, its summary, its alarm) is
// changed, and only where the calendar's differs; everything else the other
// program wrote (a description, a place, guests, a time zone) stays.  The
// parsing and writing are libical's.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/cal_date.h"

namespace tulvo {

struct EventFields {
    bool all_day = false;
    CalDate date{};
    int hour = 0, minute = 0;  // timed: the local start
    char flag = ' ';           // 'y' a display alarm, 'Y' an audio alarm, else none
    std::string summary;       // UTF-8
};

struct EventChanges {
    bool start = false, summary = false, alarm = false;
};

// `ics` (one calendar holding one event) with the fields that `changes`
// names set from `fields`, a new DTSTAMP (`now`) and the next SEQUENCE; ""
// when `ics` holds no event.
std::string ical_patch_event(std::string_view ics, const EventFields& fields, const EventChanges& changes,
                             std::time_t now);

// One occurrence of a series as the calendar holds it now: named by the
// reader's text for it (IcalOccurrence::recurrence), either cleared (an
// EXDATE on the series, its override gone) or changed (its override, made
// from the series' own event when there is none, with `changes` set from
// `fields`).
struct OccurrenceEdit {
    std::string occurrence;
    bool cleared = false;
    EventFields fields;
    EventChanges changes;
};

// `ics` (a calendar holding the series `uid`) with each edit made, and
// nothing else of the file changed; "" when it cannot be (no such series,
// an occurrence text that names no time).
std::string ical_patch_series(std::string_view ics, const std::string& uid, const std::vector<OccurrenceEdit>& edits,
                              std::time_t now);

}  // namespace tulvo
