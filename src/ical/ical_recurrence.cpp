#include "ical/ical_recurrence.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <vector>

namespace tulvo {

namespace {

constexpr long long day_seconds = 86400;

long long floor_div(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
long long ceil_div(long long a, long long b) { return -floor_div(-a, b); }

struct Civil {
    int year, month, day;
};

// The proleptic Gregorian calendar by day numbers, as std::chrono counts.
Civil civil(long long days) {
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_length(int year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : lengths[month - 1];
}

// The values of one BY part that lie in [low, high], as bits.
uint64_t bits(const short* values, int size, int low, int high) {
    uint64_t out = 0;
    for (int i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        if (values[i] >= low && values[i] <= high) out |= uint64_t{1} << values[i];
    return out;
}

std::vector<int> list(const short* values, int size) {
    std::vector<int> out;
    for (int i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) out.push_back(values[i]);
    return out;
}

bool given(const short* values) { return values[0] != ICAL_RECURRENCE_ARRAY_MAX; }

// The lowest set bit at or above `from` below `end`, or -1.
int next_bit(uint64_t set, int from, int end) {
    for (int i = from; i < end; ++i)
        if ((set >> i) & 1) return i;
    return -1;
}

icaltimetype at_wall(const icaltimetype& like, long long wall) {
    icaltimetype t = like;
    const long long days = floor_div(wall, day_seconds);
    const Civil c = civil(days);
    t.year = c.year;
    t.month = c.month;
    t.day = c.day;
    const long long of_day = wall - days * day_seconds;
    if (t.is_date) {
        t.hour = t.minute = t.second = 0;
    } else {
        t.hour = static_cast<int>(of_day / 3600);
        t.minute = static_cast<int>(of_day / 60 % 60);
        t.second = static_cast<int>(of_day % 60);
    }
    return t;
}

long long key_day(int key) { return day_number(key / 10000, key / 100 % 100, key % 100); }

// UNTIL in DTSTART's wall clock: a UTC UNTIL is moved into DTSTART's zone,
// a DATE is that day's first second (as libical takes it).
long long until_wall(const icalrecurrencetype& rule, const icaltimetype& start) {
    if (icaltime_is_null_time(rule.until)) return LLONG_MAX;
    icaltimetype until = rule.until;
    if (!until.is_date && icaltime_is_utc(until) && start.zone != nullptr && !icaltime_is_utc(start))
        until = icaltime_convert_to_zone(until, const_cast<icaltimezone*>(start.zone));
    return wall_seconds(until);
}

// A rule of periods shorter than a day (an hour, a minute, a second, times
// INTERVAL), worked out here.  The periods lie on the grid of DTSTART's
// own period, in elapsed time as libical steps them (every five hours is
// five hours apart across a change to summer time); a period that the
// limiting BY parts let through, read on the wall clock of DTSTART's zone,
// gives its starts: itself, or for an hourly rule the minutes and seconds
// BYMINUTE and BYSECOND name (DTSTART's own when they are not given), for a
// minutely one the seconds; BYSETPOS picks among them.  Over a stretch the
// limits leave out (a day, an hour, a minute) the walk jumps.
class ShortPeriods : public RuleWalk {
public:
    ShortPeriods(const icalrecurrencetype& rule, const icaltimetype& start, int first_key, int last_key, long& work,
                 long limit)
        : RuleWalk(work, limit), like_(start) {
        if (!start.is_date && start.zone != nullptr && !icaltime_is_utc(start))
            zone_ = const_cast<icaltimezone*>(start.zone);
        const int interval = std::max<int>(1, rule.interval);
        const long long unit = rule.freq == ICAL_HOURLY_RECURRENCE     ? 3600
                               : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                                                                       : 1;
        step_ = unit * interval;
        start_ = time_of(wall_seconds(start));
        origin_ = start_ - (wall_seconds(start) % unit + unit) % unit;
        end_ = time_of((key_day(last_key) + 1) * day_seconds);
        until_ = until_time(rule);
        count_ = rule.count;
        if (given(rule.by_month)) {
            months_ = 0;
            for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
                const int month = icalrecurrencetype_month_month(rule.by_month[i]);
                if (month >= 1 && month <= 12) months_ |= uint64_t{1} << month;
            }
        }
        for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            // Sunday 1 to Saturday 7; a position before the day (1MO) has
            // no meaning in so short a rule and is not looked at.
            const int weekday = icalrecurrencetype_day_day_of_week(rule.by_day[i]);
            if (weekday >= 1 && weekday <= 7) weekdays_ |= 1u << (weekday - 1);
        }
        any_weekday_ = !given(rule.by_day);
        month_days_ = list(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
        year_days_ = list(rule.by_year_day, ICAL_BY_YEARDAY_SIZE);
        set_positions_ = list(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
        if (given(rule.by_hour)) hours_ = bits(rule.by_hour, ICAL_BY_HOUR_SIZE, 0, 23);
        // Minutes and seconds limit the shorter rules and are expanded by
        // the longer ones.
        const bool minutes_limit = unit <= 60, seconds_limit = unit == 1;
        if (minutes_limit && given(rule.by_minute)) minutes_ = bits(rule.by_minute, ICAL_BY_MINUTE_SIZE, 0, 59);
        if (seconds_limit && given(rule.by_second)) seconds_ = bits(rule.by_second, ICAL_BY_SECOND_SIZE, 0, 59);
        std::vector<int> minutes{start.minute}, seconds{start.second};
        if (start.is_date) minutes = seconds = {0};
        if (!minutes_limit && given(rule.by_minute)) minutes = list(rule.by_minute, ICAL_BY_MINUTE_SIZE);
        if (!seconds_limit && given(rule.by_second)) seconds = list(rule.by_second, ICAL_BY_SECOND_SIZE);
        if (unit == 3600) {
            for (int m : minutes)
                for (int sec : seconds)
                    if (m >= 0 && m <= 59 && sec >= 0 && sec <= 59) offsets_.push_back(m * 60 + sec);
        } else if (unit == 60) {
            for (int sec : seconds)
                if (sec >= 0 && sec <= 59) offsets_.push_back(sec);
        } else {
            offsets_.push_back(0);
        }
        std::sort(offsets_.begin(), offsets_.end());
        offsets_.erase(std::unique(offsets_.begin(), offsets_.end()), offsets_.end());
        // Without a COUNT nothing before the range matters: the walk begins
        // at the period that holds its first second.
        if (count_ == 0) period_ = std::max(0LL, floor_div(time_of(key_day(first_key) * day_seconds) - origin_, step_));
        if (offsets_.empty()) done_ = true;
    }

    bool next(icaltimetype& out) override {
        while (true) {
            while (pending_at_ < pending_.size()) {
                const long long at = pending_[pending_at_++];
                if (at < start_) continue;
                if (at > until_ || at >= end_ || (count_ != 0 && counted_ >= count_)) {
                    done_ = true;
                    return false;
                }
                ++counted_;
                if (at < skip_until_) continue;
                out = at_wall(like_, wall_of(at));
                return true;
            }
            if (done_ || !next_period()) {
                done_ = true;
                return false;
            }
        }
    }

    void skip_to(long long wall) override {
        const long long at = time_of(wall);
        if (count_ != 0 || at <= skip_until_) return;
        skip_until_ = at;
        // The period that holds `at` may still have starts after it.
        const long long period = floor_div(at - origin_, step_);
        if (period >= period_) {
            period_ = period;
            pending_at_ = pending_.size();
        }
    }

private:
    // The walk's time line: the wall clock itself for a floating or UTC
    // DTSTART (or a date), else UTC seconds, and the zone's wall clock of it.
    long long time_of(long long wall) const {
        if (zone_ == nullptr) return wall;
        return icaltime_as_timet_with_zone(at_wall(like_, wall), zone_);
    }
    long long wall_of(long long at) const {
        if (zone_ == nullptr) return at;
        return wall_seconds(icaltime_from_timet_with_zone(static_cast<std::time_t>(at), 0, zone_));
    }

    // UNTIL on the walk's time line: a UTC UNTIL is an instant, any other
    // is read on DTSTART's wall clock; a DATE is that day's first second (as
    // libical takes it).
    long long until_time(const icalrecurrencetype& rule) const {
        if (icaltime_is_null_time(rule.until)) return LLONG_MAX;
        if (!rule.until.is_date && icaltime_is_utc(rule.until)) {
            const long long instant = icaltime_as_timet_with_zone(rule.until, icaltimezone_get_utc_timezone());
            return zone_ != nullptr ? instant : wall_seconds(rule.until);
        }
        return time_of(wall_seconds(rule.until));
    }

    // The next period that the limits let through, its starts in pending_.
    bool next_period() {
        while (step()) {
            const long long at = origin_ + period_ * step_;
            if (at >= end_ || at > until_) return false;
            const long long wall = wall_of(at);
            const long long day = floor_div(wall, day_seconds);
            const long long of_day = wall - day * day_seconds;
            const int hour = static_cast<int>(of_day / 3600), minute = static_cast<int>(of_day / 60 % 60),
                      second = static_cast<int>(of_day % 60);
            if (!day_allowed(day)) {
                jump((day + 1) * day_seconds);
                continue;
            }
            if (hours_ != all && !((hours_ >> hour) & 1)) {
                const int next = next_bit(hours_, hour + 1, 24);
                jump(next < 0 ? (day + 1) * day_seconds : day * day_seconds + next * 3600);
                continue;
            }
            if (minutes_ != all && !((minutes_ >> minute) & 1)) {
                const int next = next_bit(minutes_, minute + 1, 60);
                const long long hour_start = day * day_seconds + hour * 3600LL;
                jump(next < 0 ? hour_start + 3600 : hour_start + next * 60);
                continue;
            }
            if (seconds_ != all && !((seconds_ >> second) & 1)) {
                const int next = next_bit(seconds_, second + 1, 60);
                const long long minute_start = wall - second;
                jump(next < 0 ? minute_start + 60 : minute_start + next);
                continue;
            }
            ++period_;
            pending_.clear();
            pending_at_ = 0;
            for (int offset : offsets_) pending_.push_back(at + offset);
            if (!set_positions_.empty()) pick_positions();
            if (!pending_.empty()) return true;
        }
        return false;
    }

    // On to the first period at or after the wall-clock time `to`.
    void jump(long long to) { period_ = std::max(period_ + 1, ceil_div(time_of(to) - origin_, step_)); }

    void pick_positions() {
        std::vector<long long> picked;
        const long n = static_cast<long>(pending_.size());
        for (int p : set_positions_) {
            const long i = p > 0 ? p - 1 : n + p;
            if (p != 0 && i >= 0 && i < n) picked.push_back(pending_[static_cast<size_t>(i)]);
        }
        std::sort(picked.begin(), picked.end());
        picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
        pending_ = std::move(picked);
    }

    bool day_allowed(long long day) {
        if (day == checked_day_) return day_ok_;
        checked_day_ = day;
        const Civil c = civil(day);
        const int weekday = static_cast<int>(((day + 4) % 7 + 7) % 7);  // 0 Sunday; 1970-01-01 was a Thursday
        day_ok_ = (months_ == all || ((months_ >> c.month) & 1)) && (any_weekday_ || ((weekdays_ >> weekday) & 1)) &&
                  in_list(month_days_, c.day, month_length(c.year, c.month)) &&
                  in_list(year_days_, static_cast<int>(day - day_number(c.year, 1, 1)) + 1, leap(c.year) ? 366 : 365);
        return day_ok_;
    }

    // Whether `value` (1-based, of `length`) is named, counted from either end.
    static bool in_list(const std::vector<int>& values, int value, int length) {
        if (values.empty()) return true;
        return std::any_of(values.begin(), values.end(),
                           [&](int v) { return v > 0 ? v == value : v < 0 && length + 1 + v == value; });
    }

    static constexpr uint64_t all = ~uint64_t{0};

    icaltimetype like_;
    icaltimezone* zone_ = nullptr;  // DTSTART's zone, when the walk is in elapsed time
    // On the walk's time line: DTSTART, its period's start, the end of
    // the range, UNTIL.
    long long step_ = 1, start_ = 0, origin_ = 0, end_ = 0, until_ = LLONG_MAX;
    int count_ = 0;
    long counted_ = 0;
    uint64_t months_ = all, hours_ = all, minutes_ = all, seconds_ = all;
    unsigned weekdays_ = 0;
    bool any_weekday_ = true;
    std::vector<int> month_days_, year_days_, set_positions_, offsets_;
    long long period_ = 0;
    std::vector<long long> pending_;
    size_t pending_at_ = 0;
    long long skip_until_ = LLONG_MIN;
    long long checked_day_ = LLONG_MIN;
    bool day_ok_ = false;
    bool done_ = false;
};

// A daily, weekly, monthly or yearly rule: libical's iterator, with UNTIL
// no later than the range's end (libical looks for the next match up to
// UNTIL, or for centuries), started at the range's first day where the
// rule has no COUNT.
class LongPeriods : public RuleWalk {
public:
    LongPeriods(icalrecurrencetype rule, const icaltimetype& start, int first_key, int last_key, long& work, long limit)
        : RuleWalk(work, limit), like_(start), count_(rule.count) {
        const icaltimetype end = at_wall(start, (key_day(last_key) + 1) * day_seconds);
        if (until_wall(rule, start) > wall_seconds(end)) rule.until = end;
        if (wall_seconds(start) > wall_seconds(end)) return;
        iterator_ = icalrecur_iterator_new(rule, start);
        const long long first = key_day(first_key) * day_seconds;
        if (iterator_ != nullptr && count_ == 0 && wall_seconds(start) < first)
            icalrecur_iterator_set_start(iterator_, at_wall(start, first));
    }
    ~LongPeriods() override {
        if (iterator_ != nullptr) icalrecur_iterator_free(iterator_);
    }
    LongPeriods(const LongPeriods&) = delete;
    LongPeriods& operator=(const LongPeriods&) = delete;

    bool next(icaltimetype& out) override {
        while (iterator_ != nullptr && step()) {
            icaltimetype t = icalrecur_iterator_next(iterator_);
            if (icaltime_is_null_time(t)) break;
            if (wall_seconds(t) < skip_until_) continue;
            t.zone = like_.zone;
            t.is_date = like_.is_date;
            out = t;
            return true;
        }
        return false;
    }

    void skip_to(long long wall) override {
        if (count_ != 0 || iterator_ == nullptr || wall <= skip_until_ || wall <= wall_seconds(like_) || !step())
            return;
        skip_until_ = wall;
        // From the first second of its day: libical starts a day's starts
        // there; the ones before `wall` are passed over.
        icalrecur_iterator_set_start(iterator_, at_wall(like_, floor_div(wall, day_seconds) * day_seconds));
    }

private:
    icaltimetype like_;
    int count_;
    icalrecur_iterator* iterator_ = nullptr;
    long long skip_until_ = LLONG_MIN;
};

}  // namespace

long long day_number(int year, int month, int day) {
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

long long wall_seconds(const icaltimetype& t) {
    return day_number(t.year, t.month, t.day) * day_seconds + t.hour * 3600LL + t.minute * 60LL + t.second;
}

std::unique_ptr<RuleWalk> walk_rule(const icalrecurrencetype& rule, const icaltimetype& start, int first_key,
                                    int last_key, long& work, long limit) {
    icalrecur_iterator* check = icalrecur_iterator_new(rule, start);
    if (check == nullptr) return nullptr;
    icalrecur_iterator_free(check);
    if (rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE ||
        rule.freq == ICAL_HOURLY_RECURRENCE)
        return std::make_unique<ShortPeriods>(rule, start, first_key, last_key, work, limit);
    return std::make_unique<LongPeriods>(rule, start, first_key, last_key, work, limit);
}

}  // namespace tulvo
