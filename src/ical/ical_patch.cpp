#include "ical/ical_patch.h"

#include <libical/ical.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "calendar/appointment_time.h"

namespace tulvo {

namespace {

void remove_properties(icalcomponent* c, icalproperty_kind kind) {
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

icaltimetype date_time(const CalDate& date, bool is_date, int hour, int minute) {
    icaltimetype t = icaltime_null_time();
    t.year = date.tm_year + 1900;
    t.month = date.tm_mon + 1;
    t.day = date.tm_mday;
    t.is_date = is_date ? 1 : 0;
    if (!is_date) {
        t.hour = hour;
        t.minute = minute;
    }
    return t;  // no zone: floating, the wall clock the day sheet holds
}

// The calendar's fields set on one VEVENT of the tree, as `changes` names
// them, with a new DTSTAMP and the next SEQUENCE.
void patch_component(icalcomponent* ev, const EventFields& f, const EventChanges& changes, std::time_t now) {
    if (changes.summary) {
        const char* was = icalcomponent_get_summary(ev);
        const std::string old_summary = was != nullptr ? was : "";
        remove_properties(ev, ICAL_SUMMARY_PROPERTY);
        icalcomponent_add_property(ev, icalproperty_new_summary(f.summary.c_str()));
        // A reminder that showed the summary shows the new one.
        for (icalcomponent* a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT); a != nullptr;
             a = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
            icalproperty* d = icalcomponent_get_first_property(a, ICAL_DESCRIPTION_PROPERTY);
            if (d != nullptr && old_summary == icalproperty_get_description(d))
                icalproperty_set_description(d, f.summary.c_str());
        }
    }
    if (changes.start) {
        remove_properties(ev, ICAL_DTSTART_PROPERTY);
        remove_properties(ev, ICAL_DTEND_PROPERTY);
        remove_properties(ev, ICAL_DURATION_PROPERTY);
        icalproperty* start = icalproperty_new_dtstart(date_time(f.date, f.all_day, f.hour, f.minute));
        if (f.all_day) icalproperty_add_parameter(start, icalparameter_new_value(ICAL_VALUE_DATE));
        icalcomponent_add_property(ev, start);
        if (f.all_day) {
            icalproperty* end = icalproperty_new_dtend(date_time(add_days(f.date, 1), true, 0, 0));
            icalproperty_add_parameter(end, icalparameter_new_value(ICAL_VALUE_DATE));
            icalcomponent_add_property(ev, end);
        } else {
            icalcomponent_add_property(ev, icalproperty_new_duration(icaldurationtype_from_int(30 * 60)));
        }
    }
    if (changes.alarm) {
        while (icalcomponent* a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT)) {
            icalcomponent_remove_component(ev, a);
            icalcomponent_free(a);
        }
        if (alarm_of(f.flag) != Alarm::none) {
            icalcomponent* a = icalcomponent_new(ICAL_VALARM_COMPONENT);
            icalcomponent_add_property(
                a, icalproperty_new_action(alarm_of(f.flag) == Alarm::quiet ? ICAL_ACTION_DISPLAY : ICAL_ACTION_AUDIO));
            if (alarm_of(f.flag) == Alarm::quiet)
                icalcomponent_add_property(a, icalproperty_new_description(f.summary.c_str()));
            icaltriggertype trigger{};
            trigger.time = icaltime_null_time();
            trigger.duration = icaldurationtype_null_duration();
            icalcomponent_add_property(a, icalproperty_new_trigger(trigger));
            icalcomponent_add_component(ev, a);
        }
    }
    remove_properties(ev, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(
        ev, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(now, 0, icaltimezone_get_utc_timezone())));
    const int sequence =
        icalcomponent_get_first_property(ev, ICAL_SEQUENCE_PROPERTY) != nullptr ? icalcomponent_get_sequence(ev) : 0;
    icalcomponent_set_sequence(ev, sequence + 1);
}

using CalendarTree = std::unique_ptr<icalcomponent, void (*)(icalcomponent*)>;

CalendarTree parse_calendar(std::string_view ics) {
    const std::string text(ics);
    return {icalparser_parse_string(text.c_str()), icalcomponent_free};
}

std::string text_of_tree(icalcomponent* cal) {
    char* out = icalcomponent_as_ical_string_r(cal);
    if (out == nullptr) return "";
    std::string result = out;
    std::free(out);
    return result;
}

// Which occurrence a RECURRENCE-ID or an EXDATE names, as the reader keys
// it: a day (20270301), a floating time (20270301T100000) or an instant in
// UTC (20270301T090000Z).
std::string occurrence_text(const icaltimetype& t) {
    char text[48];
    if (t.is_date) {
        std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
    } else if (!icaltime_is_utc(t) && t.zone == nullptr) {
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
    } else {
        const std::time_t when = icaltime_as_timet_with_zone(t, t.zone);
        std::tm utc{};
        gmtime_r(&when, &utc);
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                      utc.tm_hour, utc.tm_min, utc.tm_sec);
    }
    return text;
}

bool same_uid(icalcomponent* ev, const std::string& uid) {
    const char* u = icalcomponent_get_uid(ev);
    return uid == (u != nullptr ? u : "");
}

// The series' own VEVENT: the one of the UID without a RECURRENCE-ID.
icalcomponent* master_of(icalcomponent* cal, const std::string& uid) {
    for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev != nullptr;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
        if (same_uid(ev, uid) && icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY) == nullptr) return ev;
    return nullptr;
}

icalcomponent* override_of(icalcomponent* cal, const std::string& uid, const std::string& occurrence) {
    for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev != nullptr;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        icalproperty* rid = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
        if (rid != nullptr && same_uid(ev, uid) &&
            occurrence_text(icalproperty_get_datetime_with_component(rid, ev)) == occurrence)
            return ev;
    }
    return nullptr;
}

// The occurrence's original start as the master writes its DTSTART: a day,
// a floating time, or the wall clock of the master's zone with its TZID (a
// time in UTC where the master's start is one).  False for a text that
// names no occurrence.
bool occurrence_start(icalcomponent* master, const std::string& occurrence, icaltimetype& t, std::string& tzid) {
    tzid.clear();
    const icaltimetype start = icalcomponent_get_dtstart(master);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (occurrence.size() == 8 && std::sscanf(occurrence.c_str(), "%4d%2d%2d", &year, &month, &day) == 3) {
        t = icaltime_null_time();
        t.year = year;
        t.month = month;
        t.day = day;
        t.is_date = 1;
        return true;
    }
    if (occurrence.size() < 15 ||
        std::sscanf(occurrence.c_str(), "%4d%2d%2dT%2d%2d%2d", &year, &month, &day, &hour, &minute, &second) != 6)
        return false;
    t = icaltime_null_time();
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    if (occurrence.back() != 'Z') return true;  // floating
    t.zone = icaltimezone_get_utc_timezone();
    t = icaltime_convert_to_zone(
        t, start.zone != nullptr ? const_cast<icaltimezone*>(start.zone) : icaltimezone_get_utc_timezone());
    if (start.zone != nullptr && !icaltime_is_utc(start)) {
        icalproperty* p = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
        icalparameter* z = p != nullptr ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr;
        if (z != nullptr) tzid = icalparameter_get_tzid(z);
    }
    if (tzid.empty()) t = icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone());
    return true;
}

// A property of the occurrence's start in the master's form.
void set_occurrence_time(icalproperty* p, const icaltimetype& t, const std::string& tzid) {
    if (t.is_date) icalproperty_add_parameter(p, icalparameter_new_value(ICAL_VALUE_DATE));
    if (!tzid.empty()) icalproperty_add_parameter(p, icalparameter_new_tzid(tzid.c_str()));
}

icaltimetype without_zone(icaltimetype t, const std::string& tzid) {
    // Written with its TZID parameter; the value itself is the wall clock.
    if (!tzid.empty()) t.zone = nullptr;
    return t;
}

}  // namespace

std::string ical_patch_event(std::string_view ics, const EventFields& f, const EventChanges& changes, std::time_t now) {
    CalendarTree cal = parse_calendar(ics);
    if (cal == nullptr) return "";
    icalcomponent* ev = icalcomponent_isa(cal.get()) == ICAL_VEVENT_COMPONENT
                            ? cal.get()
                            : icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT);
    if (ev == nullptr) return "";
    patch_component(ev, f, changes, now);
    return text_of_tree(cal.get());
}

std::string ical_patch_series(std::string_view ics, const std::string& uid, const std::vector<OccurrenceEdit>& edits,
                              std::time_t now) {
    CalendarTree cal = parse_calendar(ics);
    if (cal == nullptr || icalcomponent_isa(cal.get()) != ICAL_VCALENDAR_COMPONENT) return "";
    icalcomponent* master = master_of(cal.get(), uid);
    for (const OccurrenceEdit& edit : edits) {
        icalcomponent* existing = override_of(cal.get(), uid, edit.occurrence);
        if (edit.cleared) {
            if (existing != nullptr) {
                icalcomponent_remove_component(cal.get(), existing);
                icalcomponent_free(existing);
            }
            if (master == nullptr) continue;  // the override was all there was of it
            icaltimetype t;
            std::string tzid;
            if (!occurrence_start(master, edit.occurrence, t, tzid)) return "";
            icalproperty* exdate = icalproperty_new_exdate(without_zone(t, tzid));
            set_occurrence_time(exdate, t, tzid);
            icalcomponent_add_property(master, exdate);
            continue;
        }
        if (existing == nullptr) {
            // A new override: the master's copy without its rule, standing
            // for the one occurrence, as long as the master's.
            if (master == nullptr) return "";
            icaltimetype t;
            std::string tzid;
            if (!occurrence_start(master, edit.occurrence, t, tzid)) return "";
            const icaldurationtype length = icalcomponent_get_duration(master);
            existing = icalcomponent_new_clone(master);
            for (const icalproperty_kind kind :
                 {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY,
                  ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_DURATION_PROPERTY})
                remove_properties(existing, kind);
            icalproperty* rid = icalproperty_new_recurrenceid(without_zone(t, tzid));
            set_occurrence_time(rid, t, tzid);
            icalcomponent_add_property(existing, rid);
            icalproperty* start = icalproperty_new_dtstart(without_zone(t, tzid));
            set_occurrence_time(start, t, tzid);
            icalcomponent_add_property(existing, start);
            if (!icaldurationtype_is_null_duration(length))
                icalcomponent_add_property(existing, icalproperty_new_duration(length));
            // The SEQUENCE of the series it belongs to, the next one for the change.
            icalcomponent_add_component(cal.get(), existing);
        }
        patch_component(existing, edit.fields, edit.changes, now);
    }
    return text_of_tree(cal.get());
}

}  // namespace tulvo
