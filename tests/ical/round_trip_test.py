"""Events from elsewhere through `tulvo --import` and back out through
`tulvo --export ics`, with the real binary: the calendar they came from
(khal, with a configuration of its own) loads the export and holds every
event once; the exported events equal the originals, read with an
independent parser (python3-icalendar), in everything the calendar did not
change, and carry what it did.  Usage: round_trip_test.py path-to-tulvo"""

import datetime
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import calendar_data  # noqa: E402

try:
    import icalendar
    import pytz
except ImportError:
    sys.exit("FAIL: the iCalendar parser is missing (Debian package python3-icalendar, for /usr/bin/python3)")

BINARY = None
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DT = datetime.datetime
D = datetime.date
TZ = "Europe/Berlin"          # the user's wall clock
NOW = "2027-02-15 12:00:00"
NEW_YORK = pytz.timezone("America/New_York")
BERLIN = pytz.timezone(TZ)
LONG = ("Quartalsbesprechung mit den Regionalleitern \u00fcber das Budget, die Einstellungen und die neuen "
        "B\u00fcros in M\u00fcnchen und D\u00fcsseldorf")
with open(os.path.join(SOURCE, "data", "MODEL.APT"), "rb") as f:
    MODEL = f.read()


def event(uid, summary, start, end, alarm=True, **properties):
    e = icalendar.Event()
    e.add("uid", uid)
    e.add("dtstamp", DT(2027, 1, 1, tzinfo=pytz.utc))
    e.add("dtstart", start)
    e.add("dtend", end)
    e.add("summary", summary)
    for name, value in properties.items():
        e.add(name, value)
    if alarm:
        a = icalendar.Alarm()
        a.add("action", "DISPLAY")
        a.add("description", summary)
        a.add("trigger", datetime.timedelta(minutes=-15))
        e.add_component(a)
    return e


def phone_calendar():
    """A calendar as a phone keeps one: a weekly meeting with one date left
    out and one moved, a four-day holiday, appointments at 08:45, 14:30 and
    23:30, one in New York, a summary longer than a line."""
    ny = lambda *a: NEW_YORK.localize(DT(*a))  # noqa: E731
    berlin = lambda *a: BERLIN.localize(DT(*a))  # noqa: E731
    weekly = event("team-call", "Team call", ny(2027, 3, 1, 10, 0), ny(2027, 3, 1, 11, 0),
                   location="Room 4", description="Weekly, with the New York office",
                   rrule={"freq": "weekly", "count": 8})
    weekly.add("exdate", ny(2027, 3, 15, 10, 0))
    moved = event("team-call", "Team call, moved", ny(2027, 3, 22, 12, 0), ny(2027, 3, 22, 13, 0),
                  location="Room 7", description="Moved for the board")
    moved.add("recurrence-id", ny(2027, 3, 22, 10, 0))
    cal = icalendar.Calendar()
    cal.add("prodid", "-//test phone//EN")
    cal.add("version", "2.0")
    for c in (
            weekly, moved,
            event("ski", "Skiurlaub \u00d6sterreich", D(2027, 3, 5), D(2027, 3, 9), alarm=False,
                  location="Obertauern", description="Hotel booked"),
            event("dentist", "Zahnarzt", DT(2027, 3, 3, 8, 45), DT(2027, 3, 3, 9, 30),
                  location="Praxis Dr. M\u00fcller, Hauptstra\u00dfe 5", description="Bring the card"),
            event("meeting", "Besprechung", DT(2027, 3, 3, 14, 30), DT(2027, 3, 3, 15, 30), alarm=False,
                  location="B\u00fcro"),
            event("train", "Nachtzug", berlin(2027, 3, 3, 23, 30), berlin(2027, 3, 4, 7, 10),
                  description="Car 12, berth 4"),
            event("new-york", "Call to New York", ny(2027, 3, 4, 9, 0), ny(2027, 3, 4, 9, 30), alarm=False),
            event("review", LONG, DT(2027, 3, 4, 16, 0), DT(2027, 3, 4, 18, 0), alarm=False,
                  description="Slides from Anna")):
        cal.add_component(c)
    return cal.to_ical()


def by_uid(raw):
    """UID -> {recurrence (None for the master): VEVENT}, and how many
    VEVENTs there are."""
    out, count = {}, 0
    for e in icalendar.Calendar.from_ical(raw).walk("VEVENT"):
        count += 1
        rid = e.decoded("RECURRENCE-ID") if "RECURRENCE-ID" in e else None
        out.setdefault(str(e["UID"]), {})[rid] = e
    return out, count


def exdates(e):
    value = e.get("EXDATE")
    if value is None:
        return set()
    lists = value if isinstance(value, list) else [value]
    return {d.dt for v in lists for d in v.dts}


def octets_checked(test, raw):
    """The export, after the rules of RFC 5545 that a parser forgives: CR LF
    line ends, lines of at most 75 octets folded between whole UTF-8
    characters."""
    test.assertTrue(raw.endswith(b"\r\n"))
    for line in raw[:-2].split(b"\r\n"):
        test.assertNotIn(b"\n", line, "a line end other than CR LF")
        test.assertLessEqual(len(line), 75, line)
        line.decode("utf-8")
    return raw


def fields(e):
    """What a line of the calendar cannot show, and its start, as values."""
    return {
        "DTSTART": e.decoded("DTSTART"),
        "DTEND": e.decoded("DTEND") if "DTEND" in e else None,
        "LOCATION": str(e.get("LOCATION", "")),
        "DESCRIPTION": str(e.get("DESCRIPTION", "")),
        "TRIGGER": [a.decoded("TRIGGER") for a in e.walk("VALARM")],
        "RRULE": e["RRULE"].to_ical() if "RRULE" in e else None,
        "EXDATE": exdates(e),
        "SUMMARY": str(e["SUMMARY"]),
    }


class RoundTrip(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tvr.", dir="/tmp")
        self.state = os.path.join(self.root, "state")
        self.data = os.path.join(self.root, "d")
        os.mkdir(self.data)
        calendar_data.write(self.data, "MODEL.APT", MODEL)
        self.original = phone_calendar()
        self.ics = os.path.join(self.root, "phone.ics")
        with open(self.ics, "wb") as f:
            f.write(self.original)

    def tearDown(self):
        calendar_data.remove(self.root)

    def tulvo(self, *args):
        status, out, err = calendar_data.run(BINARY, list(args), self.data, at=NOW, tz=TZ,
                                             env_extra={"XDG_STATE_HOME": self.state})
        return status, out.decode("utf-8"), err

    def import_and_export(self):
        status, out, err = self.tulvo("--import", self.ics)
        self.assertEqual((status, err), (0, ""), out)
        status, exported, err = self.tulvo("--export", "ics")
        self.assertEqual((status, err), (0, ""))
        return octets_checked(self, exported.encode("utf-8"))

    def khal(self, home, *args):
        khal_run, env = home
        return subprocess.run(khal_run + list(args), env=env, check=True, capture_output=True, text=True).stdout

    def khal_calendar(self):
        """The khal calendar of its own: what khal() takes as its `home`."""
        home = os.path.join(self.root, "khal")
        return calendar_data.khal_of_its_own(home, os.path.join(home, "calendar"), TZ)

    def khal_list(self, home):
        listed = self.khal(home, "list", "--format", "{start} {end} {title} [{location}]", "--day-format", "",
                           "2027-02-01", "2027-06-30")
        return sorted(line for line in listed.splitlines() if line.strip())

    def test_khal_holds_every_event_once_and_every_item_comes_back_as_it_came(self):
        exported = self.import_and_export()
        # The calendar the events came from loads the export over them.
        home = self.khal_calendar()
        path = os.path.join(self.root, "exported.ics")
        with open(path, "wb") as f:
            f.write(exported)
        self.khal(home, "import", "--batch", self.ics)
        before = self.khal_list(home)
        # The series' eight less one, the holiday on each of its four days,
        # the night train on both of its, four more.
        self.assertEqual(len(before), 7 + 4 + 2 + 4, before)
        self.khal(home, "import", "--batch", path)
        self.assertEqual(self.khal_list(home), before)

        original, _ = by_uid(self.original)
        back, count = by_uid(exported)
        self.assertEqual(count, 8)
        self.assertEqual(set(back), set(original))
        for uid, parts in original.items():
            self.assertEqual(set(back[uid]), set(parts), uid)
            for rid, e in parts.items():
                self.assertEqual(fields(back[uid][rid]), fields(e), (uid, rid))

    def sheet_path(self, day):
        return os.path.join(self.data, "app%02d-%02d.%d" % (day.month, day.day, day.year - 1900))

    def edit_line(self, day, old, new):
        """A line of a day's sheet changed as another editor would: `old`
        (its time columns and text) replaced by `new`, of the same width."""
        self.assertEqual(len(old), len(new))
        path = self.sheet_path(day)
        with open(path, "rb") as f:
            sheet = f.read()
        self.assertIn(old.encode("cp437"), sheet)
        with open(path, "wb") as f:
            f.write(sheet.replace(old.encode("cp437"), new.encode("cp437"), 1))

    def test_what_the_calendar_changed_goes_back_the_rest_as_it_came(self):
        self.import_and_export()
        # 16:00 here is 10:00 in New York on the 8th (before the US summer time).
        self.edit_line(D(2027, 3, 8), "Team call", "Team talk")        # an occurrence edited
        self.edit_line(D(2027, 3, 29), "Team call", "         ")       # one cleared
        self.edit_line(D(2027, 3, 3), " 8:45 am", " 9:00 am")          # a time moved
        self.edit_line(D(2027, 3, 3), "Besprechung", "Besprechen!")   # a text changed
        # The holiday's first day retyped: its summary; another day retyped:
        # that day's own notes, the holiday whole all the same.
        month = os.path.join(self.data, "CAL3.127")
        with open(month, "rb") as f:
            notes = f.read()
        # The four days' first note lines, in the file's order.
        parts = notes.split(b"Skiurlaub ")
        self.assertEqual(len(parts), 5)
        with open(month, "wb") as f:
            f.write(parts[0] + b"Skitour   " + parts[1] + b"Skiurlaub " + parts[2] + "H\u00fctte     ".encode("cp437") +
                    parts[3] + b"Skiurlaub " + parts[4])
        # The export reads the records and writes nothing beside them.
        state = os.path.join(self.state, "tulvo")
        before = calendar_data.snapshot(state)
        status, exported, err = self.tulvo("--export", "ics")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(calendar_data.snapshot(state), before)
        original, _ = by_uid(self.original)
        back, count = by_uid(octets_checked(self, exported.encode("utf-8")))
        self.assertEqual(count, 10)

        series, was = fields(back["team-call"][None]), fields(original["team-call"][None])
        self.assertEqual(series["EXDATE"], was["EXDATE"] | {NEW_YORK.localize(DT(2027, 3, 29, 10, 0))})
        series["EXDATE"] = was["EXDATE"]
        self.assertEqual(series, was)
        # The edited occurrence is one of its own, with all the series had.
        rid = NEW_YORK.localize(DT(2027, 3, 8, 10, 0))
        self.assertEqual(set(back["team-call"]), {None, rid, NEW_YORK.localize(DT(2027, 3, 22, 10, 0))})
        edited = fields(back["team-call"][rid])
        self.assertEqual(edited, dict(was, SUMMARY="Team talk", RRULE=None, EXDATE=set(), DTSTART=rid,
                                      DTEND=NEW_YORK.localize(DT(2027, 3, 8, 11, 0))))
        moved = fields(back["team-call"][NEW_YORK.localize(DT(2027, 3, 22, 10, 0))])
        self.assertEqual(moved, fields(original["team-call"][NEW_YORK.localize(DT(2027, 3, 22, 10, 0))]))

        # The appointment moved by a quarter of an hour ends a quarter later.
        dentist, was = fields(back["dentist"][None]), fields(original["dentist"][None])
        self.assertEqual((dentist["DTSTART"], dentist["DTEND"]), (DT(2027, 3, 3, 9, 0), DT(2027, 3, 3, 9, 45)))
        self.assertEqual(dict(dentist, DTSTART=None, DTEND=None), dict(was, DTSTART=None, DTEND=None))
        meeting = fields(back["meeting"][None])
        self.assertEqual(meeting, dict(fields(original["meeting"][None]), SUMMARY="Besprechen!"))
        self.assertEqual(fields(back["ski"][None]),
                         dict(fields(original["ski"][None]), SUMMARY="Skitour \u00d6sterreich"))
        own = [e for e in icalendar.Calendar.from_ical(exported.encode("utf-8")).walk("VEVENT")
               if str(e["UID"]) not in original]
        self.assertEqual([(e.decoded("DTSTART"), str(e["SUMMARY"])) for e in own],
                         [(D(2027, 3, 7), "H\u00fctte \u00d6sterreich")])
        for uid in ("train", "new-york", "review"):
            self.assertEqual(fields(back[uid][None]), fields(original[uid][None]), uid)

    def test_events_the_sync_placed_go_back_from_their_vdir_files(self):
        vdir = os.path.join(self.root, "vdir")
        os.mkdir(vdir)
        original, _ = by_uid(self.original)
        for uid in ("dentist", "new-york"):
            cal = icalendar.Calendar()
            cal.add("prodid", "-//test phone//EN")
            cal.add("version", "2.0")
            cal.add_component(original[uid][None])
            with open(os.path.join(vdir, uid + ".ics"), "wb") as f:
                f.write(cal.to_ical())
        status, out, err = self.tulvo("--sync", vdir)
        self.assertEqual((status, err), (0, ""), out)
        status, exported, err = self.tulvo("--export", "ics")
        self.assertEqual((status, err), (0, ""))
        back, count = by_uid(exported.encode("utf-8"))
        self.assertEqual(count, 2)
        for uid in ("dentist", "new-york"):
            self.assertEqual(fields(back[uid][None]), fields(original[uid][None]), uid)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv.pop())
    unittest.main(verbosity=2)
