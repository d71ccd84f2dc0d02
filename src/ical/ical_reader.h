// iCalendar text (RFC 5545) read into what the calendar can hold: the
// events of a file, each occurrence of a recurring one on its own, with its
// start in local time.  The parsing is libical's (folded lines, parameters,
// VTIMEZONE, RRULE, RDATE and EXDATE); this module chooses what to take and
// turns times into the wall clock of the process's time zone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "calendar/cal_date.h"

namespace tulvo {

// One occurrence of an event, as it lands on a day.
struct IcalOccurrence {
    std::string uid;            // the event's UID ("" when it has none)
    std::string recurrence;     // which occurrence: its original start as text; "" for a single event
    bool all_day = false;       // a DATE start: the day's notes
    CalDate date{};             // the local day of the start (the first day of an all-day event)
    int days = 1;               // all-day: how many days it covers from `date`
    int first_day = 0;          // all-day: which day of the event `date` is (0: its first; more when
                                // the window cuts its start)
    int hour = 0, minute = 0;   // timed: the local start, 24-hour clock
    char flag = ' ';            // 'y' a display alarm, 'Y' an audio alarm, ' ' none
    std::string summary;        // UTF-8, as the file has it
};

// What the file holds that the calendar does not take, one per component.
struct IcalSkipped {
    std::string what;     // "to-do", "journal entry", "cancelled event", ...
    std::string summary;  // UTF-8
};

struct IcalWindow {
    int from = 0;                 // date_key of the first day taken
    int to = 99999999;            // and of the last
    int recurring_from = 0;       // the same for the occurrences of a recurring event
    int recurring_to = 99999999;  // (it may repeat for ever)
};

struct IcalRead {
    bool ok = false;
    std::string error;  // when not ok: what is wrong, with its line ("line 7: ...")
    std::vector<IcalOccurrence> occurrences;  // in the file's order, each event's occurrences in time order
    std::vector<IcalSkipped> skipped;         // to-dos, journal entries, cancelled events
    std::vector<IcalSkipped> outside;         // events (or all occurrences of one) outside the window
};

// Reads a whole iCalendar text: one VCALENDAR or several one after the
// other.  Not ok for text that is not iCalendar, or that libical finds
// damaged (an unreadable property, a component left open): nothing of such
// a file is taken.
IcalRead read_ical(std::string_view text, const IcalWindow& window);

}  // namespace tulvo
