#include "ical/ical_reader.h"

#include <libical/ical.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace tulvo {

namespace {

// More occurrences than any window of years holds for one event: a rule of
// every second that never ends is cut here, not followed for ever.
constexpr int max_rule_steps = 200000;
// An all-day event longer than this is taken for its first days only.
constexpr int max_all_day_days = 3660;

// A content line after unfolding, with the line of the file it starts on.
struct ContentLine {
    std::string_view text;  // unfolded: into the file's text, or a joined copy
    int number;             // 1-based
    size_t begin;           // the offsets of its physical lines in the file
    size_t end;
};

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The content lines of the text, each with its file line and byte range.
// A folded line (a line that starts with a space or a tab continues the one
// before) is joined in `folded`, which its view points into; every other
// line's view points into the text.
std::vector<ContentLine> content_lines(std::string_view text, std::deque<std::string>& folded) {
    std::vector<ContentLine> lines;
    lines.reserve(text.size() / 24);
    bool last_folded = false;
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find('\n', at);
        const size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (end > at && text[end - 1] == '\r') --end;
        ++number;
        if (end > at && (text[at] == ' ' || text[at] == '\t') && !lines.empty()) {
            if (!last_folded) folded.emplace_back(lines.back().text);
            folded.back().append(text.substr(at + 1, end - at - 1));
            lines.back().text = folded.back();
            lines.back().end = next;
            last_folded = true;
        } else {
            lines.push_back({text.substr(at, end - at), number, at, next});
            last_folded = false;
        }
        at = next;
    }
    return lines;
}

std::string at_line(int number, const std::string& what) { return "line " + std::to_string(number) + ": " + what; }

bool digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// A DATE (19970714) or a DATE-TIME (19970714T133000, with Z for UTC) that
// names a real day and time of day.
bool date_or_time(std::string_view value) {
    if (value.size() < 8 || !digits(value.substr(0, 8))) return false;
    CalDate date;
    if (!make_date(number(value.substr(0, 4)), number(value.substr(4, 2)), number(value.substr(6, 2)), date))
        return false;
    if (value.size() == 8) return true;
    if (value.back() == 'Z' || value.back() == 'z') value.remove_suffix(1);
    if (value.size() != 15 || (value[8] != 'T' && value[8] != 't') || !digits(value.substr(9))) return false;
    return number(value.substr(9, 2)) < 24 && number(value.substr(11, 2)) < 60 && number(value.substr(13, 2)) <= 60;
}

// libical reads a damaged date as some other day (20270301X as the 0th of a
// month), so the times that place an event are checked here: every value of
// DTSTART, DTEND, DUE, RECURRENCE-ID, EXDATE and RDATE (but periods).
bool check_times(std::string_view line, std::string& what) {
    static constexpr std::string_view names[] = {"DTSTART", "DTEND", "DUE", "RECURRENCE-ID", "EXDATE", "RDATE"};
    size_t name_end = 0;
    while (name_end < line.size() && line[name_end] != ';' && line[name_end] != ':') ++name_end;
    const std::string_view written = line.substr(0, name_end);
    const auto known = std::find_if(std::begin(names), std::end(names), [&](std::string_view n) {
        return n.size() == written.size() && starts_with_ci(written, n);
    });
    if (known == std::end(names)) return true;
    const std::string name(*known);
    bool quoted = false;
    size_t colon = name_end;
    for (; colon < line.size(); ++colon) {
        if (line[colon] == '"') quoted = !quoted;
        if (line[colon] == ':' && !quoted) break;
    }
    std::string_view values = colon < line.size() ? line.substr(colon + 1) : std::string_view();
    while (true) {
        const size_t comma = values.find(',');
        const std::string_view value = values.substr(0, comma);
        if (value.find('/') == std::string_view::npos && !date_or_time(value)) {
            what = name + ": not a date, nor a date and time of day: " + std::string(value);
            return false;
        }
        if (comma == std::string_view::npos) return true;
        values.remove_prefix(comma + 1);
    }
}

// One VCALENDAR of the text: its content lines [first, last].
struct Block {
    size_t first, last;
};

// The calendars of the text, or false with the error: text that is no
// iCalendar, or components left open or closed out of turn.  libical reads
// a component cut short as nothing at all, so the shape is checked here,
// where the line can be named.
bool find_calendars(const std::vector<ContentLine>& lines, std::vector<Block>& blocks, std::string& error) {
    struct Open {
        std::string name;
        int number;
    };
    std::vector<Open> open;
    size_t block_first = 0;
    bool any = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const ContentLine& line = lines[i];
        const std::string_view text = line.text;
        if (text.find_first_not_of(" \t") == std::string_view::npos) {
            // Blank lines between calendars are left by many writers; inside
            // one they are no content line.
            if (!open.empty()) {
                error = at_line(line.number, "an empty line inside BEGIN:" + open.back().name + " of line " +
                                                 std::to_string(open.back().number));
                return false;
            }
            continue;
        }
        if (open.empty()) {
            if (!starts_with_ci(text, "BEGIN:VCALENDAR")) {
                error = at_line(line.number, any ? "text after the end of the calendar"
                                                 : "not an iCalendar file: it does not start with BEGIN:VCALENDAR");
                return false;
            }
            block_first = i;
        }
        std::string bad_time;
        if (!check_times(text, bad_time)) {
            error = at_line(line.number, bad_time);
            return false;
        }
        if (starts_with_ci(text, "BEGIN:")) {
            open.push_back({upper(text.substr(6)), line.number});
        } else if (starts_with_ci(text, "END:")) {
            const std::string name = upper(text.substr(4));
            if (name != open.back().name) {
                error = at_line(line.number, "END:" + name + " where BEGIN:" + open.back().name + " of line " +
                                                 std::to_string(open.back().number) + " ends");
                return false;
            }
            open.pop_back();
            if (open.empty()) {
                blocks.push_back({block_first, i});
                any = true;
            }
        }
    }
    if (!open.empty()) {
        const int last = lines.empty() ? 0 : lines.back().number;
        error = at_line(last, "the file ends inside BEGIN:" + open.back().name + " of line " +
                                  std::to_string(open.back().number) + ": it is cut short");
        return false;
    }
    if (!any) {
        error = "the file is empty: no calendar in it";
        return false;
    }
    return true;
}

// The first X-LIC-ERROR that libical left in the component or below it.
icalproperty* first_parse_error(icalcomponent* component) {
    if (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY)) return p;
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        if (icalproperty* p = first_parse_error(c)) return p;
    return nullptr;
}

// libical's message names what it could not read after its last ": "; the
// first line of the calendar that holds it is the line to show.
int line_of_error(const std::string& message, const std::vector<ContentLine>& lines, const Block& block) {
    const size_t colon = message.rfind(": ");
    const std::string fragment = colon == std::string::npos ? "" : message.substr(colon + 2);
    if (fragment.empty()) return lines[block.first].number;
    for (size_t i = block.first; i <= block.last; ++i)
        if (lines[i].text.find(fragment) != std::string_view::npos) return lines[i].number;
    return lines[block.first].number;
}

using ComponentPtr = std::unique_ptr<icalcomponent, void (*)(icalcomponent*)>;

std::string text_of(const char* value) { return value != nullptr ? value : ""; }

// A time's zone: the one it carries, else the VTIMEZONE or the system's
// zone named by the property's TZID, else none (floating).
const icaltimezone* zone_of(icalproperty* property, icalcomponent* calendar) {
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (tzid == nullptr) return nullptr;
    const char* name = icalparameter_get_tzid(tzid);
    if (name == nullptr) return nullptr;
    if (icaltimezone* zone = icalcomponent_get_timezone(calendar, name)) return zone;
    return icaltimezone_get_builtin_timezone(name);
}

bool floating(const icaltimetype& t) { return !icaltime_is_utc(t) && t.zone == nullptr; }

// A start in local time: a floating time as it stands, any other converted
// from its zone (or UTC) to the process's zone.
void to_local(const icaltimetype& t, CalDate& date, int& hour, int& minute) {
    if (t.is_date || floating(t)) {
        make_date(t.year, t.month, t.day, date);
        hour = t.hour;
        minute = t.minute;
        return;
    }
    const std::time_t when = icaltime_as_timet_with_zone(t, t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone());
    std::tm local{};
    localtime_r(&when, &local);
    make_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    hour = local.tm_hour;
    minute = local.tm_min;
}

// The same occurrence, however it is written: a day, a floating time, or an
// instant (UTC seconds).
std::string occurrence_key(const icaltimetype& t) {
    char text[48];
    if (t.is_date) {
        std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
    } else if (floating(t)) {
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
    } else {
        const std::time_t when =
            icaltime_as_timet_with_zone(t, t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone());
        std::tm utc{};
        gmtime_r(&when, &utc);
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    }
    return text;
}

int day_key_of(const icaltimetype& t) { return t.year * 10000 + t.month * 100 + t.day; }

char alarm_flag(icalcomponent* event) {
    char flag = ' ';
    for (icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT); alarm != nullptr;
         alarm = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
        icalproperty* action = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY);
        if (action == nullptr) continue;
        const icalproperty_action kind = icalproperty_get_action(action);
        // A sound is the louder alarm: it wins over a message.
        if (kind == ICAL_ACTION_AUDIO) flag = 'Y';
        if (kind == ICAL_ACTION_DISPLAY && flag == ' ') flag = 'y';
    }
    return flag;
}

class Reader {
public:
    Reader(const IcalWindow& window, IcalRead& out) : window_(window), out_(out) {}

    // A calendar read in parts: first every part's replaced occurrences,
    // then every part's components, in the file's order.
    void calendar(const std::vector<icalcomponent*>& parts) {
        overridden_.clear();
        for (icalcomponent* part : parts) overrides(part);
        for (icalcomponent* part : parts) components(part);
    }

private:
    // Occurrences that a component of their own replaces: the master's rule
    // leaves them out, the replacement stands in their place.
    void overrides(icalcomponent* calendar) {
        for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
             e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
            if (rid != nullptr)
                overridden_[text_of(icalcomponent_get_uid(e))].insert(
                    occurrence_key(icalproperty_get_datetime_with_component(rid, e)));
        }
    }

    void components(icalcomponent* calendar) {
        calendar_ = calendar;
        for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c != nullptr;
             c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
            switch (icalcomponent_isa(c)) {
                case ICAL_VEVENT_COMPONENT: event(c); break;
                case ICAL_VTODO_COMPONENT: skip(c, "to-do"); break;
                case ICAL_VJOURNAL_COMPONENT: skip(c, "journal entry"); break;
                case ICAL_VFREEBUSY_COMPONENT: skip(c, "free/busy time"); break;
                default: break;  // time zones and what no calendar shows
            }
        }
    }

    void skip(icalcomponent* c, const char* what) { out_.skipped.push_back({what, text_of(icalcomponent_get_summary(c))}); }

    void event(icalcomponent* e) {
        if (icalcomponent_get_status(e) == ICAL_STATUS_CANCELLED) return skip(e, "cancelled event");
        const icaltimetype start = icalcomponent_get_dtstart(e);
        if (icaltime_is_null_time(start)) return skip(e, "event without a start");
        IcalOccurrence base;
        base.uid = text_of(icalcomponent_get_uid(e));
        base.summary = text_of(icalcomponent_get_summary(e));
        base.flag = alarm_flag(e);
        base.all_day = start.is_date;
        if (base.all_day) {
            const icaltimetype end = icalcomponent_get_dtend(e);
            if (!icaltime_is_null_time(end) && end.is_date) {
                CalDate first, last;
                if (make_date(start.year, start.month, start.day, first) && make_date(end.year, end.month, end.day, last)) {
                    const auto span = (std::chrono::sys_days(to_ymd(last)) - std::chrono::sys_days(to_ymd(first))).count();
                    base.days = static_cast<int>(std::clamp<long>(span, 1, max_all_day_days));
                }
            }
        }
        icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
        const bool recurring = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY) != nullptr ||
                               icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY) != nullptr;
        std::vector<icaltimetype> starts;
        if (recurring)
            expand(e, start, starts);
        else
            starts.push_back(start);
        const int from = recurring ? window_.recurring_from : window_.from;
        const int to = recurring ? window_.recurring_to : window_.to;
        bool any = false;
        for (const icaltimetype& t : starts) {
            IcalOccurrence o = base;
            if (recurring)
                o.recurrence = occurrence_key(t);
            else if (rid != nullptr)
                o.recurrence = occurrence_key(icalproperty_get_datetime_with_component(rid, e));
            if (!make_date(t.year, t.month, t.day, o.date)) continue;
            to_local(t, o.date, o.hour, o.minute);
            if (o.all_day) {
                // Only the days in the window: a long event may begin before it.
                int skipped = 0;
                while (date_key(o.date) < from && skipped < o.days) {
                    o.date = add_days(o.date, 1);
                    ++skipped;
                }
                o.days -= skipped;
                o.first_day = skipped;
                while (o.days > 0 && date_key(add_days(o.date, o.days - 1)) > to) --o.days;
                if (o.days <= 0) continue;
            } else if (date_key(o.date) < from || date_key(o.date) > to) {
                continue;
            }
            any = true;
            out_.occurrences.push_back(std::move(o));
        }
        if (!any) out_.outside.push_back({recurring ? "recurring event" : "event", base.summary});
    }

    // Every start of a recurring event in the window for recurrences: the
    // first start, the rule's, the extra dates; less the excluded dates and
    // the occurrences replaced by components of their own.
    void expand(icalcomponent* e, const icaltimetype& start, std::vector<icaltimetype>& starts) {
        std::set<std::string> excluded;
        std::set<int> excluded_days;
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype t = icalproperty_get_datetime_with_component(p, e);
            if (icaltime_is_null_time(t)) continue;
            if (t.is_date)
                excluded_days.insert(day_key_of(t));
            else
                excluded.insert(occurrence_key(t));
        }
        const auto found = overridden_.find(text_of(icalcomponent_get_uid(e)));
        if (found != overridden_.end()) excluded.insert(found->second.begin(), found->second.end());
        // A margin of a day on either side: the window is of local days, the
        // rule's times are of their own zone.
        const int last_key = add_key_days(window_.recurring_to, 1);
        const int first_key = add_key_days(window_.recurring_from, -1);
        std::vector<icaltimetype> all;
        all.push_back(start);
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(e, ICAL_RRULE_PROPERTY)) {
            icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(p), start);
            if (it == nullptr) continue;
            for (int step = 0; step < max_rule_steps; ++step) {
                icaltimetype t = icalrecur_iterator_next(it);
                if (icaltime_is_null_time(t) || day_key_of(t) > last_key) break;
                if (day_key_of(t) < first_key) continue;
                t.zone = start.zone;
                t.is_date = start.is_date;
                all.push_back(t);
            }
            icalrecur_iterator_free(it);
        }
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(e, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
            if (icaltime_is_null_time(t)) continue;
            if (!icaltime_is_utc(t) && t.zone == nullptr) t.zone = zone_of(p, calendar_);
            all.push_back(t);
        }
        std::set<std::string> seen;
        for (const icaltimetype& t : all) {
            const std::string key = occurrence_key(t);
            if (excluded.count(key) != 0 || excluded_days.count(day_key_of(t)) != 0 || !seen.insert(key).second) continue;
            starts.push_back(t);
        }
        std::sort(starts.begin(), starts.end(),
                  [](const icaltimetype& a, const icaltimetype& b) { return icaltime_compare(a, b) < 0; });
    }

    static int add_key_days(int key, int days) {
        CalDate date;
        if (!make_date(key / 10000, key / 100 % 100, key % 100, date)) return key;
        const CalDate moved = add_days(date, days);
        return moved.tm_year + 1900 >= first_year && moved.tm_year + 1900 <= last_year ? date_key(moved) : key;
    }

    const IcalWindow& window_;
    IcalRead& out_;
    icalcomponent* calendar_ = nullptr;
    std::map<std::string, std::set<std::string>> overridden_;
};

// A large calendar is parsed in parts, one thread each: every part is a
// calendar of its own with the calendar's properties, all its time zones
// and a run of its other components, so each part reads as the whole would.
constexpr size_t components_per_part = 1000;
constexpr unsigned max_parts = 8;

std::vector<std::string> calendar_parts(std::string_view text, const std::vector<ContentLine>& lines,
                                        const Block& block) {
    auto raw = [&](size_t first, size_t last) {
        return text.substr(lines[first].begin, lines[last].end - lines[first].begin);
    };
    std::string head, zones;
    std::vector<std::pair<size_t, size_t>> components;  // content line ranges
    int depth = 0;
    size_t start = 0;
    for (size_t i = block.first + 1; i < block.last; ++i) {
        const std::string_view t = lines[i].text;
        if (starts_with_ci(t, "BEGIN:")) {
            if (depth++ == 0) start = i;
        } else if (starts_with_ci(t, "END:")) {
            if (--depth == 0) {
                if (starts_with_ci(lines[start].text, "BEGIN:VTIMEZONE"))
                    zones.append(raw(start, i));
                else
                    components.emplace_back(start, i);
            }
        } else if (depth == 0) {
            head.append(raw(i, i));
        }
    }
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const size_t count = std::clamp<size_t>(components.size() / components_per_part, 1, std::min(max_parts, hardware));
    std::vector<std::string> parts;
    if (count == 1) {
        parts.emplace_back(raw(block.first, block.last));
        return parts;
    }
    for (size_t p = 0; p < count; ++p) {
        const size_t from = components.size() * p / count, to = components.size() * (p + 1) / count;
        std::string part = "BEGIN:VCALENDAR\r\n" + head + zones;
        if (to > from) part.append(raw(components[from].first, components[to - 1].second));
        part += "END:VCALENDAR\r\n";
        parts.push_back(std::move(part));
    }
    return parts;
}

ComponentPtr parse_one(const std::string& text) { return {icalparser_parse_string(text.c_str()), icalcomponent_free}; }

std::vector<ComponentPtr> parse_parts(const std::vector<std::string>& texts) {
    std::vector<ComponentPtr> parts;
    if (texts.size() == 1) {
        parts.push_back(parse_one(texts[0]));
        return parts;
    }
    // libical allocates in small pieces; threads that grow their heaps a
    // little at a time wait for each other in the kernel.  Grown in large
    // steps (address space, not memory until used), they do not.
    static bool padded = false;
    if (!padded) padded = mallopt(M_TOP_PAD, 32 << 20) == 1;
    std::vector<icalcomponent*> parsed(texts.size(), nullptr);
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < texts.size(); ++i)
            threads.emplace_back([&parsed, &texts, i] { parsed[i] = icalparser_parse_string(texts[i].c_str()); });
    }
    for (icalcomponent* c : parsed) parts.emplace_back(c, icalcomponent_free);
    return parts;
}

// Freeing a large calendar's components takes as long as a part of its
// parsing: done in the same threads.
void free_parts(std::vector<std::vector<ComponentPtr>>& calendars) {
    std::vector<std::jthread> threads;
    for (std::vector<ComponentPtr>& parts : calendars)
        for (ComponentPtr& part : parts)
            if (part != nullptr) threads.emplace_back([c = part.release()] { icalcomponent_free(c); });
}

}  // namespace

IcalRead read_ical(std::string_view text, const IcalWindow& window) {
    IcalRead out;
    const size_t nul = text.find('\0');
    std::deque<std::string> folded;
    std::vector<ContentLine> lines = content_lines(text, folded);
    if (nul != std::string_view::npos) {
        const int number = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(nul), '\n')) + 1;
        out.error = at_line(number, "a NUL byte: not iCalendar text");
        return out;
    }
    std::vector<Block> blocks;
    if (!find_calendars(lines, blocks, out.error)) return out;
    std::vector<std::vector<ComponentPtr>> calendars;
    for (const Block& block : blocks) {
        const std::vector<std::string> texts = calendar_parts(text, lines, block);
        std::vector<ComponentPtr> parts = parse_parts(texts);
        for (const ComponentPtr& part : parts) {
            if (part == nullptr || icalcomponent_isa(part.get()) != ICAL_VCALENDAR_COMPONENT) {
                out.error = at_line(lines[block.first].number, std::string("libical cannot read this calendar: ") +
                                                                  icalerror_strerror(icalerrno));
                return out;
            }
            if (icalproperty* error = first_parse_error(part.get())) {
                const std::string message = text_of(icalproperty_get_xlicerror(error));
                out.error = at_line(line_of_error(message, lines, block), message);
                return out;
            }
        }
        calendars.push_back(std::move(parts));
    }
    Reader reader(window, out);
    for (const std::vector<ComponentPtr>& parts : calendars) {
        std::vector<icalcomponent*> raw;
        for (const ComponentPtr& part : parts) raw.push_back(part.get());
        reader.calendar(raw);
    }
    free_parts(calendars);
    out.ok = true;
    return out;
}

}  // namespace tulvo
