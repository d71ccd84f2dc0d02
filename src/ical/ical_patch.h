// The calendar's version of an event written over an event from elsewhere:
// only what the calendar holds of it (its start, its summary, its alarm) is
// changed, and only where the calendar's differs; everything else the other
// program wrote (a description, a place, guests, a time zone) stays.  The
// parsing and writing are libical's.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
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

// ---- An event from elsewhere, written back whole ----

// The texts of one item (its master and its occurrences of their own, each
// a calendar with the zones it names, as IcalItemText gives them) joined
// into one calendar: each time zone once, then the events.  "" when none
// of them holds an event.
std::string ical_join_item(const std::vector<std::string>& parts);

// An occurrence of the item as the calendar holds it now.
struct ItemOccurrence {
    enum class State { unchanged, changed, cleared };
    std::string recurrence;  // as IcalOccurrence's: "" for a single event
    State state = State::unchanged;
    EventFields fields;    // changed: the calendar's
    EventChanges changes;  // changed: which of the fields differ from the event's
};

// An event of days renamed to the text its first day's notes hold now
// (code page 437): `out` changed in its summary alone, unless `summary`
// (the event's, in code page 437) begins with that text, which is the
// import's own cut short for want of room.
void rename_days_occurrence(ItemOccurrence& out, const CalDate& date, const std::string& summary,
                            const std::string& first_day);

struct ItemExport {
    std::vector<std::pair<std::string, std::string>> zones;  // TZID and VTIMEZONE text, of the events written
    std::string events;                                      // the VEVENTs; "" when the item is gone
};

// The item of `joined` (ical_join_item's) written back: an event the
// calendar did not change as it came; a changed one patched only in what
// changed, its end moved with its start, its alarms' leads kept; for a
// recurring event, a changed occurrence as an occurrence of its own
// (RECURRENCE-ID) and a cleared one as an EXDATE, the series otherwise as
// it came; a single event that was cleared, not at all.  `now` stamps what
// is patched.
ItemExport ical_export_item(const std::string& joined, const std::vector<ItemOccurrence>& occurrences, std::time_t now);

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
