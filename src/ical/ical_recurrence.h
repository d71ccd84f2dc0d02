// The starts that one RRULE gives within a range of days, found with a
// bounded amount of work whatever the rule says.
//
// libical's iterator walks a rule from DTSTART one candidate at a time: a
// rule of every hour from 2000 takes a quarter of a million steps to reach
// today, and a rule of every second but only in June spins inside a single
// call through the seconds of half a year.  So a rule that repeats more
// often than daily (SECONDLY, MINUTELY, HOURLY) is worked out here, from the
// range's first day, a period at a time, jumping over the days, hours and
// minutes its BY parts leave out; a daily or longer rule is libical's, set
// to start near the range and to end with it.  Either way the caller may
// skip the rest of a day (a day sheet holds only so many lines), and a
// limit on the work ends a rule that would still take too long.
#pragma once

#include <libical/ical.h>

#include <memory>
#include <string>

namespace tulvo {

class RuleWalk {
public:
    RuleWalk(long& work, long limit) : work_(work), limit_(limit) {}
    virtual ~RuleWalk() = default;
    RuleWalk(const RuleWalk&) = delete;
    RuleWalk& operator=(const RuleWalk&) = delete;

    // The next start, in DTSTART's own wall clock and zone (a DATE when
    // DTSTART is one), later than the one before; false at the end of the
    // rule or of the range, or when the work has reached its limit (then
    // cut() is true).
    virtual bool next(icaltimetype& start) = 0;
    // No more starts before `wall` (wall_seconds, DTSTART's wall clock):
    // the next one is at or after it.  A rule with a COUNT is counted from
    // DTSTART on and cannot skip: it goes on.
    virtual void skip_to(long long wall) = 0;
    // The walk stopped at its work limit, not at the rule's end.
    bool cut() const { return cut_; }

protected:
    // One step of work; false, with cut() set, past the limit.
    bool step() {
        if (++work_ > limit_) cut_ = true;
        return !cut_;
    }

private:
    long& work_;
    long limit_;
    bool cut_ = false;
};

// A walk of `rule` from `start` (DTSTART, with its zone) over the days
// `first_key` to `last_key` (yyyymmdd, in DTSTART's wall clock; a start
// before the first day may come too, for the caller to drop).  Each step
// adds one to `work`, and the walk ends when `work` passes `limit`.  Null
// when libical refuses the rule, as its iterator does (BYWEEKNO in a rule
// that is not yearly, say).
std::unique_ptr<RuleWalk> walk_rule(const icalrecurrencetype& rule, const icaltimetype& start, int first_key,
                                    int last_key, long& work, long limit);

// Wall-clock seconds of a time's own fields (as if it were UTC), and the
// day number of a date (days from 1970-01-01): for ordering and steps.
long long wall_seconds(const icaltimetype& t);
long long day_number(int year, int month, int day);

// Which occurrence a start is, as the reader names it and the records keep
// it: 20270301, 20270301T100000 (floating) or 20270301T090000Z (an instant,
// whatever its zone).
std::string occurrence_key(const icaltimetype& start);

}  // namespace tulvo
