// A repeating appointment as iCalendar text: one VEVENT that carries its
// rule (RRULE, and EXDATE for the days it no longer holds), and one VEVENT
// for each occurrence edited by hand, which names the occurrence it stands
// for by its original start (RECURRENCE-ID).  A calendar that reads the
// file shows the series as the day sheets hold it, and keeps it as one
// event the user can change once for all its days.
#pragma once

#include <string>
#include <vector>

#include "calendar/repeat_rule.h"
#include "ical/ical_writer.h"

namespace tulvo {

struct SeriesEvent {
    // Its first day at its time, flag and text; `uid` the series' own.
    AppointmentEvent first;
    Repeat rule = Repeat::weekly;
    int until = 0;              // the last day it may fall on (yyyymmdd); 0 no end
    std::vector<int> excluded;  // days of the rule it does not fall on (yyyymmdd), in order
};

// A series whose first day its rule does not fall on (weekdays, made on a
// Saturday) names that day in RDATE too: RFC 5545 counts DTSTART as an
// occurrence in any case, but readers that expand the rule alone (khal)
// would leave it out, and a day named twice is one occurrence.

// The rule as RRULE's value ("FREQ=WEEKLY;INTERVAL=2"), with UNTIL at the
// series' time on its last day when it has one.  A monthly series takes
// its first day's number, so that one on the 31st skips the months without
// one, as the calendar does.
std::string ical_rrule(Repeat rule, int until, int hour, int minute);

std::string ical_series(const SeriesEvent& series);

// An edited occurrence: `now` what its line holds (its UID the series'),
// `original_day` (yyyymmdd) the day it was written on at the series' time
// `hour`:`minute`.
std::string ical_series_override(const AppointmentEvent& now, int original_day, int hour, int minute);

}  // namespace tulvo
