// iCalendar text (RFC 5545) read into what the calendar can hold: the
// events of a file, each occurrence of a recurring one on its own, with its
// start in local time.  The parsing is libical's (folded lines, parameters,
// VTIMEZONE, RRULE, RDATE and EXDATE); this module chooses what to take and
// turns times into the wall clock of the process's time zone.
//
// The reader is bounded on any input: components nest a few levels deep at
// most, a recurring event gives no more occurrences than the day sheets can
// hold, and a file is read one component at a time, so that what it keeps
// does not grow with the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/cal_date.h"

namespace tulvo {

// One occurrence of an event, as it lands on a day.
struct IcalOccurrence {
    std::string uid;           // the event's UID ("" when it has none)
    std::string recurrence;    // which occurrence: its original start as text; "" for a single event
    bool all_day = false;      // a DATE start: the day's notes
    CalDate date{};            // the local day of the start (the first day of an all-day event)
    int days = 1;              // all-day: how many days it covers from `date`
    int first_day = 0;         // all-day: which day of the event `date` is (0: its first; more when
                               // the window cuts its start)
    int hour = 0, minute = 0;  // timed: the local start, 24-hour clock
    char flag = ' ';           // 'y' a display alarm, 'Y' an audio alarm, ' ' none
    std::string summary;       // UTF-8, as the file has it
};

// What the file holds that the calendar does not take, one per component.
struct IcalSkipped {
    std::string what;     // "to-do", "journal entry", "cancelled event", ...
    std::string summary;  // UTF-8
    // Occurrences of a recurring event left out for want of room: more in
    // a day than a day sheet holds, more than a file may give, or a rule
    // that repeats faster than can be followed.  The event's other
    // occurrences are taken; this is said once for the event.
    bool no_room = false;
};

// The text of one event as the file gives it, for a program that writes
// the event back (an export, a sync) with everything the calendar cannot
// show: one calendar holding the component, as it came, and the time zones
// it names.  A recurring event with occurrences of its own (RECURRENCE-ID)
// comes as several, one a component, each with the UID.
struct IcalItemText {
    std::string uid;
    std::string recurrence;  // the override's occurrence, as IcalOccurrence's; "" for the master or a single event
    std::string text;        // BEGIN:VCALENDAR, the VTIMEZONEs named, the component, END:VCALENDAR
};

struct IcalWindow {
    int from = 0;                 // date_key of the first day taken
    int to = 99999999;            // and of the last
    int recurring_from = 0;       // the same for the occurrences of a recurring event
    int recurring_to = 99999999;  // (it may repeat for ever)
};

struct IcalRead {
    bool ok = false;
    std::string error;                        // when not ok: what is wrong, with its line ("line 7: ...")
    std::vector<IcalOccurrence> occurrences;  // in the file's order, each event's occurrences in time order
    std::vector<IcalItemText> items;          // with IcalTexts::kept: every event with a UID, in the file's order
    std::vector<IcalSkipped> skipped;         // to-dos, journal entries, cancelled events
    std::vector<IcalSkipped> outside;         // events (or all occurrences of one) outside the window
    // What was read, but perhaps not as its writer meant, with its line
    // ("line 12: TZID CEST is not defined in the file nor a known zone;
    // read as local time").  The file is taken all the same.
    std::vector<std::string> warnings;
};

// Whether read_ical of a text gathers the events' own texts (`items`):
// for a reader that writes them back; the others spare the memory.
enum class IcalTexts { none, kept };

// Reads a whole iCalendar text: one VCALENDAR or several one after the
// other.  Not ok for text that is not iCalendar, or that libical finds
// damaged (an unreadable property, a component left open): nothing of such
// a file is taken.
IcalRead read_ical(std::string_view text, const IcalWindow& window, IcalTexts texts = IcalTexts::none);

// ---- Reading as a stream ----

// Where the text comes from.  It is read from its start twice: first to
// check the shape of the whole file (nothing is handed on from a file that
// is not iCalendar), then to parse it one component at a time.
class IcalInput {
public:
    virtual ~IcalInput() = default;
    // Up to `size` bytes into `buffer`: how many, 0 at the end, -1 when the
    // input cannot be read (error() says why).
    virtual long read(char* buffer, size_t size) = 0;
    // Back to the first byte, for the second reading; false (error() says
    // why) when that cannot be.
    virtual bool rewind() = 0;
    virtual std::string error() const = 0;
};

// A text in memory, handed out at most `most` bytes a read (a pipe or a
// slow source does the same: the reader must not care how it is cut).
class IcalTextInput : public IcalInput {
public:
    explicit IcalTextInput(std::string_view text, size_t most = SIZE_MAX) : text_(text), most_(most) {}
    long read(char* buffer, size_t size) override;
    bool rewind() override;
    std::string error() const override { return {}; }

private:
    std::string_view text_;
    size_t most_;
    size_t at_ = 0;
};

// An open file, from where it stands.  A file that cannot seek (a pipe, a
// terminal: standard input as a shell gives it) is copied, as it is first
// read, into a temporary file (in TMPDIR, else /tmp) that has no name and
// goes when the input does; where no temporary file can be made, into
// memory.  More than `max_bytes` is an error: "over N MB: not read as a
// calendar".
class IcalFileInput : public IcalInput {
public:
    IcalFileInput(std::FILE* file, size_t max_bytes);
    ~IcalFileInput() override;
    IcalFileInput(const IcalFileInput&) = delete;
    IcalFileInput& operator=(const IcalFileInput&) = delete;
    long read(char* buffer, size_t size) override;
    bool rewind() override;
    std::string error() const override { return error_; }

private:
    long fail(const std::string& why);

    std::FILE* file_;
    size_t max_bytes_;
    long start_ = -1;           // where the file stood, when it can seek
    bool spooling_ = false;     // the first reading, of a file that cannot seek
    bool spool_tried_ = false;  // a temporary file was asked for
    int spool_fd_ = -1;         // the copy, when it is a temporary file
    std::string spool_memory_;  // the copy, when it is in memory
    bool from_spool_ = false;   // the second reading, from the copy
    size_t spool_at_ = 0;
    size_t total_ = 0;  // bytes read in the first reading
    std::string error_;
};

// What the reader finds, handed on as it goes: occurrences in the file's
// order (each event's in time order), the components it does not take, and
// the events that fall outside the window.
class IcalSink {
public:
    virtual ~IcalSink() = default;
    virtual void occurrence(IcalOccurrence&& o) = 0;
    virtual void skipped(IcalSkipped&& s) = 0;
    virtual void outside(IcalSkipped&& s) = 0;
    // An event's own text, handed before its occurrences (and before it is
    // found skipped or outside); a sink that writes nothing back needs none.
    virtual void item(IcalItemText&& /*text*/) {}
};

struct IcalResult {
    bool ok = false;
    // When not ok: the input itself could not be read (`error` says why,
    // with no line), or it is not iCalendar or damaged (`error` names the
    // line, as IcalRead's does).
    bool input_failed = false;
    std::string error;
    std::vector<std::string> warnings;  // as IcalRead's
};

// Reads the input as read_ical reads a text, handing each occurrence and
// each component it does not take to `sink` as it comes to it.  The shape
// of the whole file (components, times, nesting) is checked before anything
// is handed on, but what libical cannot read is found only when its
// component is reached: when the result is not ok, everything the sink was
// given belongs to a damaged file and must be dropped, so that nothing of
// it is taken.
IcalResult read_ical(IcalInput& input, const IcalWindow& window, IcalSink& sink);

}  // namespace tulvo
