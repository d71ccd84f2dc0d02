"""`tulvo --export ics` of the real binary, read back by an independent
iCalendar parser (the python3-icalendar package) and checked against the
rules of RFC 5545 that a parser forgives: CR LF line ends, lines of at most
75 octets folded between whole UTF-8 characters.  The data directory is the
command line's fixture.  Usage: export_test.py path-to-tulvo"""

import datetime
import os
import sys
import tempfile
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

# What the fixture's files hold, as an independent reader sees it: UID
# (before the data directory's identifier) -> (start, summary, alarm
# actions).  Times are floating: no zone.
APPOINTMENTS = {
    "19900615-line06": (DT(1990, 6, 15, 9, 0), "Dentist", ["DISPLAY"]),
    "19900615-line07": (DT(1990, 6, 15, 9, 30), "Call Ann, re: invoice; ok \\ done", []),
    "19900615-line08": (DT(1990, 6, 15, 10, 0), calendar_data.LONG_TEXT, ["AUDIO", "DISPLAY"]),
    "19900615-line16": (DT(1990, 6, 15, 14, 0), "Tea", ["DISPLAY"]),
    "19900615-line24": (DT(1990, 6, 15, 18, 0), "Gym", []),
    "19900616-line04": (DT(1990, 6, 16, 8, 0), "Esc \u2190[31m and N L", ["DISPLAY"]),
    "19900616-line06": (DT(1990, 6, 16, 9, 0), "A" * 67, []),
    "19900630-line20": (DT(1990, 6, 30, 16, 0), "Close the books", ["DISPLAY"]),
    "19900701-line04": (DT(1990, 7, 1, 8, 0), "Parade", ["AUDIO", "DISPLAY"]),
    # Times as written: "3:00 Pm", "17:30  m", "1:00 PM", "8:00 P".
    "19900702-line04": (DT(1990, 7, 2, 15, 0), "Pm meeting", ["AUDIO", "DISPLAY"]),
    "19900702-line05": (DT(1990, 7, 2, 17, 30), "Gym at half past five", ["DISPLAY"]),
    "19900702-line07": (DT(1990, 7, 2, 13, 0), "Lunch", []),
    "19900702-line08": (DT(1990, 7, 2, 20, 0), "Dinner", []),
    "19900702-line09": (DT(1990, 7, 2, 10, 30), "Late morning", []),
    "19901231-line12": (DT(1990, 12, 31, 12, 0), "Lunch", ["DISPLAY"]),
    "19901231-line24": (DT(1990, 12, 31, 18, 0), "Party", ["AUDIO", "DISPLAY"]),
    "19910101-line05": (DT(1991, 1, 1, 8, 30), "Sleep in", []),
}
# UID -> (day, summary): all-day events.
NOTES = {
    "19900615-notes": (D(1990, 6, 15), "Caf\u00e9 with Zo\u00eb"),
    "19900630-notes": (D(1990, 6, 30), "Quarter end \u2554\u2550\u2550\u2557 box"),
    "19900701-notes": (D(1990, 7, 1), "Canada Day"),
    "19900801-notes": (D(1990, 8, 1), "Cut short"),
    "19901231-notes": (D(1990, 12, 31), "New Year's Eve"),
    "19910101-notes": (D(1991, 1, 1), "\u00d1ame stew 3rd line"),
}


def kept_ids(state_home):
    """The identifiers the state directory keeps: real path -> identifier."""
    path = os.path.join(state_home, "tulvo", "export-ids")
    with open(path, encoding="utf-8") as f:
        return {line[17:].rstrip("\n"): line[:16] for line in f}


class Export(unittest.TestCase):
    def setUp(self):
        self.data = calendar_data.make_data_dir()
        self.state = tempfile.mkdtemp(prefix="tulvo-state.", dir="/tmp")

    def tearDown(self):
        calendar_data.remove(self.data)
        calendar_data.remove(self.state)

    def export(self, *args, data=None):
        return calendar_data.run(BINARY, ["--export", "ics"] + list(args), data or self.data, state_home=self.state)

    def with_id(self, table, data=None):
        """The table with the UIDs the data directory's identifier makes."""
        ident = kept_ids(self.state)[os.path.realpath(data or self.data)]
        return {"%s-%s@tulvo" % (uid, ident): value for uid, value in table.items()}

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
        appointments, notes = self.with_id(appointments), self.with_id(notes)
        self.assertEqual(set(events), set(appointments) | set(notes))
        for uid, (start, summary, actions) in appointments.items():
            with self.subTest(uid=uid):
                e = events[uid]
                self.assertEqual(e.decoded("DTSTART"), start)
                self.assertIsNone(e.decoded("DTSTART").tzinfo, "floating local time")
                self.assertEqual(e.decoded("DURATION"), datetime.timedelta(minutes=30))
                self.assertEqual(str(e["SUMMARY"]), summary)
                alarms = e.walk("VALARM")
                self.assertEqual([str(a["ACTION"]) for a in alarms], actions)
                for a in alarms:
                    self.assertEqual(a.decoded("TRIGGER"), datetime.timedelta(0))
                    if str(a["ACTION"]) == "DISPLAY":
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
        for absent in (b"Unity Day", b"template", b"Not mine", b"No such day", b"No time", b"Which half"):
            self.assertNotIn(absent, raw)
        self.assertEqual(err, (
            "tulvo: cannot read %s/CAL9.90: not a plain file\n"
            "tulvo: app06-16.90 line 6: no time of day; not exported\n"
            "tulvo: app06-16.90 line 8: no time of day; not exported\n"
            "tulvo: cannot read %s/app06-17.90: not a plain file\n"
            "tulvo: APP07-02.90 line 7: no time of day; not exported\n") % (self.data, self.data))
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
        self.assertEqual(str(events[next(iter(self.with_id({"19900615-line08": 0})))]["SUMMARY"]),
                         calendar_data.LONG_TEXT)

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
        self.assertEqual(set(events), set(self.with_id(APPOINTMENTS)) | set(self.with_id(NOTES)))
        e = events[next(iter(self.with_id({"19900615-line08": 0})))]
        self.assertEqual(e.decoded("DTSTART"), DT(1990, 6, 15, 11, 15))
        self.assertEqual(str(e["SUMMARY"]), "Board meeting, moved")
        self.assertEqual([str(a["ACTION"]) for a in e.walk("VALARM")], ["DISPLAY"])

    def test_nothing_is_written_into_the_data_directory(self):
        before = calendar_data.snapshot(self.data)
        self.export()
        self.export("--from", "1990-01-01", "--to", "1990-12-31")
        self.assertEqual(calendar_data.snapshot(self.data), before)

    def test_uids_differ_between_data_directories(self):
        # Two users with the same appointments: importing both exports into
        # one calendar keeps both.
        other = calendar_data.make_data_dir()
        try:
            first, _ = self.parse(self.export()[1])
            second, _ = self.parse(self.export(data=other)[1])
            self.assertEqual(set(first) & set(second), set())
            self.check_events(first, APPOINTMENTS, NOTES)
            events, _ = self.parse(self.export(data=other)[1])
            self.assertEqual(set(events), set(second), "a directory's UIDs stay from one export to the next")
            ids = kept_ids(self.state)
            self.assertEqual(set(ids), {os.path.realpath(self.data), os.path.realpath(other)})
            for ident in ids.values():
                self.assertRegex(ident, "^[0-9a-f]{16}$")
            # The same directory through a symbolic link is the same directory.
            link = other + ".link"
            os.symlink(other, link)
            try:
                events, _ = self.parse(self.export(data=link)[1])
                self.assertEqual(set(events), set(second))
            finally:
                os.unlink(link)
        finally:
            calendar_data.remove(other)

    def test_file_times_no_date_time_can_hold_stamp_the_export_time(self):
        # 1969, and the year 10000 where the file system can keep it; the
        # export's own time is 1990-06-15 09:10 (the fixed clock).
        times = {"app06-30.90": -86400, "CAL7.90": 253402300800 + 86400}
        for name, when in times.items():
            os.utime(os.path.join(self.data, name), (when, when))
        status, raw, _ = self.export("--from", "1990-06-30", "--to", "1990-07-01")
        events, _ = self.parse(raw)
        stamps = {uid.split("-")[0] + "-" + uid.split("-")[1]: str(e["DTSTAMP"].to_ical().decode())
                  for uid, e in events.items()}
        self.assertEqual(stamps["19900630-line20"], "19900615T091000Z")
        if os.stat(os.path.join(self.data, "CAL7.90")).st_mtime == times["CAL7.90"]:
            self.assertEqual(stamps["19900701-notes"], "19900615T091000Z")

    def test_a_directory_that_is_not_there(self):
        missing = os.path.join(self.data, "missing")
        status, out, err = calendar_data.run(BINARY, ["--export", "ics"], missing)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err, "tulvo: no data directory %s\n" % missing)

    def test_an_empty_directory_is_an_empty_calendar(self):
        empty = os.path.join(self.data, "empty")
        os.mkdir(empty)
        status, raw, err = calendar_data.run(BINARY, ["--export", "ics"], empty)
        self.assertEqual((status, err), (0, "tulvo: no calendar files in %s; TULVO names the data directory\n" % empty))
        events, _ = self.parse(raw)
        self.assertEqual(events, {})


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s path-to-tulvo" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
