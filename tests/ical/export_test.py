"""`tulvo --export ics` of the real binary, read back by an independent
iCalendar parser (the python3-icalendar package) and checked against the
rules of RFC 5545 that a parser forgives: CR LF line ends, lines of at most
75 octets folded between whole UTF-8 characters.  The data directory is the
command line's fixture.  Usage: export_test.py path-to-tulvo"""

import datetime
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import calendar_data  # noqa: E402

try:
    import icalendar
except ImportError:
    sys.exit("FAIL: the iCalendar parser is missing (Debian package python3-icalendar, for /usr/bin/python3)")

BINARY = None
DT = datetime.datetime
D = datetime.date

# What the fixture's files hold, as an independent reader sees it:
# UID -> (start, summary, alarm action or None).  Times are floating: no zone.
APPOINTMENTS = {
    "19900615-line06@tulvo": (DT(1990, 6, 15, 9, 0), "Dentist", "DISPLAY"),
    "19900615-line07@tulvo": (DT(1990, 6, 15, 9, 30), "Call Ann, re: invoice; ok \\ done", None),
    "19900615-line08@tulvo": (DT(1990, 6, 15, 10, 0), calendar_data.LONG_TEXT, "AUDIO"),
    "19900615-line16@tulvo": (DT(1990, 6, 15, 14, 0), "Tea", "DISPLAY"),
    "19900615-line24@tulvo": (DT(1990, 6, 15, 18, 0), "Gym", None),
    "19900616-line04@tulvo": (DT(1990, 6, 16, 8, 0), "Esc \u2190[31m and N L", "DISPLAY"),
    "19900616-line06@tulvo": (DT(1990, 6, 16, 9, 0), "A" * 67, None),
    "19900630-line20@tulvo": (DT(1990, 6, 30, 16, 0), "Close the books", "DISPLAY"),
    "19900701-line04@tulvo": (DT(1990, 7, 1, 8, 0), "Parade", "AUDIO"),
    "19901231-line12@tulvo": (DT(1990, 12, 31, 12, 0), "Lunch", "DISPLAY"),
    "19901231-line24@tulvo": (DT(1990, 12, 31, 18, 0), "Party", "AUDIO"),
    "19910101-line05@tulvo": (DT(1991, 1, 1, 8, 30), "Sleep in", None),
}
# UID -> (day, summary): all-day events.
NOTES = {
    "19900615-notes@tulvo": (D(1990, 6, 15), "Caf\u00e9 with Zo\u00eb"),
    "19900630-notes@tulvo": (D(1990, 6, 30), "Quarter end \u2554\u2550\u2550\u2557 box"),
    "19900701-notes@tulvo": (D(1990, 7, 1), "Canada Day"),
    "19900801-notes@tulvo": (D(1990, 8, 1), "Cut short"),
    "19901231-notes@tulvo": (D(1990, 12, 31), "New Year's Eve"),
    "19910101-notes@tulvo": (D(1991, 1, 1), "\u00d1ame stew 3rd line"),
}


class Export(unittest.TestCase):
    def setUp(self):
        self.data = calendar_data.make_data_dir()

    def tearDown(self):
        calendar_data.remove(self.data)

    def export(self, *args):
        status, out, err = calendar_data.run(BINARY, ["--export", "ics"] + list(args), self.data)
        return status, out, err

    def parse(self, raw):
        """The events by UID, after the raw text passed the octet-level rules."""
        self.assertTrue(raw.endswith(b"\r\n"))
        lines = raw[:-2].split(b"\r\n")
        for line in lines:
            self.assertNotIn(b"\n", line, "a line end other than CR LF")
            self.assertLessEqual(len(line), 75, line)
            line.decode("utf-8")  # each line on its own: no character split by a fold
        cal = icalendar.Calendar.from_ical(raw)
        self.assertEqual(cal.name, "VCALENDAR")
        self.assertEqual(str(cal["VERSION"]), "2.0")
        self.assertIn("PRODID", cal)
        events = {}
        for component in cal.walk():
            self.assertEqual(component.errors, [], component.name)
        for event in cal.walk("VEVENT"):
            for required in ("UID", "DTSTAMP", "DTSTART"):
                self.assertIn(required, event)
            self.assertNotIn(str(event["UID"]), events, "a UID twice")
            events[str(event["UID"])] = event
        return events, lines

    def check_events(self, events, appointments, notes):
        self.assertEqual(set(events), set(appointments) | set(notes))
        for uid, (start, summary, action) in appointments.items():
            with self.subTest(uid=uid):
                e = events[uid]
                self.assertEqual(e.decoded("DTSTART"), start)
                self.assertIsNone(e.decoded("DTSTART").tzinfo, "floating local time")
                self.assertEqual(e.decoded("DURATION"), datetime.timedelta(minutes=30))
                self.assertEqual(str(e["SUMMARY"]), summary)
                alarms = e.walk("VALARM")
                self.assertEqual([str(a["ACTION"]) for a in alarms], [action] if action else [])
                for a in alarms:
                    self.assertEqual(a.decoded("TRIGGER"), datetime.timedelta(0))
                    if action == "DISPLAY":
                        self.assertEqual(str(a["DESCRIPTION"]), summary)
        for uid, (day, summary) in notes.items():
            with self.subTest(uid=uid):
                e = events[uid]
                self.assertIs(type(e.decoded("DTSTART")), datetime.date)
                self.assertEqual(e.decoded("DTSTART"), day)
                self.assertEqual(e.decoded("DTEND"), day + datetime.timedelta(days=1))
                self.assertEqual(str(e["SUMMARY"]), summary)

    def test_everything_stored_in_the_data_directory(self):
        status, raw, err = self.export()
        events, lines = self.parse(raw)
        self.check_events(events, APPOINTMENTS, NOTES)
        # Not exported: special days of a month without a file, the
        # template, CAL06.90, a sheet for 30 February, lines without a time.
        for absent in (b"Unity Day", b"template", b"Not mine", b"No such day", b"No time"):
            self.assertNotIn(absent, raw)
        self.assertEqual(err, (
            "tulvo: cannot read %s/CAL9.90: not a plain file\n"
            "tulvo: app06-16.90, line 6: no time of day; not exported\n"
            "tulvo: app06-16.90, line 8: no time of day; not exported\n"
            "tulvo: cannot read %s/app06-17.90: not a plain file\n") % (self.data, self.data))
        self.assertEqual(status, 1)
        # Floating times: no UTC mark, no zone.
        starts = [line for line in lines if line.startswith(b"DTSTART")]
        self.assertEqual(len(starts), len(APPOINTMENTS) + len(NOTES))
        for line in starts:
            self.assertFalse(line.endswith(b"Z") or b"TZID" in line, line)

    def test_long_text_is_folded_and_unfolds_whole(self):
        _, raw, _ = self.export("--from", "1990-06-15", "--to", "1990-06-15")
        events, lines = self.parse(raw)
        at = lines.index(next(line for line in lines if line.startswith(b"SUMMARY:Board")))
        self.assertTrue(lines[at + 1].startswith(b" "), "the long summary takes more than one line")
        self.assertEqual(str(events["19900615-line08@tulvo"]["SUMMARY"]), calendar_data.LONG_TEXT)

    def test_from_and_to_choose_the_days(self):
        def only(table, first, last):
            return {uid: v for uid, v in table.items()
                    if first <= (v[0].date() if isinstance(v[0], DT) else v[0]) <= last}
        cases = [
            (("--from", "1990-12-31", "--to", "1991-01-01"), D(1990, 12, 31), D(1991, 1, 1)),
            (("--from", "1990-06-30", "--to", "1990-07-01"), D(1990, 6, 30), D(1990, 7, 1)),
            (("--from", "1990-07-01"), D(1990, 7, 1), D(9999, 12, 31)),
            (("--to", "1990-06-15"), D(1900, 1, 1), D(1990, 6, 15)),
            (("--from", "1991-01-02"), D(1991, 1, 2), D(9999, 12, 31)),
        ]
        for args, first, last in cases:
            with self.subTest(args=args):
                status, raw, _ = self.export(*args)
                events, _ = self.parse(raw)
                self.check_events(events, only(APPOINTMENTS, first, last), only(NOTES, first, last))

    def test_uids_stay_from_one_export_to_the_next(self):
        first = self.export()
        self.assertEqual(self.export(), first, "the same files give the same export")
        # The 10:00 line of the 15th gets another time and text: the same event.
        sheet = calendar_data.day_file(D(1990, 6, 15), {
            6: ("y", "Dentist"), 7: (" ", "Call Ann, re: invoice; ok \\ done"),
            16: ("y", "Tea"), 24: ("x", "Gym")})
        moved = calendar_data.sheet_line(8, "y", "Board meeting, moved")
        moved = b"11:15 am" + moved[8:]
        lines = sheet.split(b"\r\n")
        lines[8] = moved.ljust(78)
        calendar_data.write(self.data, "APP06-15.90", b"\r\n".join(lines))
        events, _ = self.parse(self.export()[1])
        self.assertEqual(set(events), set(APPOINTMENTS) | set(NOTES))
        e = events["19900615-line08@tulvo"]
        self.assertEqual(e.decoded("DTSTART"), DT(1990, 6, 15, 11, 15))
        self.assertEqual(str(e["SUMMARY"]), "Board meeting, moved")
        self.assertEqual([str(a["ACTION"]) for a in e.walk("VALARM")], ["DISPLAY"])

    def test_nothing_is_written_into_the_data_directory(self):
        before = calendar_data.snapshot(self.data)
        self.export()
        self.export("--from", "1990-01-01", "--to", "1990-12-31")
        self.assertEqual(calendar_data.snapshot(self.data), before)

    def test_a_directory_that_cannot_be_listed(self):
        missing = os.path.join(self.data, "missing")
        status, out, err = calendar_data.run(BINARY, ["--export", "ics"], missing)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err, "tulvo: cannot list the data directory %s: No such file or directory\n" % missing)

    def test_an_empty_directory_is_an_empty_calendar(self):
        empty = os.path.join(self.data, "empty")
        os.mkdir(empty)
        status, raw, err = calendar_data.run(BINARY, ["--export", "ics"], empty)
        self.assertEqual((status, err), (0, ""))
        events, _ = self.parse(raw)
        self.assertEqual(events, {})


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s path-to-tulvo" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
