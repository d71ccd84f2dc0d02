#include "ical/ical_series.h"

#include <cstdio>

#include "calendar/cal_date.h"

namespace tulvo {

namespace {

// A floating local DATE-TIME, as the export writes every appointment.
std::string local_time(int day, int hour, int minute) {
    char text[32];
    std::snprintf(text, sizeof text, "%08dT%02d%02d00", day, hour, minute);
    return text;
}

// The appointment's VEVENT with `lines` (whole content lines, CR LF
// ended) after its DTSTART: the series is an appointment with a rule, so
// its text, its alarms and the form of its start stay those of a single
// one, written in one place.
std::string with_lines_after_start(const AppointmentEvent& a, const std::string& lines) {
    std::string out = ical_appointment(a);
    const size_t start = out.find("\r\nDTSTART");
    const size_t end = start == std::string::npos ? std::string::npos : out.find("\r\n", start + 2);
    out.insert(end == std::string::npos ? out.size() : end + 2, lines);
    return out;
}

}  // namespace

std::string ical_rrule(Repeat rule, int until, int hour, int minute) {
    std::string value;
    switch (rule) {
        case Repeat::daily: value = "FREQ=DAILY"; break;
        case Repeat::weekdays: value = "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"; break;
        case Repeat::weekly: value = "FREQ=WEEKLY"; break;
        case Repeat::fortnightly: value = "FREQ=WEEKLY;INTERVAL=2"; break;
        case Repeat::monthly: value = "FREQ=MONTHLY"; break;
        case Repeat::yearly: value = "FREQ=YEARLY"; break;
    }
    // A floating start takes a floating end (RFC 5545, 3.3.10).
    if (until != 0) value += ";UNTIL=" + local_time(until, hour, minute);
    return value;
}

std::string ical_series(const SeriesEvent& s) {
    const AppointmentEvent& a = s.first;
    std::string lines = "RRULE:" + ical_rrule(s.rule, s.until, a.hour, a.minute) + "\r\n";
    const int first = date_key(a.date);
    if (!repeats_on(s.rule, first, first)) lines += "RDATE:" + local_time(first, a.hour, a.minute) + "\r\n";
    for (const int day : s.excluded) lines += "EXDATE:" + local_time(day, a.hour, a.minute) + "\r\n";
    return with_lines_after_start(a, lines);
}

std::string ical_series_override(const AppointmentEvent& now, int original_day, int hour, int minute) {
    return with_lines_after_start(now, "RECURRENCE-ID:" + local_time(original_day, hour, minute) + "\r\n");
}

}  // namespace tulvo
