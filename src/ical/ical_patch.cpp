/*
 * Carries the calendar's changes into iCalendar text: the text is parsed into a libical tree, its
 * VEVENTs are changed, and text is returned, so no tree outlives a call. There are two manners of
 * editing. ical_export_item uses patch_kept, which holds on to an event's zone, length and alarm
 * leads where it can; ical_patch_event and ical_patch_series use patch_component, which writes a
 * floating start, a fixed length and a fresh alarm. Both finish with stamp(). One occurrence of a
 * series is changed through an override cloned from the master, or left out by an EXDATE.
 * ical_join_item makes one calendar of several, the shape ical_export_item reads.
 */
#include "ical/ical_patch.h"

#include <libical/ical.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "calendar/appointment_time.h"
#include "ical/ical_recurrence.h"
#include "text/cp437.h"

namespace tulvo {

namespace {

void remove_properties(icalcomponent* c, icalproperty_kind kind) {
    // Each round asks for the first one again, since removing a property would upset a running
    // iteration. Removal only detaches the property, so it has to be freed here as well.
    while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

icaltimetype date_time(const CalDate& date, bool is_date, int hour, int minute) {
    icaltimetype t = icaltime_null_time();
    // CalDate counts as std::tm does: tm_year 127 and tm_mon 2 become 2027 and 3.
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

using ComponentPtr = std::unique_ptr<icalcomponent, void (*)(icalcomponent*)>;

// The pointer is null when libical can make nothing of the text, so callers test it before use.
// What is still attached to the tree is freed with it; a component taken out must be freed or
// given to another tree.
ComponentPtr parse(const std::string& text) { return {icalparser_parse_string(text.c_str()), icalcomponent_free}; }

std::string as_text(icalcomponent* c) {
    // The _r form returns memory that belongs to the caller, so it is copied into the string and
    // then freed.
    char* out = icalcomponent_as_ical_string_r(c);
    if (out == nullptr) return "";
    std::string result = out;
    std::free(out);
    return result;
}

void set_summary(icalcomponent* ev, const std::string& summary) {
    const char* was = icalcomponent_get_summary(ev);
    // Copied, because `was` points into the property that the next line frees, and the old text is
    // still needed to tell which alarms showed it.
    const std::string old_summary = was != nullptr ? was : "";
    remove_properties(ev, ICAL_SUMMARY_PROPERTY);
    icalcomponent_add_property(ev, icalproperty_new_summary(summary.c_str()));
    // A reminder that showed the summary shows the new one.
    for (icalcomponent* a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT); a != nullptr;
         a = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
        icalproperty* d = icalcomponent_get_first_property(a, ICAL_DESCRIPTION_PROPERTY);
        if (d != nullptr && old_summary == icalproperty_get_description(d))
            icalproperty_set_description(d, summary.c_str());
    }
}

icalcomponent* new_alarm(char flag, const std::string& summary) {
    icalcomponent* a = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(
        a, icalproperty_new_action(alarm_of(flag) == Alarm::quiet ? ICAL_ACTION_DISPLAY : ICAL_ACTION_AUDIO));
    if (alarm_of(flag) == Alarm::quiet) icalcomponent_add_property(a, icalproperty_new_description(summary.c_str()));
    // No absolute time and a duration of zero: the alarm goes off at the event's start.
    icaltriggertype trigger{};
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_null_duration();
    icalcomponent_add_property(a, icalproperty_new_trigger(trigger));
    return a;
}

// ---- an item written back ----

// A time in the form of `like` (a property of the event): a DATE for a
// DATE, a floating time for a floating one, else the same instant in
// `like`'s zone (or UTC).
icaltimetype in_form_of(const icaltimetype& like, const icaltimetype& t) {
    // This branch converts nothing: the fields of `t` are taken as they stand, only without a
    // zone. 20270301T100000 in the form of a DATE becomes 20270301.
    if (like.is_date || (!icaltime_is_utc(like) && like.zone == nullptr)) {
        icaltimetype out = t;
        out.zone = nullptr;
        out.is_date = like.is_date;
        if (out.is_date) out.hour = out.minute = out.second = 0;
        return out;
    }
    return icaltime_convert_to_zone(
        t, const_cast<icaltimezone*>(like.zone != nullptr ? like.zone : icaltimezone_get_utc_timezone()));
}

// A start as a key names it (occurrence_key's form), in the form of `like`.
icaltimetype start_of_key(const std::string& key, const icaltimetype& like) {
    icaltimetype t = icaltime_from_string(key.c_str());
    // Eight characters mean a day, a final Z an instant in UTC. 20270301T090000Z, with `like` in a
    // zone one hour ahead of UTC, comes out as 10:00 in that zone.
    if (key.size() == 8) t.is_date = 1;
    if (!key.empty() && key.back() == 'Z') t.zone = icaltimezone_get_utc_timezone();
    return in_form_of(like, t);
}

// A property of `kind` holding `t`, with the parameters that name its form
// (TZID, VALUE=DATE) copied from `like`.
icalproperty* time_property(icalproperty_kind kind, const icaltimetype& t, icalproperty* like) {
    icalproperty* p = icalproperty_new(kind);
    switch (kind) {
        case ICAL_EXDATE_PROPERTY: icalproperty_set_exdate(p, t); break;
        case ICAL_RECURRENCEID_PROPERTY: icalproperty_set_recurrenceid(p, t); break;
        case ICAL_DTEND_PROPERTY: icalproperty_set_dtend(p, t); break;
        default: icalproperty_set_dtstart(p, t); break;
    }
    // A time in UTC is written with a Z and must not carry a TZID. The parameter is cloned from
    // `like`, so a caller that replaces the old property may free it only after this call.
    if (like != nullptr && !icaltime_is_utc(t))
        if (icalparameter* tzid = icalproperty_get_first_parameter(like, ICAL_TZID_PARAMETER))
            icalproperty_add_parameter(p, icalparameter_new_clone(tzid));
    if (t.is_date) icalproperty_add_parameter(p, icalparameter_new_value(ICAL_VALUE_DATE));
    return p;
}

// The start (and with it a DTEND) moved to the calendar's local time, in
// the zone the event had; a DURATION stays as it is.
void move_start(icalcomponent* ev, const EventFields& f) {
    icalproperty* start_p = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    if (start_p == nullptr) return;
    const icaltimetype old_start = icalcomponent_get_dtstart(ev);
    icalproperty* end_p = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY);
    const icaltimetype old_end = end_p != nullptr ? icalcomponent_get_dtend(ev) : icaltime_null_time();
    icaltimetype wall = date_time(f.date, f.all_day, f.hour, f.minute);
    // in_form_of converts instants, so the wall clock entered here goes through UTC first. 14:00
    // where local time is UTC+1 is 13:00 UTC, and 08:00 for an event kept at UTC-5.
    if (!f.all_day && !old_start.is_date && old_start.zone != nullptr) {
        // The local wall clock as an instant, then in the event's zone.
        std::tm local{};
        local.tm_year = f.date.tm_year;
        local.tm_mon = f.date.tm_mon;
        local.tm_mday = f.date.tm_mday;
        local.tm_hour = f.hour;
        local.tm_min = f.minute;
        // -1 leaves it to mktime whether summer time holds on that day; a fixed 0 would put summer
        // entries an hour off.
        local.tm_isdst = -1;
        wall = icaltime_from_timet_with_zone(mktime(&local), 0, icaltimezone_get_utc_timezone());
    }
    // When a day becomes a timed event, or the reverse, the old form cannot be kept: the start is
    // then the plain wall clock, and no TZID is copied from the old property.
    const icaltimetype start = f.all_day != (old_start.is_date != 0) ? wall : in_form_of(old_start, wall);
    icalproperty* moved =
        time_property(ICAL_DTSTART_PROPERTY, start, f.all_day == (old_start.is_date != 0) ? start_p : nullptr);
    icalcomponent_remove_property(ev, start_p);
    icalproperty_free(start_p);
    icalcomponent_add_property(ev, moved);
    if (end_p != nullptr && !icaltime_is_null_time(old_end) && f.all_day == (old_start.is_date != 0)) {
        // The end follows at the old distance: 10:00 to 11:30 moved to 14:00 ends at 15:30. It
        // keeps its own form, as a DTEND may name another zone than the DTSTART.
        const icaldurationtype length = icaltime_subtract(old_end, old_start);
        const icaltimetype end = in_form_of(old_end, icaltime_add(start, length));
        icalproperty* dtend = time_property(ICAL_DTEND_PROPERTY, end, end_p);
        icalcomponent_remove_property(ev, end_p);
        icalproperty_free(end_p);
        icalcomponent_add_property(ev, dtend);
    }
}

// The alarm flag set on alarms that keep their leads: none takes them all
// away, a flag on an event without one adds one at its start, a quiet flag
// makes every alarm a message, a loud one the first a sound.
void set_alarm_flag(icalcomponent* ev, char flag, const std::string& summary) {
    if (alarm_of(flag) == Alarm::none) {
        while (icalcomponent* a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT)) {
            icalcomponent_remove_component(ev, a);
            icalcomponent_free(a);
        }
        return;
    }
    icalcomponent* first = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
    if (first == nullptr) {
        icalcomponent_add_component(ev, new_alarm(flag, summary));
        return;
    }
    // Only the action of the first alarm is replaced; its trigger stays, and so do the other
    // alarms.
    if (alarm_of(flag) == Alarm::loud) {
        remove_properties(first, ICAL_ACTION_PROPERTY);
        icalcomponent_add_property(first, icalproperty_new_action(ICAL_ACTION_AUDIO));
        return;
    }
    for (icalcomponent* a = first; a != nullptr; a = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
        remove_properties(a, ICAL_ACTION_PROPERTY);
        icalcomponent_add_property(a, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        // iCalendar requires a DESCRIPTION in a DISPLAY alarm, and one that was a sound may lack
        // it. A description already there is left alone.
        if (icalcomponent_get_first_property(a, ICAL_DESCRIPTION_PROPERTY) == nullptr)
            icalcomponent_add_property(a, icalproperty_new_description(summary.c_str()));
    }
}

void stamp(icalcomponent* ev, std::time_t now) {
    remove_properties(ev, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(
        ev, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(now, 0, icaltimezone_get_utc_timezone())));
    // An event without a SEQUENCE counts as 0 and gets 1; one at 3 gets 4. Readers take the higher
    // number as the newer state of the same event, so an edit that left it alone could be passed
    // over.
    const int sequence =
        icalcomponent_get_first_property(ev, ICAL_SEQUENCE_PROPERTY) != nullptr ? icalcomponent_get_sequence(ev) : 0;
    icalcomponent_set_sequence(ev, sequence + 1);
}

void patch_kept(icalcomponent* ev, const EventFields& f, const EventChanges& changes, std::time_t now) {
    if (changes.summary) set_summary(ev, f.summary);
    if (changes.start) move_start(ev, f);
    if (changes.alarm) {
        // Read back after the summary may have been replaced, so an added alarm shows the new
        // text; when the summary did not change, it shows the event's own and not `f.summary`.
        const char* summary = icalcomponent_get_summary(ev);
        set_alarm_flag(ev, f.flag, summary != nullptr ? summary : "");
    }
    stamp(ev, now);
}

bool recurring(icalcomponent* ev) {
    return icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY) != nullptr ||
           icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY) != nullptr;
}

// An occurrence of the series `master` made an event of its own: the
// master without its rules, at the occurrence's start, for as long.
icalcomponent* new_override(icalcomponent* calendar, icalcomponent* master, const std::string& key) {
    icalcomponent* ev = icalcomponent_new_clone(master);
    for (icalproperty_kind kind :
         {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY})
        remove_properties(ev, kind);
    // Put into the calendar before its times are read: libical looks for the VTIMEZONE of a TZID
    // up through the parents, and a loose clone has none. The calendar owns the clone from here
    // on.
    icalcomponent_add_component(calendar, ev);
    icalproperty* start_p = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    const icaltimetype master_start = icalcomponent_get_dtstart(ev);
    const icaltimetype start = start_of_key(key, master_start);
    icalcomponent_add_property(ev, time_property(ICAL_RECURRENCEID_PROPERTY, start, start_p));
    icalproperty* end_p = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY);
    if (end_p != nullptr) {
        const icaltimetype master_end = icalcomponent_get_dtend(ev);
        // The length is the master's: a series from 10:00 to 11:30 gives an override that ends 90
        // minutes after its own start. A DURATION came along with the clone and needs no change.
        const icaltimetype end =
            in_form_of(master_end, icaltime_add(start, icaltime_subtract(master_end, master_start)));
        icalproperty* dtend = time_property(ICAL_DTEND_PROPERTY, end, end_p);
        icalcomponent_remove_property(ev, end_p);
        icalproperty_free(end_p);
        icalcomponent_add_property(ev, dtend);
    }
    // `start_p` served as the model for the RECURRENCE-ID and serves here once more, so it can be
    // freed only after this line.
    icalproperty* dtstart = time_property(ICAL_DTSTART_PROPERTY, start, start_p);
    icalcomponent_remove_property(ev, start_p);
    icalproperty_free(start_p);
    icalcomponent_add_property(ev, dtstart);
    return ev;
}

// The calendar's fields set on one VEVENT of the tree, as `changes` names
// them, with a new DTSTAMP and the next SEQUENCE.
void patch_component(icalcomponent* ev, const EventFields& f, const EventChanges& changes, std::time_t now) {
    if (changes.summary) set_summary(ev, f.summary);
    if (changes.start) {
        // The old zone and length are given up, unlike in move_start: what follows is a floating
        // time with 30 minutes, or a single day. DURATION has to go along with DTEND, since an
        // event may not hold both.
        remove_properties(ev, ICAL_DTSTART_PROPERTY);
        remove_properties(ev, ICAL_DTEND_PROPERTY);
        remove_properties(ev, ICAL_DURATION_PROPERTY);
        icalproperty* start = icalproperty_new_dtstart(date_time(f.date, f.all_day, f.hour, f.minute));
        if (f.all_day) icalproperty_add_parameter(start, icalparameter_new_value(ICAL_VALUE_DATE));
        icalcomponent_add_property(ev, start);
        if (f.all_day) {
            // DTEND names the first day no longer covered, so an event for the whole of 2027-03-01
            // ends on 2027-03-02.
            icalproperty* end = icalproperty_new_dtend(date_time(add_days(f.date, 1), true, 0, 0));
            icalproperty_add_parameter(end, icalparameter_new_value(ICAL_VALUE_DATE));
            icalcomponent_add_property(ev, end);
        } else {
            icalcomponent_add_property(ev, icalproperty_new_duration(icaldurationtype_from_int(30 * 60)));
        }
    }
    if (changes.alarm) {
        // The alarms go together with their leads, and at most one, at the start, takes their
        // place; set_alarm_flag is the variant that keeps the leads.
        while (icalcomponent* a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT)) {
            icalcomponent_remove_component(ev, a);
            icalcomponent_free(a);
        }
        if (alarm_of(f.flag) != Alarm::none) icalcomponent_add_component(ev, new_alarm(f.flag, f.summary));
    }
    stamp(ev, now);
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
        // Turned into UTC so that one instant has one text however it was written: 10:00 on 1
        // March 2027 in a zone at UTC+1 gives 20270301T090000Z.
        const std::time_t when = icaltime_as_timet_with_zone(t, t.zone);
        std::tm utc{};
        gmtime_r(&when, &utc);
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                      utc.tm_hour, utc.tm_min, utc.tm_sec);
    }
    return text;
}

bool same_uid(icalcomponent* ev, const std::string& uid) {
    // A VEVENT without a UID is compared as if its UID were empty, as std::string must not be
    // compared with a null pointer.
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
        // Compared in occurrence_text's form, so a RECURRENCE-ID written in a zone and one written
        // in UTC match the same occurrence. The event is passed along so that its TZID can be
        // resolved.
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
    // The field widths cut up the run of digits: 20270301 gives 2027, 3 and 1. `tzid` stays empty
    // for a day and for a floating time.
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
    // Brought to the master's wall clock: 20270301T090000Z becomes 10:00 for a master in a zone at
    // UTC+1, to be written with that zone's TZID.
    t = icaltime_convert_to_zone(
        t, start.zone != nullptr ? const_cast<icaltimezone*>(start.zone) : icaltimezone_get_utc_timezone());
    if (start.zone != nullptr && !icaltime_is_utc(start)) {
        icalproperty* p = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
        icalparameter* z = p != nullptr ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr;
        if (z != nullptr) tzid = icalparameter_get_tzid(z);
    }
    // With no TZID to write beside it, a zone's wall clock would be read as floating, so the value
    // goes back to UTC and is written with its Z.
    if (tzid.empty()) t = icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone());
    return true;
}

// A property of the occurrence's start in the master's form.
void set_occurrence_time(icalproperty* p, const icaltimetype& t, const std::string& tzid) {
    // Adds parameters only; the value is already in `p`. Floating times and times in UTC get none.
    if (t.is_date) icalproperty_add_parameter(p, icalparameter_new_value(ICAL_VALUE_DATE));
    if (!tzid.empty()) icalproperty_add_parameter(p, icalparameter_new_tzid(tzid.c_str()));
}

icaltimetype without_zone(icaltimetype t, const std::string& tzid) {
    // Written with its TZID parameter; the value itself is the wall clock.
    if (!tzid.empty()) t.zone = nullptr;
    return t;
}

}  // namespace

void rename_days_occurrence(ItemOccurrence& out, const CalDate& date, const std::string& summary,
                            const std::string& first_day) {
    // A match at the beginning is enough: a summary "Trip to Rome, hotel" with the first day "Trip
    // to Rome" leaves `out` as it was.
    if (summary.rfind(first_day, 0) == 0) return;
    out.state = ItemOccurrence::State::changed;
    out.fields.all_day = true;
    out.fields.date = date;
    out.fields.summary = utf8_from_cp437(first_day);
    // `changes.start` is not touched here, so the date filled in above does not by itself move the
    // event.
    out.changes.summary = true;
}

std::string ical_join_item(const std::vector<std::string>& parts) {
    ComponentPtr joined(icalcomponent_new(ICAL_VCALENDAR_COMPONENT), icalcomponent_free);
    icalcomponent_add_property(joined.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(joined.get(), icalproperty_new_prodid("-//tulvo//item//EN"));
    std::set<std::string> zones;
    bool any = false;
    for (const std::string& part : parts) {
        ComponentPtr cal = parse(part);
        if (cal == nullptr) continue;
        // Collected first and moved after the walk, because taking a component out of the tree
        // would disturb the iteration over it.
        std::vector<icalcomponent*> taken;
        for (icalcomponent* c = icalcomponent_get_first_component(cal.get(), ICAL_ANY_COMPONENT); c != nullptr;
             c = icalcomponent_get_next_component(cal.get(), ICAL_ANY_COMPONENT)) {
            const icalcomponent_kind kind = icalcomponent_isa(c);
            if (kind == ICAL_VTIMEZONE_COMPONENT) {
                icalproperty* tzid = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
                // insert() reports whether the TZID is new, so two parts that bring the same zone
                // give one VTIMEZONE, the first one met.
                if (tzid != nullptr && zones.insert(icalproperty_get_tzid(tzid)).second) taken.push_back(c);
            } else if (kind == ICAL_VEVENT_COMPONENT) {
                taken.push_back(c);
                any = true;
            }
        }
        for (icalcomponent* c : taken) {
            // Ownership moves with the component, out of `cal`, which is freed with its leftovers
            // at the end of the round, and into `joined`.
            icalcomponent_remove_component(cal.get(), c);
            icalcomponent_add_component(joined.get(), c);
        }
    }
    // Zones without a single event make no item, and the result is then empty.
    return any ? as_text(joined.get()) : "";
}

ItemExport ical_export_item(const std::string& joined, const std::vector<ItemOccurrence>& occurrences,
                            std::time_t now) {
    ItemExport out;
    ComponentPtr cal = parse(joined);
    if (cal == nullptr) return out;
    icalcomponent* master = nullptr;
    std::map<std::string, icalcomponent*> overrides;
    for (icalcomponent* ev = icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT); ev != nullptr;
         ev = icalcomponent_get_next_component(cal.get(), ICAL_VEVENT_COMPONENT)) {
        icalproperty* rid = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
        // The first VEVENT without a RECURRENCE-ID becomes the master; a further one is not
        // written out. Of two overrides with the same key, emplace keeps the first.
        if (rid == nullptr && master == nullptr)
            master = ev;
        else if (rid != nullptr)
            overrides.emplace(occurrence_key(icalproperty_get_datetime_with_component(rid, ev)), ev);
    }
    const bool series = master != nullptr && recurring(master);
    bool master_gone = false, master_changed = false, master_patched = false;
    for (const ItemOccurrence& o : occurrences) {
        if (o.state == ItemOccurrence::State::unchanged) continue;
        const auto own = o.recurrence.empty() ? overrides.end() : overrides.find(o.recurrence);
        if (o.state == ItemOccurrence::State::cleared) {
            // Written no more: an occurrence left out of the series.
            if (own != overrides.end()) overrides.erase(own);
            if (series && !o.recurrence.empty()) {
                icalproperty* start_p = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY);
                // The EXDATE takes the form of the master's DTSTART, since readers match it
                // against the starts that the rule yields.
                const icaltimetype t = start_of_key(o.recurrence, icalcomponent_get_dtstart(master));
                icalcomponent_add_property(master, time_property(ICAL_EXDATE_PROPERTY, t, start_p));
                master_changed = true;
            } else if (own == overrides.end() && master != nullptr) {
                // There is no series to leave a date out of and no override to drop: the event
                // itself was cleared, and it is not written below.
                master_gone = true;
            }
            continue;
        }
        icalcomponent* target = nullptr;
        // An override that exists is edited further. The first change to a plain occurrence of a
        // series makes one, put into the map so that it is written below and found again under its
        // key. Anything else changes the master itself.
        if (own != overrides.end())
            target = own->second;
        else if (series && !o.recurrence.empty())
            target = overrides[o.recurrence] = new_override(cal.get(), master, o.recurrence);
        else
            target = master;
        if (target == nullptr) continue;
        patch_kept(target, o.fields, o.changes, now);
        if (target == master) master_patched = true;
    }
    // A series that only gained EXDATEs is stamped once for them.
    if (master_changed && !master_patched && master != nullptr && !master_gone) stamp(master, now);
    std::set<std::string> named;
    // TZIDs are gathered while the events are written, so the zones returned are those that a
    // written event names; a zone used only by a dropped override stays out.
    auto write = [&](icalcomponent* ev) {
        out.events += as_text(ev);
        for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_ANY_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(ev, ICAL_ANY_PROPERTY))
            if (icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
                named.insert(icalparameter_get_tzid(tzid));
    };
    if (master != nullptr && !master_gone) write(master);
    // The map has the overrides written in the order of their keys. A cleared master takes its
    // overrides with it, while overrides that came without a master are written alone.
    for (const auto& [key, ev] : overrides)
        if (!master_gone || master == nullptr) write(ev);
    for (icalcomponent* z = icalcomponent_get_first_component(cal.get(), ICAL_VTIMEZONE_COMPONENT); z != nullptr;
         z = icalcomponent_get_next_component(cal.get(), ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* tzid = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY);
        if (tzid != nullptr && named.count(icalproperty_get_tzid(tzid)) != 0)
            out.zones.emplace_back(icalproperty_get_tzid(tzid), as_text(z));
    }
    return out;
}

std::string ical_patch_event(std::string_view ics, const EventFields& f, const EventChanges& changes, std::time_t now) {
    const ComponentPtr cal = parse(std::string(ics));
    if (cal == nullptr) return "";
    // A bare VEVENT will do as well as a calendar around one. Only the first event is patched, and
    // the whole tree is returned, with whatever else the calendar held.
    icalcomponent* ev = icalcomponent_isa(cal.get()) == ICAL_VEVENT_COMPONENT
                            ? cal.get()
                            : icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT);
    if (ev == nullptr) return "";
    patch_component(ev, f, changes, now);
    return as_text(cal.get());
}

std::string ical_patch_series(std::string_view ics, const std::string& uid, const std::vector<OccurrenceEdit>& edits,
                              std::time_t now) {
    const ComponentPtr cal = parse(std::string(ics));
    if (cal == nullptr || icalcomponent_isa(cal.get()) != ICAL_VCALENDAR_COMPONENT) return "";
    icalcomponent* master = master_of(cal.get(), uid);
    // The edits are applied in order to one tree, and override_of searches anew for each, so an
    // edit sees what an earlier one added or removed. Text is made only at the end: an occurrence
    // that cannot be read returns an empty string and none of the edits.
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
            // With its override gone the rule would still yield this date as a plain occurrence;
            // the EXDATE is what keeps it away.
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
            // libical works this out from a DTEND as well as from a DURATION. Written as a
            // DURATION it fits whatever start the override gets: 10:00 to 11:30 becomes PT1H30M.
            const icaldurationtype length = icalcomponent_get_duration(master);
            existing = icalcomponent_new_clone(master);
            for (const icalproperty_kind kind :
                 {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY,
                  ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_DURATION_PROPERTY})
                remove_properties(existing, kind);
            // RECURRENCE-ID and DTSTART begin with the same time. If the edit changes the start,
            // patch_component replaces only the DTSTART, and the RECURRENCE-ID still names the
            // occurrence that is replaced.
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
    return as_text(cal.get());
}

}  // namespace tulvo
