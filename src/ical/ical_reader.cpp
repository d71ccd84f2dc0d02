#include "ical/ical_reader.h"

#include <libical/ical.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "ical/ical_recurrence.h"

namespace tulvo {

namespace {

// ---- Bounds: what no calendar a person keeps comes near ----

// Components within components: a calendar holds an event that holds an
// alarm, three levels; a file deeper than this is no calendar, and libical
// (which walks and frees its trees by recursion) never sees it.
constexpr size_t max_depth = 20;
// One component (an event with its alarms, say) of more lines or bytes than
// this is refused before libical builds its tree.
constexpr long max_component_lines = 100000;
constexpr size_t max_component_bytes = size_t{32} << 20;
// The time zones of one calendar: their text is kept for the whole of the
// calendar, and libical works out every change of a zone's rules from its
// first DTSTART (1601 in some files) on, a year at a time.
constexpr size_t max_zones = 50;
constexpr size_t max_zone_bytes = size_t{2} << 20;
constexpr long max_zone_years = 50000;
// A day sheet holds 21 timed lines: a recurring event gives no more in a
// day, nor the whole file more on a day it has already filled.
constexpr int max_timed_a_day = 21;
// Steps of work to find one recurring event's occurrences (a rule's
// candidates, an EXDATE looked up), and steps of the whole file that gave
// no occurrence; the occurrences of recurring events one file may give.
constexpr long max_event_work = 50000;
constexpr long max_file_waste = 300000;
constexpr long max_recurring_total = 200000;
// An all-day event longer than this is taken for its first days only.
constexpr int max_all_day_days = 3660;
constexpr size_t max_warnings = 20;
constexpr size_t chunk_size = 1 << 16;

std::string at_line(int number, const std::string& what) { return "line " + std::to_string(number) + ": " + what; }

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

bool blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// ---- Content lines, from an input in chunks ----

// A content line after unfolding: its text (the unfolded line, without its
// line end), its bytes as the file has them (every physical line with its
// end), and the file line it starts on.  Both views last until the next
// line is asked for.
struct Line {
    std::string_view text;
    std::string_view raw;
    int number = 0;
};

// A line that starts with a space or a tab continues the one before it
// (folding); every other line is a content line of its own.  A line ends
// at LF, and a CR before the LF is no part of it.
class Lines {
public:
    explicit Lines(IcalInput& input) : input_(input) {}

    bool next(Line& line) {
        if (at_ >= chunk_size && at_ * 2 >= buffer_.size()) {
            buffer_.erase(0, at_);
            at_ = 0;
        }
        size_t begin = at_, end = 0, next_at = 0;
        if (!physical(begin, end, next_at)) return false;
        line.number = ++physical_lines_;
        line.text = std::string_view(buffer_).substr(begin, end - begin);
        bool folded = false;
        while (true) {
            if (next_at >= buffer_.size() && !more()) break;
            if (next_at >= buffer_.size()) continue;
            const char c = buffer_[next_at];
            if (c != ' ' && c != '\t') break;
            size_t cont_begin = next_at, cont_end = 0, cont_next = 0;
            if (!physical(cont_begin, cont_end, cont_next)) break;
            ++physical_lines_;
            if (!folded) {
                folded_.assign(buffer_, begin, end - begin);
                folded = true;
            }
            folded_.append(buffer_, cont_begin + 1, cont_end - cont_begin - 1);
            next_at = cont_next;
        }
        if (folded) line.text = folded_;
        // The buffer may have grown (and moved) while the line was read.
        if (!folded) line.text = std::string_view(buffer_).substr(begin, end - begin);
        line.raw = std::string_view(buffer_).substr(at_, next_at - at_);
        at_ = next_at;
        return true;
    }

    bool failed() const { return failed_; }
    // The first file line with a NUL byte in it, 0 for none.
    int nul_line() const { return nul_line_; }

private:
    // The physical line at `begin`: its text [begin, end) and the start of
    // the next; false at the end of the input.
    bool physical(size_t begin, size_t& end, size_t& next_at) {
        size_t searched = begin;
        while (true) {
            const size_t at = buffer_.find('\n', searched);
            if (at != std::string::npos) {
                note_nul(begin, at);
                next_at = at + 1;
                end = at > begin && buffer_[at - 1] == '\r' ? at - 1 : at;
                return true;
            }
            searched = buffer_.size();
            if (!more()) break;
        }
        if (begin >= buffer_.size()) return false;
        note_nul(begin, buffer_.size());
        next_at = end = buffer_.size();
        if (end > begin && buffer_[end - 1] == '\r') --end;
        return true;
    }

    void note_nul(size_t begin, size_t end) {
        if (nul_line_ == 0 && std::memchr(buffer_.data() + begin, '\0', end - begin) != nullptr)
            nul_line_ = physical_lines_ + 1;
    }

    bool more() {
        if (ended_) return false;
        const size_t size = buffer_.size();
        buffer_.resize(size + chunk_size);
        const long n = input_.read(buffer_.data() + size, chunk_size);
        buffer_.resize(size + static_cast<size_t>(std::max(0L, n)));
        if (n < 0) failed_ = true;
        if (n <= 0) ended_ = true;
        return n > 0;
    }

    IcalInput& input_;
    std::string buffer_;
    size_t at_ = 0;
    std::string folded_;
    int physical_lines_ = 0;
    int nul_line_ = 0;
    bool ended_ = false, failed_ = false;
};

// ---- The shape of the file, checked before anything is handed on ----

bool digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// A DATE (19970714) or a DATE-TIME (19970714T133000, with Z for UTC) that
// names a real day and time of day; one of the calendar's years unless
// `any_year` (a time zone's rules begin when they like: 1601 is common).
bool date_or_time(std::string_view value, bool any_year) {
    if (value.size() < 8 || !digits(value.substr(0, 8))) return false;
    const int year = number(value.substr(0, 4)), month = number(value.substr(4, 2)), day = number(value.substr(6, 2));
    CalDate date;
    if (any_year
            ? !std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}}
                   .ok()
            : !make_date(year, month, day, date))
        return false;
    if (value.size() == 8) return true;
    if (value.back() == 'Z' || value.back() == 'z') value.remove_suffix(1);
    if (value.size() != 15 || (value[8] != 'T' && value[8] != 't') || !digits(value.substr(9))) return false;
    return number(value.substr(9, 2)) < 24 && number(value.substr(11, 2)) < 60 && number(value.substr(13, 2)) <= 60;
}

// The value of a content line: what follows the first colon outside quotes.
size_t value_colon(std::string_view line, size_t from) {
    bool quoted = false;
    for (size_t i = from; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return i;
    }
    return line.size();
}

size_t name_end(std::string_view line) {
    size_t end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':') ++end;
    return end;
}

bool named(std::string_view line, std::string_view name) {
    const size_t end = name_end(line);
    return end == name.size() && starts_with_ci(line, name);
}

// libical reads a damaged date as some other day (20270301X as the 0th of a
// month), so the times that place an event are checked here: every value of
// DTSTART, DTEND, DUE, RECURRENCE-ID, EXDATE and RDATE (but periods).
bool check_times(std::string_view line, bool any_year, std::string& what) {
    static constexpr std::string_view names[] = {"DTSTART", "DTEND", "DUE", "RECURRENCE-ID", "EXDATE", "RDATE"};
    const size_t end = name_end(line);
    const std::string_view written = line.substr(0, end);
    const auto known = std::find_if(std::begin(names), std::end(names), [&](std::string_view n) {
        return n.size() == written.size() && starts_with_ci(written, n);
    });
    if (known == std::end(names)) return true;
    const size_t colon = value_colon(line, end);
    std::string_view values = colon < line.size() ? line.substr(colon + 1) : std::string_view();
    while (true) {
        const size_t comma = values.find(',');
        const std::string_view value = values.substr(0, comma);
        if (value.find('/') == std::string_view::npos && !date_or_time(value, any_year)) {
            what = std::string(*known) + ": not a date, nor a date and time of day: " + std::string(value);
            return false;
        }
        if (comma == std::string_view::npos) return true;
        values.remove_prefix(comma + 1);
    }
}

// What the second reading needs of a calendar before its first component:
// its time zones (a VEVENT may come before the VTIMEZONE it names) and the
// occurrences that components of their own replace (an override may come
// before or after its series).
struct CalendarPlan {
    struct Zone {
        std::string text;  // the VTIMEZONE as the file has it
        int line = 0;
    };
    struct Override {
        std::string uid, recurrence_id;  // the content lines
        int line = 0;
    };
    int index = 0;  // which calendar of the file, from 0
    std::vector<Zone> zones;
    size_t zone_bytes = 0;
    std::vector<Override> overrides;
};

// The first reading: the calendars of the text, or false with the error
// for text that is no iCalendar, components left open or closed out of
// turn, nested too deep, or too large.  libical reads a component cut short
// as nothing at all, so the shape is checked here, where the line can be
// named.
class ShapeCheck {
public:
    bool run(Lines& lines, std::vector<CalendarPlan>& plans, std::string& error) {
        Line line;
        while (lines.next(line)) {
            last_line_ = line.number;
            if (!take(line, plans, error)) return false;
        }
        if (!open_.empty()) {
            error = at_line(last_line_, "the file ends inside BEGIN:" + open_.back().name + " of line " +
                                            std::to_string(open_.back().number) + ": it is cut short");
            return false;
        }
        if (!any_) {
            error = "the file is empty: no calendar in it";
            return false;
        }
        return true;
    }

    // The components of every calendar of the file.
    long components() const { return components_; }

private:
    struct Open {
        std::string name;
        int number;
    };

    bool take(const Line& line, std::vector<CalendarPlan>& plans, std::string& error) {
        const std::string_view text = line.text;
        if (blank(text)) {
            // Blank lines between calendars are left by many writers; inside
            // one they are no content line.
            if (!open_.empty()) {
                error = at_line(line.number, "an empty line inside BEGIN:" + open_.back().name + " of line " +
                                                 std::to_string(open_.back().number));
                return false;
            }
            return true;
        }
        if (open_.empty()) {
            if (!starts_with_ci(text, "BEGIN:VCALENDAR")) {
                error = at_line(line.number, any_ ? "text after the end of the calendar"
                                                  : "not an iCalendar file: it does not start with BEGIN:VCALENDAR");
                return false;
            }
            ++calendar_;
        }
        std::string bad_time;
        if (!check_times(text, zone_depth_ > 0, bad_time)) {
            error = at_line(line.number, bad_time);
            return false;
        }
        if (open_.size() >= 2) {
            if (++component_lines_ > max_component_lines ||
                (component_bytes_ += line.raw.size()) > max_component_bytes) {
                error = at_line(open_[1].number, "BEGIN:" + open_[1].name + " is larger than any calendar's " +
                                                     "components (over " + std::to_string(max_component_lines) +
                                                     " lines or " + std::to_string(max_component_bytes >> 20) + " MB)");
                return false;
            }
        }
        if (kind_ == Kind::zone) zone_.text.append(line.raw);
        if (starts_with_ci(text, "BEGIN:")) {
            open_.push_back({upper(text.substr(6)), line.number});
            if (open_.size() > max_depth) {
                error = at_line(line.number, "BEGIN:" + open_.back().name + " nests components more than " +
                                                 std::to_string(max_depth) + " deep: not an iCalendar file");
                return false;
            }
            if (open_.back().name == "VTIMEZONE") ++zone_depth_;
            if (open_.size() == 2) begin_component(line);
        } else if (starts_with_ci(text, "END:")) {
            const std::string name = upper(text.substr(4));
            if (name != open_.back().name) {
                error = at_line(line.number, "END:" + name + " where BEGIN:" + open_.back().name + " of line " +
                                                 std::to_string(open_.back().number) + " ends");
                return false;
            }
            if (name == "VTIMEZONE") --zone_depth_;
            open_.pop_back();
            if (open_.size() == 1 && !end_component(plans, error)) return false;
            if (open_.empty()) any_ = true;
        } else if (open_.size() == 2 && kind_ == Kind::event) {
            if (!event_.uid_seen && named(text, "UID")) {
                event_.uid.assign(text);
                event_.uid_seen = true;
            } else if (event_.recurrence_id.empty() && named(text, "RECURRENCE-ID")) {
                event_.recurrence_id.assign(text);
            }
        }
        return true;
    }

    void begin_component(const Line& line) {
        ++components_;
        component_lines_ = 1;
        component_bytes_ = line.raw.size();
        const std::string& name = open_.back().name;
        kind_ = name == "VTIMEZONE" ? Kind::zone : name == "VEVENT" ? Kind::event : Kind::other;
        if (kind_ == Kind::zone) {
            zone_.text.assign(line.raw);
            zone_.line = line.number;
        } else if (kind_ == Kind::event) {
            event_ = EventLines{};
            event_.line = line.number;
        }
    }

    bool end_component(std::vector<CalendarPlan>& plans, std::string& error) {
        const Kind kind = kind_;
        kind_ = Kind::none;
        if (kind == Kind::zone) {
            CalendarPlan& plan = plan_of(plans);
            plan.zone_bytes += zone_.text.size();
            if (plan.zones.size() >= max_zones || plan.zone_bytes > max_zone_bytes) {
                error = at_line(zone_.line, "more time zones in one calendar than any calendar holds (over " +
                                                std::to_string(max_zones) + " or " +
                                                std::to_string(max_zone_bytes >> 20) + " MB)");
                return false;
            }
            plan.zones.push_back(std::move(zone_));
            zone_ = {};
        } else if (kind == Kind::event && !event_.recurrence_id.empty()) {
            plan_of(plans).overrides.push_back({std::move(event_.uid), std::move(event_.recurrence_id), event_.line});
        }
        return true;
    }

    CalendarPlan& plan_of(std::vector<CalendarPlan>& plans) {
        if (plans.empty() || plans.back().index != calendar_) {
            plans.emplace_back();
            plans.back().index = calendar_;
        }
        return plans.back();
    }

    enum class Kind { none, zone, event, other };
    struct EventLines {
        std::string uid, recurrence_id;
        bool uid_seen = false;
        int line = 0;
    };

    std::vector<Open> open_;
    long components_ = 0;
    int calendar_ = -1;
    bool any_ = false;
    int last_line_ = 0;
    int zone_depth_ = 0;
    Kind kind_ = Kind::none;
    long component_lines_ = 0;
    size_t component_bytes_ = 0;
    CalendarPlan::Zone zone_;
    EventLines event_;
};

// ---- libical's trees ----

using ComponentPtr = std::unique_ptr<icalcomponent, void (*)(icalcomponent*)>;

ComponentPtr parse(const std::string& text) { return {icalparser_parse_string(text.c_str()), icalcomponent_free}; }

std::string text_of(const char* value) { return value != nullptr ? value : ""; }

// The first X-LIC-ERROR that libical left in the component or below it, in
// the order of the file; a walk with a stack of its own, whatever the depth.
icalproperty* first_parse_error(icalcomponent* root) {
    std::vector<icalcomponent*> stack{root};
    while (!stack.empty()) {
        icalcomponent* component = stack.back();
        stack.pop_back();
        if (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY)) return p;
        const size_t at = stack.size();
        for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c != nullptr;
             c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
            stack.push_back(c);
        std::reverse(stack.begin() + static_cast<long>(at), stack.end());
    }
    return nullptr;
}

// Where the lines of a text given to libical stand in the file: a run of
// the file from line `first`, or (the calendar's own properties, gathered
// from between its components) each line's own number.
struct FileLines {
    int first = 1;
    const std::vector<int>* each = nullptr;  // by the text's physical line, from 0

    int operator()(int physical) const {
        if (each == nullptr) return first + physical - 1;
        if (each->empty()) return first;
        return (*each)[static_cast<size_t>(std::clamp(physical - 1, 0, static_cast<int>(each->size()) - 1))];
    }
};

// libical's message names what it could not read after its last ": "; the
// first content line of the text that holds it is the line to show.
int line_of_error(const std::string& message, std::string_view text, const FileLines& file) {
    const size_t colon = message.rfind(": ");
    const std::string fragment = colon == std::string::npos ? "" : message.substr(colon + 2);
    if (fragment.empty()) return file(1);
    IcalTextInput input(text);
    Lines lines(input);
    Line line;
    while (lines.next(line))
        if (line.text.find(fragment) != std::string_view::npos) return file(line.number);
    return file(1);
}

// The error of a text that libical parsed into `c`: none (""), a text it
// could not read at all, or its first complaint, with the line.
std::string parse_error(const ComponentPtr& c, const char* failure, std::string_view text, const FileLines& file) {
    if (c == nullptr) return at_line(file(1), std::string("libical cannot read this calendar: ") + failure);
    if (icalproperty* error = first_parse_error(c.get())) {
        const std::string message = text_of(icalproperty_get_xlicerror(error));
        return at_line(line_of_error(message, text, file), message);
    }
    return "";
}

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

std::time_t instant(const icaltimetype& t) {
    return icaltime_as_timet_with_zone(t, t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone());
}

// A start in local time: a floating time as it stands, any other converted
// from its zone (or UTC) to the process's zone.
void to_local(const icaltimetype& t, CalDate& date, int& hour, int& minute) {
    if (t.is_date || floating(t)) {
        make_date(t.year, t.month, t.day, date);
        hour = t.hour;
        minute = t.minute;
        return;
    }
    const std::time_t when = instant(t);
    std::tm local{};
    localtime_r(&when, &local);
    make_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    hour = local.tm_hour;
    minute = local.tm_min;
}

// Which occurrence a start is, however it is written: a day, a floating
// time, or an instant (UTC seconds).
struct Key {
    char kind = 'D';
    long long value = 0;
    bool operator==(const Key& o) const { return kind == o.kind && value == o.value; }
};

struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<long long>()(k.value * 3 + k.kind); }
};

long long fields(const icaltimetype& t) {
    return ((((t.year * 100LL + t.month) * 100 + t.day) * 100 + t.hour) * 100 + t.minute) * 100 + t.second;
}

Key key_of(const icaltimetype& t) {
    if (t.is_date) return {'D', t.year * 10000LL + t.month * 100 + t.day};
    if (floating(t)) return {'F', fields(t)};
    return {'Z', static_cast<long long>(instant(t))};
}

// The key as the records keep it: 20270301, 20270301T100000 or
// 20270301T090000Z.
std::string key_text(const Key& k) {
    char text[48];
    if (k.kind == 'D') {
        std::snprintf(text, sizeof text, "%08lld", k.value);
    } else if (k.kind == 'F') {
        std::snprintf(text, sizeof text, "%08lldT%06lld", k.value / 1000000, k.value % 1000000);
    } else {
        const std::time_t when = static_cast<std::time_t>(k.value);
        std::tm utc{};
        gmtime_r(&when, &utc);
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                      utc.tm_hour, utc.tm_min, utc.tm_sec);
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

int add_key_days(int key, int days) {
    CalDate date;
    if (!make_date(key / 10000, key / 100 % 100, key % 100, date)) return key;
    const CalDate moved = add_days(date, days);
    return moved.tm_year + 1900 >= first_year && moved.tm_year + 1900 <= last_year ? date_key(moved) : key;
}

// A time zone whose rules libical would take long to work out: one that
// repeats more often than yearly (every hour since 1601, say), or whose
// yearly rules come to more changes than any zone has.  `years` grows by
// each rule's changes up to 2040.
bool zone_rules_bounded(icalcomponent* zone, long& years, std::string& why) {
    for (icalcomponent* part = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); part != nullptr;
         part = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        const icaltimetype start = icalcomponent_get_dtstart(part);
        for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            if (rule.freq != ICAL_YEARLY_RECURRENCE) {
                why = "a rule that repeats more often than yearly";
                return false;
            }
            auto size = [](const short* values, int n) {
                long count = 0;
                while (count < n && values[count] != ICAL_RECURRENCE_ARRAY_MAX) ++count;
                return std::max(1L, count);
            };
            // A plain weekday in a month is some five days of it.
            long per_year = size(rule.by_month, ICAL_BY_MONTH_SIZE) * size(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) *
                            size(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) * size(rule.by_week_no, ICAL_BY_WEEKNO_SIZE) *
                            size(rule.by_hour, ICAL_BY_HOUR_SIZE) * size(rule.by_minute, ICAL_BY_MINUTE_SIZE) *
                            size(rule.by_second, ICAL_BY_SECOND_SIZE);
            for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
                per_year += icalrecurrencetype_day_position(rule.by_day[i]) == 0 ? 5 : 1;
            const int from = icaltime_is_null_time(start) ? 1601 : start.year;
            const int to = icaltime_is_null_time(rule.until) ? 2040 : std::min(2040, rule.until.year);
            years += per_year * std::max(1, to - from + 1);
        }
    }
    if (years > max_zone_years) {
        why = "rules of more changes than any time zone has";
        return false;
    }
    return true;
}

std::string zone_name(icalcomponent* zone) {
    icalproperty* tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
    return tzid != nullptr ? text_of(icalproperty_get_tzid(tzid)) : "";
}

// ---- What the calendar takes of a calendar's components ----

class Reader {
public:
    Reader(const IcalWindow& window, IcalSink& sink, std::vector<std::string>& warnings)
        : window_(window), sink_(sink), warnings_(warnings) {}
    ~Reader() {
        if (calendar_ != nullptr) icalcomponent_free(calendar_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // A calendar begins: its time zones, and the occurrences replaced by
    // components of their own.  A calendar with the same time zones as
    // the one before (files of one writer, one after the other) keeps the
    // zones libical has worked out already.
    bool begin_calendar(const CalendarPlan* plan, std::string& error) {
        std::string zones;
        if (plan != nullptr)
            for (const CalendarPlan::Zone& z : plan->zones) zones += z.text;
        if (calendar_ == nullptr || zones != zones_text_) {
            if (calendar_ != nullptr) icalcomponent_free(calendar_);
            calendar_ = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
            zones_text_ = std::move(zones);
            zone_texts_.clear();
            long years = 0;
            for (const CalendarPlan::Zone& z : plan != nullptr ? plan->zones : std::vector<CalendarPlan::Zone>{}) {
                ComponentPtr zone = parse(z.text);
                error = parse_error(zone, icalerror_strerror(icalerrno), z.text, {z.line});
                std::string why;
                if (error.empty() && !zone_rules_bounded(zone.get(), years, why))
                    error = at_line(z.line, "the time zone " + zone_name(zone.get()) + " has " + why);
                if (!error.empty()) {
                    zones_text_.clear();
                    return false;
                }
                zone_texts_.emplace(zone_name(zone.get()), z.text);
                icalcomponent_add_component(calendar_, zone.release());
            }
        }
        overridden_.clear();
        if (plan == nullptr) return true;
        // Occurrences that a component of their own replaces: the master's
        // rule leaves them out, the replacement stands in their place.
        for (const CalendarPlan::Override& o : plan->overrides) {
            const std::string text = "BEGIN:VEVENT\r\n" + o.uid + "\r\n" + o.recurrence_id + "\r\nEND:VEVENT\r\n";
            ComponentPtr e = parse(text);
            if (e == nullptr) continue;  // the event itself says what is wrong, when it comes
            icalcomponent_add_component(calendar_, e.get());
            icalproperty* rid = icalcomponent_get_first_property(e.get(), ICAL_RECURRENCEID_PROPERTY);
            if (rid != nullptr)
                overridden_[text_of(icalcomponent_get_uid(e.get()))].insert(
                    key_of(icalproperty_get_datetime_with_component(rid, e.get())));
            icalcomponent_remove_component(calendar_, e.get());
        }
        return true;
    }

    // A component of the calendar, other than a time zone; `tzids` are the
    // zones its lines name, with their lines.
    // `text` is the component as the file has it.
    void component(icalcomponent* c, const std::vector<std::pair<std::string, int>>& tzids, const std::string& text) {
        switch (icalcomponent_isa(c)) {
            case ICAL_VEVENT_COMPONENT:
                icalcomponent_add_component(calendar_, c);
                warn_zones(tzids);
                item(c, tzids, text);
                event(c);
                icalcomponent_remove_component(calendar_, c);
                break;
            case ICAL_VTODO_COMPONENT: skip(c, "to-do"); break;
            case ICAL_VJOURNAL_COMPONENT: skip(c, "journal entry"); break;
            case ICAL_VFREEBUSY_COMPONENT: skip(c, "free/busy time"); break;
            default: break;  // what no calendar shows
        }
    }

private:
    // The event's own text with the zones it names, for the sink to keep.
    void item(icalcomponent* e, const std::vector<std::pair<std::string, int>>& tzids, const std::string& text) {
        IcalItemText out;
        out.uid = text_of(icalcomponent_get_uid(e));
        if (out.uid.empty()) return;
        if (icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY))
            out.recurrence = key_text(key_of(icalproperty_get_datetime_with_component(rid, e)));
        out.text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tulvo//item//EN\r\n";
        std::set<std::string> named;
        for (const auto& tzid : tzids) {
            const auto zone = zone_texts_.find(tzid.first);
            if (zone != zone_texts_.end() && named.insert(tzid.first).second) out.text += zone->second;
        }
        out.text += text;
        if (!text.empty() && text.back() != '\n') out.text += "\r\n";
        out.text += "END:VCALENDAR\r\n";
        sink_.item(std::move(out));
    }

    // A TZID that names neither a VTIMEZONE of the calendar nor a zone the
    // system knows: libical reads the time as floating, the wall clock here.
    void warn_zones(const std::vector<std::pair<std::string, int>>& tzids) {
        for (const auto& [name, line] : tzids) {
            if (warnings_.size() > max_warnings || !warned_.insert(name).second) continue;
            if (icalcomponent_get_timezone(calendar_, name.c_str()) != nullptr) continue;
            auto known = known_zones_.find(name);
            if (known == known_zones_.end()) {
                const bool found = icaltimezone_get_builtin_timezone_from_tzid(name.c_str()) != nullptr ||
                                   icaltimezone_get_builtin_timezone(name.c_str()) != nullptr;
                known = known_zones_.emplace(name, found).first;
            }
            if (known->second) continue;
            warnings_.push_back(at_line(line, warnings_.size() < max_warnings
                                                  ? "TZID " + name +
                                                        " is not defined in the file nor a known zone; read as "
                                                        "local time"
                                                  : "more TZIDs that are not defined in the file nor known zones "
                                                    "(not named here); read as local time"));
        }
    }

    void skip(icalcomponent* c, const char* what) { sink_.skipped({what, text_of(icalcomponent_get_summary(c))}); }

    // An occurrence on its local day, before it is handed on: where it
    // lands, and the start it was expanded from.
    struct Placed {
        long long wall = 0, instant = 0;  // the start: its own wall clock, and UTC seconds
        const icaltimezone* zone = nullptr;
        Key key;
        CalDate date{};
        int days = 1, first_day = 0, hour = 0, minute = 0;
    };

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
                if (make_date(start.year, start.month, start.day, first) &&
                    make_date(end.year, end.month, end.day, last)) {
                    const auto span =
                        (std::chrono::sys_days(to_ymd(last)) - std::chrono::sys_days(to_ymd(first))).count();
                    base.days = static_cast<int>(std::clamp<long>(span, 1, max_all_day_days));
                }
            }
        }
        const bool recurring = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY) != nullptr ||
                               icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY) != nullptr;
        if (!recurring) return single(e, start, base);
        recurring_event(e, start, base);
    }

    // Where a start lands in the window [from, to] of local days: 0, or -1
    // before it, 1 after it.
    static int place(const icaltimetype& t, const IcalOccurrence& base, int from, int to, Placed& p) {
        p.days = base.days;
        if (!make_date(t.year, t.month, t.day, p.date)) return -1;
        to_local(t, p.date, p.hour, p.minute);
        if (date_key(p.date) > to) return 1;
        if (!base.all_day) return date_key(p.date) < from ? -1 : 0;
        // Only the days in the window: a long event may begin before it.
        int skipped = 0;
        while (date_key(p.date) < from && skipped < p.days) {
            p.date = add_days(p.date, 1);
            ++skipped;
        }
        p.days -= skipped;
        p.first_day = skipped;
        while (p.days > 0 && date_key(add_days(p.date, p.days - 1)) > to) --p.days;
        return p.days > 0 ? 0 : -1;
    }

    void hand_on(const IcalOccurrence& base, const Placed& p, std::string recurrence) {
        IcalOccurrence o = base;
        o.recurrence = std::move(recurrence);
        o.date = p.date;
        o.days = p.days;
        o.first_day = p.first_day;
        o.hour = p.hour;
        o.minute = p.minute;
        // The day's lines taken by this file, for the recurring events after.
        const int day = date_key(p.date);
        if (!base.all_day && day >= window_.recurring_from && day <= window_.recurring_to) {
            int& taken = timed_taken_[day];
            if (taken < 255) ++taken;
        }
        sink_.occurrence(std::move(o));
    }

    void single(icalcomponent* e, const icaltimetype& start, const IcalOccurrence& base) {
        Placed p;
        std::string recurrence;
        if (icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY))
            recurrence = key_text(key_of(icalproperty_get_datetime_with_component(rid, e)));
        if (place(start, base, window_.from, window_.to, p) == 0)
            hand_on(base, p, std::move(recurrence));
        else
            sink_.outside({"event", base.summary});
    }

    // Why occurrences of a recurring event were left out, each weightier
    // than the one before: the weightiest is said.
    enum class Left { none, file_full_day, full_day, file_total, work };

    // Every start of a recurring event in the window for recurrences: the
    // first start, the rule's, the extra dates; less the excluded dates and
    // the occurrences replaced by components of their own; at most what the
    // day sheets hold.
    void recurring_event(icalcomponent* e, const icaltimetype& start, const IcalOccurrence& base) {
        std::unordered_set<Key, KeyHash> excluded;
        std::unordered_set<int> excluded_days;
        long work = 0;
        const long limit = waste_ < max_file_waste ? max_event_work : 0;
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY)) {
            ++work;
            const icaltimetype t = icalproperty_get_datetime_with_component(p, e);
            if (icaltime_is_null_time(t)) continue;
            if (t.is_date)
                excluded_days.insert(day_key_of(t));
            else
                excluded.insert(key_of(t));
        }
        const auto found = overridden_.find(base.uid);
        if (found != overridden_.end()) excluded.insert(found->second.begin(), found->second.end());

        const int from = window_.recurring_from, to = window_.recurring_to;
        std::vector<Placed> placed;
        std::unordered_set<Key, KeyHash> seen;
        std::unordered_map<int, int> own_a_day;  // this event's occurrences on each local day
        Left left = Left::none;
        auto leave = [&left](Left why) { left = std::max(left, why); };
        // A start: taken; passed over (excluded, or seen before); before or
        // after the window; or on a day already full (`day`).
        enum class Took { taken, passed, before, after, full };
        int day = 0;
        auto take = [&](const icaltimetype& t) {
            const Key key = key_of(t);
            if (excluded.count(key) != 0 || excluded_days.count(day_key_of(t)) != 0 || seen.count(key) != 0)
                return Took::passed;
            Placed p;
            const int side = place(t, base, from, to, p);
            if (side != 0) return side > 0 ? Took::after : Took::before;
            day = date_key(p.date);
            if (!base.all_day) {
                if (own_a_day[day] >= max_timed_a_day) {
                    leave(Left::full_day);
                    return Took::full;
                }
                const auto on_day = timed_taken_.find(day);
                if (on_day != timed_taken_.end() && on_day->second >= max_timed_a_day) {
                    leave(Left::file_full_day);
                    return Took::full;
                }
            }
            if (total_ + static_cast<long>(placed.size()) >= max_recurring_total) {
                leave(Left::file_total);
                return Took::full;
            }
            seen.insert(key);
            ++own_a_day[day];
            p.key = key;
            p.wall = wall_seconds(t);
            p.instant = t.is_date || floating(t) ? p.wall : static_cast<long long>(instant(t));
            p.zone = t.zone;
            placed.push_back(p);
            return Took::taken;
        };
        take(start);
        // A margin of a day on either side: the window is of local days, the
        // rule's times are of their own zone; a timed event's walk then
        // starts where the window's first local day does, an all-day one's
        // on the day before (so that an event of days that began earlier is
        // left out, as ever).
        const int first_key = std::max(add_key_days(from, -1), first_year * 10000 + 101),
                  last_key = std::min(add_key_days(to, 1), last_year * 10000 + 1231);
        const long long first_wall = base.all_day                       ? local_midnight(first_key, start)
                                     : from >= first_year * 10000 + 101 ? local_midnight(from, start)
                                                                        : LLONG_MIN;
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(e, ICAL_RRULE_PROPERTY)) {
            std::unique_ptr<RuleWalk> walk =
                walk_rule(icalproperty_get_rrule(p), start, first_key, last_key, work, limit);
            if (walk == nullptr) continue;
            walk->skip_to(first_wall);
            icaltimetype t;
            while (walk->next(t)) {
                if (day_key_of(t) < first_key) continue;
                const Took took = take(t);
                if (took == Took::after) break;
                // A day that is full stays so: the walk goes on at the next.
                // An all-day event has one occurrence a day at most.
                if (took == Took::full) walk->skip_to(local_midnight(add_key_days(day, 1), start));
                if (took == Took::passed && base.all_day)
                    walk->skip_to(local_midnight(add_key_days(day_key_of(t), 1), start));
            }
            if (walk->cut()) leave(Left::work);
        }
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(e, ICAL_RDATE_PROPERTY)) {
            if (++work > limit) {
                leave(Left::work);
                break;
            }
            const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
            icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
            if (icaltime_is_null_time(t)) continue;
            if (!icaltime_is_utc(t) && t.zone == nullptr) t.zone = zone_of(p, calendar_);
            take(t);
        }
        // In time order: by the wall clock when every start has the same
        // zone (as libical compares them), else by the instant.
        const bool one_zone =
            std::all_of(placed.begin(), placed.end(), [&](const Placed& p) { return p.zone == placed.front().zone; });
        std::stable_sort(placed.begin(), placed.end(), [one_zone](const Placed& a, const Placed& b) {
            return one_zone ? a.wall < b.wall : a.instant < b.instant;
        });
        for (const Placed& p : placed) hand_on(base, p, key_text(p.key));
        total_ += static_cast<long>(placed.size());
        waste_ += std::max(0L, work - static_cast<long>(placed.size()));
        switch (left) {
            case Left::none:
                if (placed.empty()) sink_.outside({"recurring event", base.summary});
                return;
            case Left::file_full_day:
                return no_room(base, "occurrences of a recurring event on days that already hold " +
                                         std::to_string(max_timed_a_day) + " appointments");
            case Left::full_day:
                return no_room(base, "occurrences of a recurring event beyond " + std::to_string(max_timed_a_day) +
                                         " a day (more than a day sheet holds)");
            case Left::file_total:
                return no_room(base, "occurrences of a recurring event beyond the " +
                                         std::to_string(max_recurring_total) + " one file may give");
            case Left::work:
                return no_room(base, "occurrences of a recurring event whose rules repeat too often to follow");
        }
    }

    // The first second of a local day in the wall clock of `like`'s zone.
    static long long local_midnight(int key, const icaltimetype& like) {
        const long long day = day_number(key / 10000, key / 100 % 100, key % 100);
        if (like.is_date || floating(like)) return day * 86400;
        std::tm local{};
        local.tm_year = key / 10000 - 1900;
        local.tm_mon = key / 100 % 100 - 1;
        local.tm_mday = key % 100;
        local.tm_isdst = -1;
        const std::time_t when = mktime(&local);
        const icaltimezone* zone = like.zone != nullptr ? like.zone : icaltimezone_get_utc_timezone();
        return wall_seconds(icaltime_from_timet_with_zone(when, 0, const_cast<icaltimezone*>(zone)));
    }

    void no_room(const IcalOccurrence& base, const std::string& what) {
        IcalSkipped s{what, base.summary};
        s.no_room = true;
        sink_.skipped(std::move(s));
    }

    const IcalWindow& window_;
    IcalSink& sink_;
    std::vector<std::string>& warnings_;
    icalcomponent* calendar_ = nullptr;  // the calendar's time zones; each component joins it while it is read
    std::string zones_text_;
    std::unordered_map<std::string, std::string> zone_texts_;  // each VTIMEZONE's text, by its TZID
    std::unordered_map<std::string, std::unordered_set<Key, KeyHash>> overridden_;
    std::unordered_map<int, int> timed_taken_;  // by local day: the timed occurrences the file gave
    long total_ = 0;                            // occurrences of recurring events given
    long waste_ = 0;                            // work of recurring events that gave nothing
    std::set<std::string> warned_;
    std::unordered_map<std::string, bool> known_zones_;
};

// The TZID parameters of a content line, quoted or not.
void tzids_of(std::string_view line, int number, std::vector<std::pair<std::string, int>>& out) {
    size_t at = name_end(line);
    const size_t colon = value_colon(line, at);
    const std::string_view value = colon < line.size() ? line.substr(colon + 1) : std::string_view();
    // A date has no zone, and a UTC time has its own.
    if (value.find_first_of("Tt") == std::string_view::npos || value.back() == 'Z' || value.back() == 'z') return;
    while (at < colon && line[at] == ';') {
        size_t end = at + 1;
        bool quoted = false;
        while (end < colon && (quoted || line[end] != ';')) {
            if (line[end] == '"') quoted = !quoted;
            ++end;
        }
        const std::string_view parameter = line.substr(at + 1, end - at - 1);
        if (starts_with_ci(parameter, "TZID=")) {
            std::string_view name = parameter.substr(5);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            if (!name.empty()) out.emplace_back(std::string(name), number);
        }
        at = end;
    }
}

// A piece of a calendar for libical: the beginning of a calendar, a run of
// its own properties, or a component; parsed, perhaps by another thread,
// then taken in the file's order.
struct Job {
    enum class Type { calendar, head, component } type = Type::component;
    const CalendarPlan* plan = nullptr;  // a calendar's
    std::string text;
    int line = 0;                                    // the file line the text starts on
    std::vector<int> lines;                          // a head's: the file line of each physical line
    std::vector<std::pair<std::string, int>> tzids;  // an event's: the zones its lines name
    ComponentPtr parsed{nullptr, icalcomponent_free};
    const char* failure = "";  // libical's reason when it parsed nothing (its own text, kept by it)

    void parse() {
        if (type == Type::calendar) return;
        parsed.reset(icalparser_parse_string(text.c_str()));
        if (parsed == nullptr) failure = icalerror_strerror(icalerrno);
    }
};

// A few threads that parse runs of jobs, each run taken by the next free
// thread; the runs come back in the order they went.  A thread that cannot
// be started is done without: with none, the caller parses for itself.
class Parsers {
public:
    struct Run {
        std::vector<Job> jobs;
        bool done = false;
    };

    explicit Parsers(unsigned wanted) {
        for (unsigned i = 0; i < wanted; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~Parsers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Parsers(const Parsers&) = delete;
    Parsers& operator=(const Parsers&) = delete;

    size_t size() const { return threads_.size(); }
    // Runs out: to be parsed, parsed and not yet taken, or to be freed.
    size_t waiting() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return runs_.size() + freed_.size();
    }
    bool parsing() const { return !runs_.empty(); }
    // Until no more than `most` runs wait to be freed.
    void wait_freed(size_t most) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return freed_.size() <= most; });
    }

    void submit(std::vector<Job>&& jobs) {
        auto run = std::make_unique<Run>();
        run->jobs = std::move(jobs);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            todo_.push_back(run.get());
        }
        runs_.push_back(std::move(run));
        wake_.notify_one();
    }

    // The oldest run, once parsed; null when none is out.
    std::unique_ptr<Run> take() {
        if (runs_.empty()) return nullptr;
        std::unique_ptr<Run> run = std::move(runs_.front());
        runs_.pop_front();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return run->done; });
        return run;
    }

    // A run taken: its trees go back to be freed by the threads, each into
    // the heap it came from (freeing them here waits on their heaps' locks).
    void give_back(std::unique_ptr<Run> run) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            freed_.push_back(std::move(run));
        }
        wake_.notify_one();
    }

    // What is still out is not needed: the threads leave it unparsed.
    void drop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (Run* run : todo_) run->done = true;
            todo_.clear();
        }
        while (take() != nullptr) {}
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stop_ || !todo_.empty() || !freed_.empty(); });
            if (!freed_.empty()) {
                std::unique_ptr<Run> done = std::move(freed_.front());
                freed_.pop_front();
                lock.unlock();
                done.reset();
                lock.lock();
                done_.notify_all();
                continue;
            }
            if (todo_.empty()) return;
            Run* run = todo_.front();
            todo_.pop_front();
            lock.unlock();
            for (Job& job : run->jobs) job.parse();
            lock.lock();
            run->done = true;
            done_.notify_all();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Run*> todo_;                   // not yet taken by a thread
    std::deque<std::unique_ptr<Run>> freed_;  // taken by the caller, to be freed
    std::deque<std::unique_ptr<Run>> runs_;   // out, in order (the caller's side only)
    bool stop_ = false;
};

// A process held to an address space (ulimit -v, or -d) parses alone: each
// thread's stack and heap take their share of it, and libical, when its
// memory runs out, writes through the null pointer it was given.
bool address_space_bounded() {
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
    }
    return false;
}

// A file of this many components or more is parsed by a few threads.
constexpr long parallel_components = 2000;
constexpr unsigned max_parsers = 4;
// A run handed to a thread: some components, or their bytes.
constexpr size_t run_jobs = 64;
constexpr size_t run_bytes = size_t{256} << 10;

// The second reading: each calendar's properties and components parsed by
// libical one component at a time, and handed to the reader in the file's
// order.
class Parse {
public:
    Parse(const std::vector<CalendarPlan>& plans, Reader& reader, long components) : plans_(plans), reader_(reader) {
        if (components >= parallel_components && !address_space_bounded())
            parsers_ =
                std::make_unique<Parsers>(std::min(max_parsers, std::max(1u, std::thread::hardware_concurrency())));
        if (parsers_ != nullptr && parsers_->size() == 0) parsers_.reset();
    }

    bool run(Lines& lines, std::string& error) {
        const bool ok = read(lines, error) && flush(error);
        if (!ok && parsers_ != nullptr) parsers_->drop();
        return ok;
    }

private:
    bool read(Lines& lines, std::string& error) {
        Line line;
        while (lines.next(line)) {
            const std::string_view text = line.text;
            if (depth_ == 0) {
                if (blank(text)) continue;
                // The first reading saw to it that this is a calendar's BEGIN.
                ++depth_;
                ++calendar_;
                while (plan_ < plans_.size() && plans_[plan_].index < calendar_) ++plan_;
                Job job;
                job.type = Job::Type::calendar;
                job.plan = plan_ < plans_.size() && plans_[plan_].index == calendar_ ? &plans_[plan_] : nullptr;
                if (!add(std::move(job), error)) return false;
                continue;
            }
            const bool begins = starts_with_ci(text, "BEGIN:"), ends = !begins && starts_with_ci(text, "END:");
            if (depth_ == 1 && begins) {
                begin_component(line);
            } else if (depth_ == 1 && ends) {
                if (!end_head(error)) return false;
            } else if (depth_ == 1) {
                head_.text.append(line.raw);
                const long physical = std::count(line.raw.begin(), line.raw.end(), '\n') + (line.raw.back() != '\n');
                for (long i = 0; i < physical; ++i) head_.lines.push_back(line.number + static_cast<int>(i));
                if (head_.text.size() > chunk_size && !end_head(error)) return false;
            } else if (keep_) {
                component_.text.append(line.raw);
                if (event_) tzids_of(text, line.number, component_.tzids);
            }
            depth_ += begins ? 1 : ends ? -1 : 0;
            if (depth_ == 1 && ends && keep_) {
                keep_ = false;
                if (!add(std::move(component_), error)) return false;
                component_ = Job{};
            }
        }
        return true;
    }

    void begin_component(const Line& line) {
        const std::string_view name = line.text.substr(6);
        event_ = name.size() == 6 && starts_with_ci(name, "VEVENT");
        // The time zones were read with the calendar's beginning.
        keep_ = !(name.size() == 9 && starts_with_ci(name, "VTIMEZONE"));
        component_ = Job{};
        if (keep_) component_.text.assign(line.raw);
        component_.line = line.number;
    }

    // The calendar's own properties, in runs: libical's complaints about
    // them count as about any other line.
    bool end_head(std::string& error) {
        if (head_.text.empty()) return true;
        Job job;
        job.type = Job::Type::head;
        job.text = "BEGIN:VCALENDAR\r\n" + head_.text + "END:VCALENDAR\r\n";
        // The line before the first stands for the BEGIN made up here.
        job.lines.push_back(head_.lines.front());
        job.lines.insert(job.lines.end(), head_.lines.begin(), head_.lines.end());
        head_ = Job{};
        return add(std::move(job), error);
    }

    // A job parsed here and taken at once, or handed to the threads with
    // the run it joins; runs that have come back are taken meanwhile.
    bool add(Job&& job, std::string& error) {
        if (parsers_ == nullptr) {
            job.parse();
            return take(job, error);
        }
        run_bytes_ += job.text.size();
        run_.push_back(std::move(job));
        if (run_.size() < run_jobs && run_bytes_ < run_bytes) return true;
        parsers_->submit(std::move(run_));
        run_.clear();
        run_bytes_ = 0;
        // A few runs out per thread: enough to keep them busy, few enough
        // that what is parsed and not yet taken stays small.
        const size_t most = 2 * parsers_->size();
        while (parsers_->waiting() > most) {
            if (!parsers_->parsing())
                parsers_->wait_freed(most);
            else if (!take_run(error))
                return false;
        }
        return true;
    }

    bool flush(std::string& error) {
        if (parsers_ == nullptr) return true;
        if (!run_.empty()) parsers_->submit(std::move(run_));
        run_.clear();
        while (parsers_->parsing())
            if (!take_run(error)) return false;
        return true;
    }

    bool take_run(std::string& error) {
        std::unique_ptr<Parsers::Run> run = parsers_->take();
        for (Job& job : run->jobs)
            if (!take(job, error)) return false;
        parsers_->give_back(std::move(run));
        return true;
    }

    bool take(Job& job, std::string& error) {
        switch (job.type) {
            case Job::Type::calendar: return reader_.begin_calendar(job.plan, error);
            case Job::Type::head: error = parse_error(job.parsed, job.failure, job.text, {0, &job.lines}); break;
            case Job::Type::component:
                error = parse_error(job.parsed, job.failure, job.text, {job.line});
                if (error.empty()) reader_.component(job.parsed.get(), job.tzids, job.text);
                break;
        }
        if (parsers_ == nullptr) job.parsed.reset();
        return error.empty();
    }

    const std::vector<CalendarPlan>& plans_;
    Reader& reader_;
    std::unique_ptr<Parsers> parsers_;
    std::vector<Job> run_;  // to go to the threads
    size_t run_bytes_ = 0;
    int depth_ = 0;
    int calendar_ = -1;
    size_t plan_ = 0;
    Job head_;       // the calendar's properties so far: their text and lines
    Job component_;  // the component being read
    bool keep_ = false, event_ = false;
};

// What read_ical of a whole text gathers.
class Gather : public IcalSink {
public:
    Gather(IcalRead& out, bool texts) : out_(out), texts_(texts) {}
    void occurrence(IcalOccurrence&& o) override { out_.occurrences.push_back(std::move(o)); }
    void skipped(IcalSkipped&& s) override { out_.skipped.push_back(std::move(s)); }
    void outside(IcalSkipped&& s) override { out_.outside.push_back(std::move(s)); }
    void item(IcalItemText&& t) override {
        if (texts_) out_.items.push_back(std::move(t));
    }

private:
    IcalRead& out_;
    bool texts_;
};

}  // namespace

namespace {

IcalResult read_stream(IcalInput& input, const IcalWindow& window, IcalSink& sink) {
    IcalResult result;
    std::vector<CalendarPlan> plans;
    long components = 0;
    {
        Lines lines(input);
        std::string error;
        ShapeCheck shape;
        bool shaped = shape.run(lines, plans, error);
        components = shape.components();
        if (!shaped) {
            // A NUL byte anywhere says first that this is no text at all.
            Line rest;
            while (lines.next(rest)) {}
        }
        if (lines.failed()) {
            result.input_failed = true;
            result.error = input.error();
            return result;
        }
        if (lines.nul_line() != 0) {
            result.error = at_line(lines.nul_line(), "a NUL byte: not iCalendar text");
            return result;
        }
        if (!shaped) {
            result.error = error;
            return result;
        }
    }
    if (!input.rewind()) {
        result.input_failed = true;
        result.error = input.error();
        return result;
    }
    Lines lines(input);
    Reader reader(window, sink, result.warnings);
    if (!Parse(plans, reader, components).run(lines, result.error)) return result;
    if (lines.failed()) {
        result.input_failed = true;
        result.error = input.error();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace

std::string occurrence_key(const icaltimetype& start) { return key_text(key_of(start)); }

IcalResult read_ical(IcalInput& input, const IcalWindow& window, IcalSink& sink) {
    try {
        return read_stream(input, window, sink);
    } catch (const std::bad_alloc&) {
        // Memory ran out (under ulimit -v, say): the file is not taken, and
        // the reason is said like any other that stops the reading.
        IcalResult result;
        result.input_failed = true;
        result.error = std::strerror(ENOMEM);
        return result;
    }
}

IcalRead read_ical(std::string_view text, const IcalWindow& window, IcalTexts texts) {
    IcalRead out;
    IcalTextInput input(text);
    Gather gather(out, texts == IcalTexts::kept);
    IcalResult result = read_ical(input, window, gather);
    out.ok = result.ok;
    out.error = std::move(result.error);
    out.warnings = std::move(result.warnings);
    if (!out.ok) {
        out.occurrences.clear();
        out.skipped.clear();
        out.outside.clear();
        out.items.clear();
        out.warnings.clear();
    }
    return out;
}

}  // namespace tulvo
