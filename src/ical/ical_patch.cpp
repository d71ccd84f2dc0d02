#include "ical/ical_patch.h"

#include <libical/ical.h>

#include <cstdlib>
#include <memory>
#include <string>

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

}  // namespace

std::string ical_patch_event(std::string_view ics, const EventFields& f, const EventChanges& changes, std::time_t now) {
    const std::string text(ics);
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> cal(icalparser_parse_string(text.c_str()),
                                                                 icalcomponent_free);
    if (cal == nullptr) return "";
    icalcomponent* ev = icalcomponent_isa(cal.get()) == ICAL_VEVENT_COMPONENT
                            ? cal.get()
                            : icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT);
    if (ev == nullptr) return "";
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
    char* out = icalcomponent_as_ical_string_r(cal.get());
    if (out == nullptr) return "";
    std::string result = out;
    std::free(out);
    return result;
}

}  // namespace tulvo
