#include "ical/ical_writer.h"

#include <cstdio>

#include "calendar/appointment_time.h"
#include "calendar/cal_date.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

constexpr size_t fold_octets = 75;
constexpr const char* uid_domain = "@tulvo";

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string date_value(const CalDate& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
    return text;
}

std::string stamp_value(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string text_property(const char* name, std::string_view cp437) {
    return ical_fold(std::string(name) + ":" + ical_escape(utf8_from_cp437(cp437)));
}

}  // namespace

std::string ical_escape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        if (c == '\\' || c == ';' || c == ',') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::string ical_fold(std::string_view line) {
    std::string out;
    size_t room = fold_octets;  // a continuation's leading space takes one octet of its 75
    while (line.size() > room) {
        size_t cut = room;
        while (cut > 0 && continuation_byte(line[cut])) --cut;
        out.append(line.substr(0, cut));
        out += "\r\n ";
        line.remove_prefix(cut);
        room = fold_octets - 1;
    }
    out.append(line);
    out += "\r\n";
    return out;
}

namespace {

// The day, what of it the event is, the data directory's identifier (when
// there is one) and the domain, appended in turn.
std::string uid_of(const CalDate& date, std::string_view part, std::string_view id) {
    std::string uid = date_value(date);
    uid.append(part);
    if (!id.empty()) uid.append("-").append(id);
    uid.append(uid_domain);
    return uid;
}

}  // namespace

std::string ical_note_uid(const CalDate& date, std::string_view id) { return uid_of(date, "-notes", id); }

std::string ical_appointment_uid(const CalDate& date, int line, std::string_view id) {
    char part[16];
    std::snprintf(part, sizeof part, "-line%02d", line);
    return uid_of(date, part, id);
}

std::time_t ical_stamp_time(std::time_t revised, std::time_t now) {
    // 1970-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
    constexpr std::time_t last = 253402300799;
    return revised >= 0 && revised <= last ? revised : now;
}

std::string ical_begin(std::string_view version) {
    std::string out;
    out += "BEGIN:VCALENDAR\r\n";
    out += "VERSION:2.0\r\n";
    out += ical_fold("PRODID:-//tulvo//tulvo " + std::string(version) + "//EN");
    out += "CALSCALE:GREGORIAN\r\n";
    return out;
}

std::string ical_end() { return "END:VCALENDAR\r\n"; }

std::string ical_note(const NoteEvent& note) {
    std::string out;
    out += "BEGIN:VEVENT\r\n";
    out += ical_fold("UID:" + (note.uid.empty() ? ical_note_uid(note.date, note.id) : ical_escape(note.uid)));
    out += "DTSTAMP:" + stamp_value(note.revised) + "\r\n";
    out += "DTSTART;VALUE=DATE:" + date_value(note.date) + "\r\n";
    // The end is exclusive: the next day.  Past the last day of year 9999,
    // whose successor has no four-digit date, a date alone means that day.
    const CalDate end = add_days(note.date, 1);
    if (end.tm_year + 1900 <= 9999) out += "DTEND;VALUE=DATE:" + date_value(end) + "\r\n";
    // Notes say what a day is, they take up none of its time.
    out += "TRANSP:TRANSPARENT\r\n";
    out += text_property("SUMMARY", note.text);
    out += "END:VEVENT\r\n";
    return out;
}

std::string ical_appointment(const AppointmentEvent& a) {
    char start[32];
    std::snprintf(start, sizeof start, "DTSTART:%sT%02d%02d00\r\n", date_value(a.date).c_str(), a.hour, a.minute);
    std::string out;
    out += "BEGIN:VEVENT\r\n";
    out += ical_fold("UID:" + (a.uid.empty() ? ical_appointment_uid(a.date, a.line, a.id) : ical_escape(a.uid)));
    out += "DTSTAMP:" + stamp_value(a.revised) + "\r\n";
    out += start;
    out += "DURATION:PT30M\r\n";
    out += text_property("SUMMARY", a.text);
    // A loud alarm sounds and shows its text: calendars that show only
    // display alarms show it too.
    if (alarm_of(a.flag) == Alarm::loud) {
        out += "BEGIN:VALARM\r\n";
        out += "ACTION:AUDIO\r\n";
        out += "TRIGGER;RELATED=START:PT0S\r\n";
        out += "END:VALARM\r\n";
    }
    if (alarm_of(a.flag) != Alarm::none) {
        out += "BEGIN:VALARM\r\n";
        out += "ACTION:DISPLAY\r\n";
        out += text_property("DESCRIPTION", a.text);
        out += "TRIGGER;RELATED=START:PT0S\r\n";
        out += "END:VALARM\r\n";
    }
    out += "END:VEVENT\r\n";
    return out;
}

}  // namespace tulvo
