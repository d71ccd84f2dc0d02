"""Writes a mixed calendar of N events, as a phone or a mail client exports
one, with the python3-icalendar package: timed events in two time zones
(each with its VTIMEZONE) and in UTC, all-day events of one day and of
several, display and audio alarms, weekly series in the two years around
today; five events a day from 2000 on.
    make_ics.py N FILE [TODAY]     (TODAY as YYYY-MM-DD, default: the clock's)"""

import datetime
import random
import sys

try:
    import icalendar
except ImportError:
    sys.exit("make_ics.py: the iCalendar package is missing (Debian package python3-icalendar)")

DT, D = datetime.datetime, datetime.date


def zone(tzid, standard, daylight, winter, summer):
    """A VTIMEZONE of yearly rules, as the zone has them today."""
    tz = icalendar.Timezone()
    tz.add("tzid", tzid)
    for kind, (month, day), before, after, start in ((icalendar.TimezoneStandard, standard, summer, winter,
                                                      DT(1970, standard[0], 1, 2)),
                                                     (icalendar.TimezoneDaylight, daylight, winter, summer,
                                                      DT(1970, daylight[0], 1, 2))):
        part = kind()
        part.add("dtstart", start)
        part.add("rrule", {"freq": "yearly", "bymonth": month, "byday": day})
        part.add("tzoffsetfrom", datetime.timedelta(hours=before))
        part.add("tzoffsetto", datetime.timedelta(hours=after))
        tz.add_component(part)
    return tz


def main():
    count, path = int(sys.argv[1]), sys.argv[2]
    today = D.fromisoformat(sys.argv[3]) if len(sys.argv) > 3 else D.today()
    rng = random.Random(count)
    cal = icalendar.Calendar()
    cal.add("prodid", "-//tulvo bench//make_ics//EN")
    cal.add("version", "2.0")
    cal.add_component(zone("Europe/Berlin", (10, "-1SU"), (3, "-1SU"), 1, 2))
    cal.add_component(zone("America/New_York", (11, "1SU"), (3, "2SU"), -5, -4))
    stamp = DT(2027, 1, 1, tzinfo=datetime.timezone.utc)
    first = D(2000, 1, 1)
    for i in range(count):
        e = icalendar.Event()
        e.add("uid", "bench-%d@make-ics.example" % i)
        e.add("dtstamp", stamp)
        e.add("summary", "%s %d" % (rng.choice(["Meeting", "Dentist", "Call", "Lunch", "Review", "Train"]), i))
        kind = rng.random()
        if kind < 0.002:
            # A weekly series in the two years around today.
            start = DT.combine(today + datetime.timedelta(days=rng.randrange(-300, 300)), datetime.time(
                rng.randrange(8, 18), rng.choice([0, 15, 30, 45])))
            e.add("dtstart", start, parameters={"TZID": "Europe/Berlin"})
            e.add("dtend", start + datetime.timedelta(hours=1), parameters={"TZID": "Europe/Berlin"})
            e.add("rrule", {"freq": "weekly", "count": rng.randrange(4, 40)})
        else:
            day = first + datetime.timedelta(days=i // 5)
            if kind < 0.2:
                e.add("dtstart", day)
                e.add("dtend", day + datetime.timedelta(days=rng.choice([1, 1, 1, 2, 3])))
            else:
                start = DT.combine(day, datetime.time(8 + (i % 5) * 2, rng.choice([0, 15, 30, 45])))
                where = rng.random()
                if where < 0.45:
                    e.add("dtstart", start, parameters={"TZID": "Europe/Berlin"})
                elif where < 0.7:
                    e.add("dtstart", start, parameters={"TZID": "America/New_York"})
                else:
                    e.add("dtstart", start.replace(tzinfo=datetime.timezone.utc))
                e.add("location", "Room %d" % rng.randrange(1, 40))
        if rng.random() < 0.3:
            a = icalendar.Alarm()
            action = rng.choice(["DISPLAY", "AUDIO"])
            a.add("action", action)
            a.add("trigger", datetime.timedelta(minutes=-rng.choice([5, 10, 15, 30])))
            if action == "DISPLAY":
                a.add("description", "Reminder")
            e.add_component(a)
        cal.add_component(e)
    with open(path, "wb") as f:
        f.write(cal.to_ical())


if __name__ == "__main__":
    main()
