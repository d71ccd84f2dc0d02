// The calendar as iCalendar text (RFC 5545): records in, text out, no file
// touched.  Text arrives in code page 437, as the data files hold it, and
// leaves as UTF-8, escaped and folded to 75 octets, every line ending in
// CR LF.  Times are floating local times (no time zone): the day sheet holds
// the times of the user's wall clock wherever the user is.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "calendar/cal_date.h"

namespace tulvo {

// A day's notes: one all-day event.
struct NoteEvent {
    CalDate date;          // tm_mday, tm_mon and tm_year are used
    std::string text;      // code page 437
    std::time_t revised;   // when the month file was last written
    std::string id = {};   // the data directory's identifier, in the UID ("": none)
    std::string uid = {};  // the event's own UID, as another calendar made it ("": the export's, made of the day)
};

// An appointment line: an event of half an hour, as the sheet's lines are.
struct AppointmentEvent {
    CalDate date;
    int line;             // the sheet line, 4-24: it names the event, whatever its time
    int hour;             // 0-23
    int minute;           // 0-59
    char flag;            // 'y': a display alarm, 'Y': an audio and a display alarm, else none
    std::string text;     // code page 437
    std::time_t revised;  // when the day file was last written
    std::string id = {};  // the data directory's identifier, in the UID ("": none)
    std::string uid =
        {};  // the event's own UID, as another calendar made it ("": the export's, made of the day and the line)
};

// The calendar's opening lines and its closing line; every event lies
// between them.  `version` goes into the product identifier.
std::string ical_begin(std::string_view version);
std::string ical_end();

std::string ical_note(const NoteEvent& note);
std::string ical_appointment(const AppointmentEvent& appointment);

// The same for every export of the same day and line of one data directory
// ("19900615-line08-4f0c2a9d81e3b7a6@tulvo"), so that a calendar that
// imports the file again updates its events instead of doubling them, and
// the same day and line of another directory is another event.  Without an
// identifier, the form of earlier versions ("19900615-line08@tulvo").
std::string ical_note_uid(const CalDate& date, std::string_view id = {});
std::string ical_appointment_uid(const CalDate& date, int line, std::string_view id = {});

// The DTSTAMP time of a record: when its file was last written, unless
// that lies outside 1970-9999, which no DATE-TIME can hold (a file time set
// wrong): then `now`, the export's own time.
std::time_t ical_stamp_time(std::time_t revised, std::time_t now);

// A TEXT value: backslash, semicolon and comma escaped.
std::string ical_escape(std::string_view utf8);

// One content line as it is written: cut into lines of at most 75 octets,
// never inside a UTF-8 sequence, each continuation led by a space, each
// line ended by CR LF.
std::string ical_fold(std::string_view content_line);

}  // namespace tulvo
