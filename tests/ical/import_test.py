"""`tulvo --import` of the real binary, on calendars written by an
independent generator (the python3-icalendar package): the files it makes
are compared byte for byte with day sheets and month files built here from
the layout of the formats; the agenda and the export read the events back.
Usage: import_test.py path-to-tulvo"""

import datetime
import os
import random
import shutil
import sqlite3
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
NOW = "2027-02-15 12:00:00"   # recurring events are taken from a year before to a year after
BAR = calendar_data.BAR
LONG = ("A very long summary from a phone: " + "the quick brown fox jumps over the lazy dog " * 5)[:200]
assert len(LONG) == 200
# What a line of 67 columns keeps of it: the words that fit whole.
LONG_KEPT = LONG[:68].rsplit(" ", 1)[0]
LONG_CUT = LONG[len(LONG_KEPT):].strip()
with open(os.path.join(SOURCE, "data", "MODEL.APT"), "rb") as f:
    MODEL = f.read()


def eastern_zone():
    """A zone of the US rules under a name no system knows, so that only the
    file's own VTIMEZONE can give its times."""
    tz = icalendar.Timezone()
    tz.add("tzid", "Custom/Eastern")
    for kind, start, month, day, before, after, name in (
            (icalendar.TimezoneStandard, DT(2007, 11, 4, 2), 11, "1SU", -4, -5, "EST"),
            (icalendar.TimezoneDaylight, DT(2007, 3, 11, 2), 3, "2SU", -5, -4, "EDT")):
        part = kind()
        part.add("dtstart", start)
        part.add("rrule", {"freq": "yearly", "bymonth": month, "byday": day})
        part.add("tzoffsetfrom", datetime.timedelta(hours=before))
        part.add("tzoffsetto", datetime.timedelta(hours=after))
        part.add("tzname", name)
        tz.add_component(part)
    return tz


def event(uid, summary, start, end=None, alarm=None, **properties):
    e = icalendar.Event()
    e.add("uid", uid)
    e.add("dtstamp", DT(2027, 1, 1, tzinfo=datetime.timezone.utc))
    if isinstance(start, tuple):
        e.add("dtstart", start[0], parameters={"TZID": start[1]})
    else:
        e.add("dtstart", start)
    if end is not None:
        e.add("dtend", end)
    e.add("summary", summary)
    for name, value in properties.items():
        if isinstance(value, tuple):
            e.add(name, value[0], parameters={"TZID": value[1]})
        else:
            e.add(name, value)
    if alarm:
        a = icalendar.Alarm()
        a.add("action", alarm)
        a.add("trigger", datetime.timedelta(minutes=-10))
        if alarm == "DISPLAY":
            a.add("description", summary)
        e.add_component(a)
    return e


def calendar(*components):
    cal = icalendar.Calendar()
    cal.add("prodid", "-//test generator//EN")
    cal.add("version", "2.0")
    for c in components:
        cal.add_component(c)
    return cal.to_ical()


# pytz's UTC, for which the generator writes the plain "Z" form (python3-pytz
# comes with python3-icalendar).
UTC = pytz.utc


def fixture_events(dentist=DT(2027, 3, 2, 8, 30, tzinfo=UTC), lunch="Lunch with M\u00fcller & caf\u00e9 \u2014 \u20ac5",
                   holiday=D(2027, 3, 3)):
    todo = icalendar.Todo()
    todo.add("uid", "todo-1")
    todo.add("summary", "Buy milk")
    return [
        eastern_zone(),
        event("dentist", "Dentist", dentist, alarm="DISPLAY"),                   # UTC
        event("lunch", lunch, DT(2027, 3, 2, 12, 0)),                            # floating
        event("run", "Early run", DT(2027, 3, 2, 7, 45)),                        # no line of its time
        event("long", LONG, DT(2027, 3, 2, 14, 0)),
        event("late", "Late call", DT(2027, 3, 9, 23, 30, tzinfo=UTC)),          # the next day here
        event("holiday", "Holiday", holiday),
        event("conf", "Conference in Lisbon", D(2027, 3, 4), D(2027, 3, 7)),     # three days
        # Weekly at 10:00 in New York, across both zones' changes to summer time.
        event("meeting", "Team call", (DT(2027, 3, 1, 10, 0), "Custom/Eastern"), alarm="AUDIO",
              rrule={"freq": "weekly", "count": 6}, exdate=(DT(2027, 3, 22, 10, 0), "Custom/Eastern")),
        event("party", "Cancelled party", DT(2027, 3, 2, 18, 0), status="CANCELLED"),
        todo,
    ]


def header(date):
    return ("%s %2d-%2d-%2d" % (date.strftime("%A").upper(), date.month, date.day, date.year - 1900)).encode()


def sheet(date, lines):
    """The day sheet the template makes for the day, with lines (4-24) set:
    line -> (time columns, flag, text)."""
    rows = MODEL.rstrip(b"\x1a").split(b"\r\n")[:25]
    rows[0] = header(date)
    for line, (time, flag, text) in lines.items():
        rows[line] = time.encode() + BAR + flag.encode() + BAR + text.encode("cp437")
    return b"".join(r.ljust(78)[:78] + b"\r\n" for r in rows) + b"\x1a"


def day_name(date):
    return "app%02d-%02d.%d" % (date.month, date.day, date.year - 1900)


LUNCH_437 = "Lunch with M\u00fcller & caf\u00e9 - E5"
EXPECTED_FILES = {
    day_name(D(2027, 3, 2)): sheet(D(2027, 3, 2), {
        4: (" 7:45 am", " ", "Early run"),
        7: (" 9:30 am", "y", "Dentist"),
        12: ("12:00 pm", " ", LUNCH_437),
        16: (" 2:00 pm", " ", LONG_KEPT),
    }),
    day_name(D(2027, 3, 10)): sheet(D(2027, 3, 10), {4: ("12:30 am", " ", "Late call")}),
    # 10:00 in New York: 16:00 here, 15:00 in the two weeks when New York
    # is on summer time and Berlin not yet; 22 March is excluded.
    day_name(D(2027, 3, 1)): sheet(D(2027, 3, 1), {20: (" 4:00 pm", "Y", "Team call")}),
    day_name(D(2027, 3, 8)): sheet(D(2027, 3, 8), {20: (" 4:00 pm", "Y", "Team call")}),
    day_name(D(2027, 3, 15)): sheet(D(2027, 3, 15), {18: (" 3:00 pm", "Y", "Team call")}),
    day_name(D(2027, 3, 29)): sheet(D(2027, 3, 29), {20: (" 4:00 pm", "Y", "Team call")}),
    day_name(D(2027, 4, 5)): sheet(D(2027, 4, 5), {20: (" 4:00 pm", "Y", "Team call")}),
    "CAL3.127": calendar_data.month_file(2027, 3, {
        3: ["Holiday", "", ""],
        # A full line runs on into the next: the space opens the next line.
        4: ["Conference", " in Lisbon", ""],
        5: ["Conference", " in Lisbon", ""],
        6: ["Conference", " in Lisbon", ""],
    }),
}

EXPECTED_OUTPUT = (
    "imported 2027-03-02 9:30 am y Dentist\n"
    "imported 2027-03-02 12:00 pm   " + LUNCH_437 + "\n"
    "imported 2027-03-02 7:45 am   Early run\n"
    "imported 2027-03-02 2:00 pm   " + LONG_KEPT + "\n"
    "cut 2027-03-02 2:00 pm: " + LONG.strip() + ": kept '" + LONG_KEPT + "', cut '" + LONG_CUT + "'\n"
    "imported 2027-03-10 12:30 am   Late call\n"
    "imported 2027-03-03 notes: Holiday\n"
    "imported 2027-03-04 notes: Conference in Lisbon\n"
    "imported 2027-03-05 notes: Conference in Lisbon\n"
    "imported 2027-03-06 notes: Conference in Lisbon\n"
    "imported 2027-03-01 4:00 pm Y Team call\n"
    "imported 2027-03-08 4:00 pm Y Team call\n"
    "imported 2027-03-15 3:00 pm Y Team call\n"
    "imported 2027-03-29 4:00 pm Y Team call\n"
    "imported 2027-04-05 4:00 pm Y Team call\n"
    "skipped cancelled event: Cancelled party\n"
    "skipped to-do: Buy milk\n"
    "imported 14, updated 0, unchanged 0, cut 1, skipped 2 (no room 0, outside the window 0, not events 2)\n")


def plain_events(count, first=D(2027, 5, 1)):
    """`count` timed events in floating time, ten a day from 8:00 on,
    half-hourly, "Event 0" first; written here line by line, for thousands
    of events the generator takes long to write."""
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//test//EN"]
    for i in range(count):
        start = DT.combine(first + datetime.timedelta(days=i // 10), datetime.time(8 + i % 10 // 2, 30 * (i % 2)))
        lines += ["BEGIN:VEVENT", "UID:plain-%d@test" % i, "DTSTAMP:20270101T000000Z",
                  "DTSTART:" + start.strftime("%Y%m%dT%H%M%S"), "SUMMARY:Event %d" % i, "END:VEVENT"]
    return ("\r\n".join(lines + ["END:VCALENDAR"]) + "\r\n").encode()


def appointment_texts(directory):
    """The text of every appointment line of the day sheets, sorted."""
    texts = []
    for name in os.listdir(directory):
        if name.startswith("app"):
            with open(os.path.join(directory, name), "rb") as f:
                texts += [t for t in (line[11:].decode("cp437").strip() for line in f.read().split(b"\r\n")[4:25]) if t]
    return sorted(texts)


def contents(directory):
    """The calendar's files by name (the directory's identity file, which
    every import writes beside them, is not one)."""
    out = {}
    for name in sorted(n for n in os.listdir(directory) if n != "TULVO.ID"):
        with open(os.path.join(directory, name), "rb") as f:
            out[name] = f.read()
    return out


def exported_events(raw):
    """(start, summary, alarm action) of every event of an export."""
    found = set()
    for e in icalendar.Calendar.from_ical(raw).walk("VEVENT"):
        alarms = [str(a["ACTION"]) for a in e.walk("VALARM")]
        found.add((e.decoded("DTSTART"), str(e["SUMMARY"]), alarms[0] if alarms else None))
    return found


class Import(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tvi.", dir="/tmp")
        self.state = os.path.join(self.root, "state")
        self.data = self.new_dir("d")

    def tearDown(self):
        for path in (os.path.join(self.root, "full"), self.state):
            subprocess.run(["umount", "-q", path], stderr=subprocess.DEVNULL)
        calendar_data.remove(self.root)

    def mount_small(self, path, size):
        """A tmpfs of `size` at path, or the test skipped where mounting is
        not permitted."""
        os.makedirs(path, exist_ok=True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", path],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("mounting a small tmpfs needs root")

    def new_dir(self, name):
        d = os.path.join(self.root, name)
        os.mkdir(d)
        calendar_data.write(d, "MODEL.APT", MODEL)
        return d

    def tulvo(self, *args, data=None, stdin=None, at=NOW, **kw):
        status, out, err = calendar_data.run(BINARY, list(args), data or self.data, at=at, tz=TZ,
                                             env_extra={"XDG_STATE_HOME": self.state}, stdin_bytes=stdin, **kw)
        return status, out.decode("utf-8"), err

    def ics(self, raw, name="in.ics"):
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(raw)
        return path

    def import_file(self, raw, *args, data=None, **kw):
        return self.tulvo("--import", self.ics(raw), *args, data=data, **kw)

    def test_files_byte_for_byte_then_agenda_and_export_read_them_back(self):
        status, out, err = self.import_file(calendar(*fixture_events()))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, EXPECTED_OUTPUT)
        files = contents(self.data)
        del files["MODEL.APT"]
        self.assertEqual(sorted(files), sorted(EXPECTED_FILES))
        for name, expected in EXPECTED_FILES.items():
            self.assertEqual(files[name], expected, name)

        self.assertEqual(self.tulvo("--agenda", "2027-03-02", "--days", "3"), (0, (
            "TUESDAY 2027-03-02\n"
            "   7:45 am   Early run\n"
            "   9:30 am y Dentist\n"
            "  12:00 pm   " + LUNCH_437 + "\n"
            "   2:00 pm   " + LONG_KEPT + "\n"
            "WEDNESDAY 2027-03-03\n"
            "  Holiday\n"
            "THURSDAY 2027-03-04\n"
            "  Conference in Lisbon\n"), ""))

        status, exported, err = calendar_data.run(BINARY, ["--export", "ics"], self.data, at=NOW, tz=TZ)
        self.assertEqual((status, err), (0, ""))
        events = exported_events(exported)
        self.assertEqual(events, {
            (DT(2027, 3, 2, 7, 45), "Early run", None),
            (DT(2027, 3, 2, 9, 30), "Dentist", "DISPLAY"),
            (DT(2027, 3, 2, 12, 0), LUNCH_437, None),
            (DT(2027, 3, 2, 14, 0), LONG_KEPT, None),
            (DT(2027, 3, 10, 0, 30), "Late call", None),
            (D(2027, 3, 3), "Holiday", None),
            (D(2027, 3, 4), "Conference in Lisbon", None),
            (D(2027, 3, 5), "Conference in Lisbon", None),
            (D(2027, 3, 6), "Conference in Lisbon", None),
            (DT(2027, 3, 1, 16, 0), "Team call", "AUDIO"),
            (DT(2027, 3, 8, 16, 0), "Team call", "AUDIO"),
            (DT(2027, 3, 15, 15, 0), "Team call", "AUDIO"),
            (DT(2027, 3, 29, 16, 0), "Team call", "AUDIO"),
            (DT(2027, 4, 5, 16, 0), "Team call", "AUDIO"),
        })
        # Round trip: the export imported from standard input into an empty
        # directory exports the same events.
        other = self.new_dir("other")
        status, out, err = self.tulvo("--import", "-", data=other, stdin=exported)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith("imported 14, updated 0, unchanged 0, cut 0, skipped 0 "
                                     "(no room 0, outside the window 0, not events 0)\n"), out)
        status, again, err = calendar_data.run(BINARY, ["--export", "ics"], other, at=NOW, tz=TZ)
        self.assertEqual(exported_events(again), events)

    def test_reimport_changes_nothing_a_moved_event_moves_an_edited_line_stays(self):
        self.assertEqual(self.import_file(calendar(*fixture_events()))[0], 0)
        before = contents(self.data)
        status, out, err = self.import_file(calendar(*fixture_events()))
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith("imported 0, updated 0, unchanged 14, cut 0, skipped 2 "
                                     "(no room 0, outside the window 0, not events 2)\n"), out)
        self.assertEqual(contents(self.data), before)
        status, out, err = self.import_file(calendar(*fixture_events()), "--dry-run")
        self.assertTrue(out.endswith("imported 0, updated 0, unchanged 14, cut 0, skipped 2 "
                                     "(no room 0, outside the window 0, not events 2)\ndry run: nothing written\n"), out)

        # The user edits the lunch line in the calendar; the next version of
        # the file moves the dentist and renames the lunch.
        path = os.path.join(self.data, day_name(D(2027, 3, 2)))
        edited = before[day_name(D(2027, 3, 2))].replace(LUNCH_437.encode("cp437"), b"Lunch moved to Friday".ljust(len(LUNCH_437)))
        with open(path, "wb") as f:
            f.write(edited)
        # The holiday, all day before, now has a time of day.
        status, out, err = self.import_file(calendar(*fixture_events(dentist=DT(2027, 3, 11, 8, 30, tzinfo=UTC),
                                                                     lunch="Lunch with Anna",
                                                                     holiday=DT(2027, 3, 3, 10, 0))))
        self.assertEqual((status, err), (0, ""))
        self.assertIn("updated 2027-03-11 9:30 am y Dentist\n", out)
        self.assertIn("updated 2027-03-03 10:00 am   Holiday\n", out)
        self.assertIn("kept 2027-03-02 line 13: edited in the calendar since it was imported; left as it is "
                      "(12:00 pm   Lunch moved to Friday)\n", out)
        self.assertTrue(out.endswith("imported 0, updated 2, unchanged 12, cut 0, skipped 2 "
                                     "(no room 0, outside the window 0, not events 2)\n"), out)
        with open(path, "rb") as f:
            now = f.read()
        # The dentist's line is the template's again, the user's line is as edited.
        self.assertEqual(now, edited.replace(b" 9:30 am" + BAR + b"y" + BAR + b"Dentist",
                                             b" 9:30 am" + BAR + b" " + BAR + b"       "))
        with open(os.path.join(self.data, day_name(D(2027, 3, 11))), "rb") as f:
            self.assertEqual(f.read(), sheet(D(2027, 3, 11), {7: (" 9:30 am", "y", "Dentist")}))
        with open(os.path.join(self.data, day_name(D(2027, 3, 3))), "rb") as f:
            self.assertEqual(f.read(), sheet(D(2027, 3, 3), {8: ("10:00 am", " ", "Holiday")}))
        with open(os.path.join(self.data, "CAL3.127"), "rb") as f:
            self.assertEqual(f.read(), calendar_data.month_file(2027, 3, {
                day: ["Conference", " in Lisbon", ""] for day in (4, 5, 6)}))

    def test_a_sheet_stays_in_time_order_and_next_and_the_notifier_agree(self):
        # The holiday's cell has one free note line of three.
        calendar_data.write(self.data, "CAL3.127", calendar_data.month_file(2027, 3, {16: ["Ferien", "", "Packen"]}))
        status, out, err = self.import_file(calendar(
            event("late", "Nachtzug", DT(2027, 3, 2, 23, 30), alarm="DISPLAY"),
            event("tea", "Tea", DT(2027, 3, 2, 14, 30), alarm="DISPLAY"),
            event("early", "Early call", DT(2027, 3, 2, 8, 45)),
            event("ski", "Skiurlaub \u00d6sterreich", D(2027, 3, 16))))
        self.assertEqual((status, err), (0, ""))
        self.assertIn("cut 2027-03-16 notes: Skiurlaub \u00d6sterreich: kept 'Skiurlaub', cut '\u00d6sterreich'\n", out)
        self.assertTrue(out.endswith("imported 4, updated 0, unchanged 0, cut 1, skipped 0 "
                                     "(no room 0, outside the window 0, not events 0)\n"), out)
        # The sheet's own time columns, read here: every line that holds a
        # time, from the top, in time order, the three events among them.
        with open(os.path.join(self.data, day_name(D(2027, 3, 2))), "rb") as f:
            rows = f.read().rstrip(b"\x1a").split(b"\r\n")[4:25]
        times = []
        for row in rows:
            text = row.decode("cp437")
            hour, minute, half = int(text[0:2]), int(text[3:5]), text[6]
            times.append(((hour % 12) + (12 if half == "p" else 0)) * 60 + minute)
            if text[11:].strip():
                self.assertIn((text[0:8], text[9], text[11:].strip()),
                              [(" 8:45 am", " ", "Early call"), (" 2:30 pm", "y", "Tea"), ("11:30 pm", "y", "Nachtzug")])
        self.assertEqual(times, sorted(times))
        self.assertEqual(sum(1 for row in rows if row[11:].strip()), 3)
        # 14:00 on the wall clock (libfaketime reads the time given in the zone): --next and the notifier both give 14:30 first.
        alarm = os.path.join(os.path.dirname(BINARY), "tulvo-alarm")
        for at, expected in (("2027-03-02 14:00:00", "2:30 pm y Tea\n"), ("2027-03-02 14:31:00", "11:30 pm y Nachtzug\n")):
            with self.subTest(at=at):
                self.assertEqual(self.tulvo("--next", at=at), (0, expected, ""))
        status, listed, err = calendar_data.run(alarm, ["--status"], self.data, at="2027-03-02 14:00:00", tz=TZ,
                                                env_extra={"XDG_STATE_HOME": self.state})
        self.assertEqual((status, err), (0, ""))
        rung = [line.split()[1][:5] for line in listed.decode().splitlines() if line.startswith("alarm ")]
        self.assertEqual(rung, ["14:30", "23:30"], listed)

    def test_a_full_day_is_said_and_skipped(self):
        full = sheet(D(2027, 3, 2), {line: (calendar_data.slot_time(line), " ", "Busy %d" % line)
                                     for line in range(4, 25)})
        calendar_data.write(self.data, day_name(D(2027, 3, 2)), full)
        status, out, err = self.import_file(calendar(*fixture_events()))
        self.assertEqual((status, err), (1, ""))
        self.assertIn("skipped 2027-03-02 9:30 am y Dentist: the day is full\n", out)
        self.assertTrue(out.endswith("imported 10, updated 0, unchanged 0, cut 0, skipped 6 "
                                     "(no room 4, outside the window 0, not events 2)\n"), out)
        self.assertEqual(contents(self.data)[day_name(D(2027, 3, 2))], full)
        self.assertEqual(contents(self.data)["CAL3.127"], EXPECTED_FILES["CAL3.127"])

    def test_a_zone_nobody_defined_is_local_time_and_named(self):
        raw = (b"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:zoned\r\n"
               b"DTSTAMP:20270101T000000Z\r\nDTSTART;TZID=CEST:20270302T143000\r\nSUMMARY:Zoned\r\n"
               b"END:VEVENT\r\nEND:VCALENDAR\r\n")
        path = self.ics(raw)
        status, out, err = self.tulvo("--import", path)
        self.assertEqual(status, 0, err)
        self.assertIn("imported 2027-03-02 2:30 pm   Zoned\n", out)
        self.assertEqual(err,
                         "tulvo: %s, line 7: TZID CEST is not defined in the file nor a known zone; "
                         "read as local time\n" % path)

    def test_the_window_bounds_what_is_imported(self):
        status, out, err = self.import_file(calendar(*fixture_events()), "--from", "2027-03-05", "--to", "2027-03-15")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("skipped event outside the window: Dentist\n", out)
        self.assertTrue(out.endswith("imported 5, updated 0, unchanged 0, cut 0, skipped 7 "
                                     "(no room 0, outside the window 5, not events 2)\n"), out)
        self.assertEqual(sorted(contents(self.data)), sorted(
            ["CAL3.127", "MODEL.APT", day_name(D(2027, 3, 8)), day_name(D(2027, 3, 10)), day_name(D(2027, 3, 15))]))

    def test_dry_run_writes_nothing(self):
        before = calendar_data.snapshot(self.data)
        status, out, err = self.import_file(calendar(*fixture_events()), "--dry-run")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, EXPECTED_OUTPUT + "dry run: nothing written\n")
        self.assertEqual(calendar_data.snapshot(self.data), before)
        self.assertFalse(os.path.exists(self.state))
        # Beside records it reads, no file made, none touched.
        self.assertEqual(self.import_file(calendar(*fixture_events()[:3]))[0], 0)
        state = os.path.join(self.state, "tulvo")
        before = calendar_data.snapshot(state)
        status, out, err = self.import_file(calendar(*fixture_events()), "--dry-run")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("imported 12, updated 0, unchanged 2", out)
        self.assertEqual(calendar_data.snapshot(state), before)

    def test_input_that_is_no_calendar_exits_2_and_writes_nothing(self):
        good = calendar(*fixture_events())
        lines = good.split(b"\r\n")
        bad_value = good.replace(b"20270302T083000Z", b"2027030X")
        bad_line = [i for i, line in enumerate(lines) if b"20270302T083000Z" in line][0] + 1
        bad_parameter = good.replace(b"SUMMARY:Early run", b"SUMMARY;=x:Early run")
        parameter_line = lines.index(b"SUMMARY:Early run") + 1
        cut = b"\r\n".join(lines[:40]) + b"\r\n"
        open_component = [i for i in range(40) if lines[i].startswith(b"BEGIN:")][-1] + 1
        rng = random.Random(7)
        noise = bytes(rng.randrange(1, 256) for _ in range(10 * 1024 * 1024)).replace(b"\n", b" ")
        cases = [
            (b"", "the file is empty: no calendar in it"),
            (b"Dear all,\r\nthe meeting is at ten.\r\n", "line 1: not an iCalendar file: it does not start with BEGIN:VCALENDAR"),
            (cut, "line 40: the file ends inside BEGIN:%s of line %d: it is cut short" % (
                lines[open_component - 1][6:].decode(), open_component)),
            (bad_value, "line %d: DTSTART: not a date, nor a date and time of day: 2027030X" % bad_line),
            # libical's own message.
            (bad_parameter, "line %d: Can't parse parameter name: =x" % parameter_line),
            (noise, "line 1: not an iCalendar file: it does not start with BEGIN:VCALENDAR"),
        ]
        before = calendar_data.snapshot(self.data)
        for raw, message in cases:
            with self.subTest(message=message):
                path = self.ics(raw)
                self.assertEqual(self.tulvo("--import", path),
                                 (2, "", "tulvo: %s, %s; nothing imported\n" % (path, message)))
                self.assertEqual(calendar_data.snapshot(self.data), before)
        self.assertFalse(os.path.exists(self.state))
        self.assertEqual(self.tulvo("--import", os.path.join(self.root, "none.ics")),
                         (2, "", "tulvo: %s: No such file or directory\n" % os.path.join(self.root, "none.ics")))

    def test_a_calendar_of_10_mb_imports(self):
        events = [event("big-%d" % i, "Event %d" % i, DT(2027, 5, 1, 8, 0) + datetime.timedelta(days=i // 10, minutes=30 * (i % 10)),
                        description="x" * 3000) for i in range(3400)]
        raw = calendar(*events)
        self.assertGreater(len(raw), 10 * 1024 * 1024)
        status, out, err = self.import_file(raw)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith("imported 3400, updated 0, unchanged 0, cut 0, skipped 0 "
                                     "(no room 0, outside the window 0, not events 0)\n"), out[-200:])
        self.assertEqual(len(os.listdir(self.data)), 2 + 340)  # MODEL.APT, TULVO.ID and the sheets

    def test_a_full_disk_leaves_every_file_as_it_was(self):
        full = os.path.join(self.root, "full")
        self.mount_small(full, "16k")
        calendar_data.write(full, "MODEL.APT", MODEL)
        before = contents(full)
        status, out, err = self.import_file(calendar(*fixture_events()), data=full)
        self.assertEqual(status, 1)
        self.assertRegex(err, r"^tulvo: .*: cannot be written: No space left on device; nothing imported\n$")
        self.assertEqual(contents(full), before)
        # Nothing was recorded either: a later import with room does it all.
        subprocess.run(["umount", full], check=True)
        calendar_data.write(full, "MODEL.APT", MODEL)
        status, out, err = self.import_file(calendar(*fixture_events()), data=full)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith("imported 14, updated 0, unchanged 0, cut 1, skipped 2 "
                                     "(no room 0, outside the window 0, not events 2)\n"), out)

    def test_a_full_state_directory_names_its_cause_and_the_next_import_doubles_nothing(self):
        """The records' directory a small tmpfs, filled so that the import
        runs out of room at each of its steps in turn (making the database,
        writing what it will write, its commits, the copy of its log): each
        run that fails says so with the system's reason and status 1, and
        once there is room again the next import leaves every event once."""
        self.mount_small(self.state, "8m")
        count = 2000
        raw = plain_events(count)
        expected = sorted("Event %d" % i for i in range(count))
        failures = 0
        for free in (0, 8 << 10, 32 << 10, 96 << 10, 192 << 10, 384 << 10, 768 << 10, 1536 << 10, 4 << 20):
            with self.subTest(free=free):
                data = self.new_dir("d%d" % free)
                for name in os.listdir(self.state):
                    shutil.rmtree(os.path.join(self.state, name))
                filler = os.path.join(self.state, "filler")
                try:
                    with open(filler, "wb") as f:
                        f.write(b"\0" * ((8 << 20) - free))
                except OSError:
                    pass  # full before the end: all the better
                status, out, err = self.import_file(raw, data=data)
                if status != 0:
                    failures += 1
                    self.assertEqual(status, 1, err)
                    self.assertIn(": No space left on device", err)
                    self.assertNotIn("rollback", err)
                else:
                    self.assertEqual(err, "")
                os.remove(filler)
                status, out, err = self.import_file(raw, data=data)
                self.assertEqual((status, err), (0, ""), out[-500:])
                self.assertEqual(appointment_texts(data), expected)
                # And one more finds everything in place.
                status, out, err = self.import_file(raw, data=data)
                self.assertTrue(out.endswith("imported 0, updated 0, unchanged %d, cut 0, skipped 0 "
                                             "(no room 0, outside the window 0, not events 0)\n" % count), out[-300:])
        self.assertGreaterEqual(failures, 3, "too few of the runs met a full directory")

    def test_a_full_temporary_directory_stops_the_import_before_it_writes(self):
        """What the import knows of each event while it runs lies in a
        temporary file once it outgrows a few megabytes: with TMPDIR on a
        full tmpfs the import stops with the reason and status 1, having
        written no file and no records and said nothing of what it placed;
        with room again, every event is imported once."""
        tmp = os.path.join(self.root, "full")
        self.mount_small(tmp, "16m")
        filler = os.path.join(tmp, "filler")
        try:
            with open(filler, "wb") as f:
                f.write(b"\0" * (16 << 20))
        except OSError:
            pass  # full before the end, as it should be
        count = 15000
        source = self.ics(plain_events(count))

        def import_with_tmpdir():
            status, out, err = calendar_data.run(BINARY, ["--import", source], self.data, at=NOW, tz=TZ,
                                                 env_extra={"XDG_STATE_HOME": self.state, "TMPDIR": tmp})
            return status, out.decode("utf-8"), err

        status, out, err = import_with_tmpdir()
        self.assertEqual(status, 1, err)
        self.assertIn("the import's working records cannot be written: database or disk is full; nothing imported",
                      err)
        self.assertNotIn("imported", out)
        self.assertEqual(sorted(contents(self.data)), ["MODEL.APT"])
        self.assertFalse(os.path.exists(self.state) and any(os.scandir(self.state)), "records were made")
        os.remove(filler)
        status, out, err = import_with_tmpdir()
        self.assertEqual((status, err), (0, ""), out[-300:])
        self.assertEqual(appointment_texts(self.data), sorted("Event %d" % i for i in range(count)))

    def test_records_without_their_log_or_with_a_damaged_log_double_nothing(self):
        """The records of a later import only in the database's log (a
        reader held the database, so the log could not be copied in), then
        the database without its log, as a backup of the file alone brings
        it back, or the log damaged: the next import finds the events that
        stand in the calendar and links them, and the calendar is as one
        import makes it."""
        first = calendar(*fixture_events()[:3])
        full = calendar(*fixture_events())
        for case in ("the database without its log", "a damaged log"):
            with self.subTest(case=case):
                for name in ("d", "state"):
                    calendar_data.remove(os.path.join(self.root, name))
                self.data = self.new_dir("d")
                self.assertEqual(self.import_file(first)[0], 0)
                (name,) = [n for n in os.listdir(os.path.join(self.state, "tulvo")) if n.endswith(".sqlite")]
                db = os.path.join(self.state, "tulvo", name)
                reader = subprocess.Popen([sys.executable, "-c",
                                           "import sqlite3, sys, time\n"
                                           "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                           "db.execute('BEGIN')\n"
                                           "db.execute('SELECT count(*) FROM imported').fetchall()\n"
                                           "print('reading', flush=True)\n"
                                           "time.sleep(60)\n", db], stdout=subprocess.PIPE)
                self.assertEqual(reader.stdout.readline(), b"reading\n")
                status, out, err = self.import_file(full)
                reader.kill()
                reader.wait()
                reader.stdout.close()
                self.assertEqual((status, err), (0, ""))
                self.assertGreater(os.path.getsize(db + "-wal"), 0, "the records are not in the log alone")
                if case == "a damaged log":
                    with open(db + "-wal", "r+b") as f:
                        f.seek(32 + 24 + 200)
                        f.write(bytes(random.Random(3).randrange(256) for _ in range(4096)))
                else:
                    os.remove(db + "-wal")
                    os.remove(db + "-shm")
                status, out, err = self.import_file(full)
                self.assertEqual((status, err), (0, ""))
                self.assertIn("imported 0, updated 0, unchanged 14, cut 0, skipped 2", out)
                self.assertIn("linked 2027-03-03 notes: Holiday: already in the calendar\n", out)
                self.assertRegex(out, r"the import records .* lack the last \d+ of their commits")
                files = contents(self.data)
                del files["MODEL.APT"]
                self.assertEqual(files, EXPECTED_FILES)

    def test_records_are_kept_in_sqlite_one_database_per_data_directory(self):
        self.assertEqual(self.import_file(calendar(*fixture_events()))[0], 0)
        self.assertEqual(self.import_file(calendar(*fixture_events()), data=self.new_dir("second"))[0], 0)
        # Each database with its write-ahead log beside it.
        dbs = sorted(n for n in os.listdir(os.path.join(self.state, "tulvo")) if n.endswith(".sqlite"))
        self.assertEqual(len(dbs), 2, dbs)
        paths = set()
        for name in dbs:
            db = sqlite3.connect(os.path.join(self.state, "tulvo", name))
            self.assertEqual(db.execute("PRAGMA journal_mode").fetchone()[0], "wal")
            paths.add(db.execute("SELECT path FROM directory").fetchone()[0])
            self.assertEqual(db.execute("SELECT count(*) FROM imported").fetchone()[0], 14)
            db.close()
        self.assertEqual(paths, {os.path.realpath(self.data), os.path.realpath(os.path.join(self.root, "second"))})

    def test_records_of_a_later_schema_are_refused_and_left_as_they_are(self):
        self.assertEqual(self.import_file(calendar(*fixture_events()))[0], 0)
        (name,) = [n for n in os.listdir(os.path.join(self.state, "tulvo")) if n.endswith(".sqlite")]
        path = os.path.join(self.state, "tulvo", name)
        db = sqlite3.connect(path)
        version = db.execute("PRAGMA user_version").fetchone()[0]
        self.assertGreaterEqual(version, 1)
        db.execute("PRAGMA user_version = %d" % (version + 1))
        db.close()
        before = contents(self.data)
        vdir = self.new_dir("vdir")
        os.unlink(os.path.join(vdir, "MODEL.APT"))
        refused = "%s: made by a newer tulvo (schema %d); this one reads up to %d" % (path, version + 1, version)
        for args, message in (
                (["--import", self.ics(calendar(*fixture_events(holiday=D(2027, 3, 5))))],
                 "tulvo: the import records %s; nothing imported\n" % refused),
                (["--import", self.ics(calendar(*fixture_events())), "--dry-run"],
                 "tulvo: the import records %s; nothing imported\n" % refused),
                (["--sync", vdir],
                 "tulvo: the sync status %s\n" % refused)):
            status, out, err = self.tulvo(*args)
            self.assertEqual((status, err), (1, message), args)
        self.assertEqual(contents(self.data), before)
        self.assertEqual(os.listdir(vdir), [])
        db = sqlite3.connect(path)
        self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], version + 1)
        self.assertEqual(db.execute("SELECT count(*) FROM imported").fetchone()[0], 14)
        db.close()

    def test_a_calendar_that_khal_wrote_imports_with_every_event_in_place(self):
        """khal, a calendar of its own, keeps each event as an .ics file in its
        directory; those files, one after the other on standard input, are
        imported, and the export holds every event of them at its local time."""
        home = os.path.join(self.root, "khal")
        store = os.path.join(home, "calendar")
        khal_run, env = calendar_data.khal_of_its_own(home, store, TZ)
        for args in (["2027-03-02", "09:00", "10:00", "Dentist", "--alarms", "15m"],
                     ["2027-03-02", "10:00", "11:00", "America/New_York", "Call to New York"],
                     ["2027-03-03", "Holiday"],
                     ["2027-03-04", "2027-03-06", "Conference"],
                     ["-r", "weekly", "-u", "2027-03-30", "2027-03-01", "16:00", "17:00", "Team call"],
                     ["2027-03-05", "12:30", "13:30", "Caf\u00e9 \u00fcber \u20ac"]):
            subprocess.run(khal_run + ["new"] + args, env=env, check=True, stdout=subprocess.DEVNULL)
        files = sorted(os.listdir(store))
        self.assertEqual(len(files), 6)
        raw = b""
        expected = set()
        for name in files:
            with open(os.path.join(store, name), "rb") as f:
                data = f.read()
            raw += data
            for e in icalendar.Calendar.from_ical(data).walk("VEVENT"):
                expected |= expected_occurrences(e)
        status, out, err = self.tulvo("--import", "-", stdin=raw)
        self.assertEqual((status, err), (0, ""), out)
        status, exported, err = calendar_data.run(BINARY, ["--export", "ics"], self.data, at=NOW, tz=TZ)
        self.assertEqual(exported_events(exported), expected)


def expected_occurrences(e):
    """What the calendar should hold of an event, reckoned here with the
    generator's own time zone and recurrence code: timed occurrences at the
    local time of TZ, all-day ones on each of their days."""
    import dateutil.rrule
    import zoneinfo
    start = e.decoded("DTSTART")
    summary = str(e["SUMMARY"]).replace("\u20ac", "E")
    alarms = [str(a["ACTION"]) for a in e.walk("VALARM")]
    alarm = ("AUDIO" if "AUDIO" in alarms else "DISPLAY") if alarms else None
    if isinstance(start, DT) and start.tzinfo is not None and start.utcoffset() != datetime.timedelta(0):
        # The rule steps in wall-clock time of the event's zone: a zone that
        # knows its own offsets for each day (zoneinfo), not one fixed offset.
        start = start.replace(tzinfo=zoneinfo.ZoneInfo(getattr(start.tzinfo, "zone", None) or str(start.tzinfo)))
    starts = [start]
    if "RRULE" in e:
        starts = list(dateutil.rrule.rrulestr(e["RRULE"].to_ical().decode(), dtstart=start))
    found = set()
    for s in starts:
        if isinstance(s, DT):
            local = s.astimezone(zoneinfo.ZoneInfo(TZ)).replace(tzinfo=None)
            found.add((local, summary, alarm))
        else:
            days = (e.decoded("DTEND") - start).days if "DTEND" in e else 1
            for i in range(days):
                found.add((s + datetime.timedelta(days=i), summary, None))
    return found


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: import_test.py path-to-tulvo")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
