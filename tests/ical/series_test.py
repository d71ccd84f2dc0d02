"""Repeating appointments through the real binary: `--export ics` writes a
series of REPEATS.TXT as one event with its rule, read back by independent
parsers (python3-icalendar for the file, python3-dateutil to expand the
rule), and `--import` and `--sync` write the days a series has come to
since it was last written.  The day sheets are built by the test from the
layout of the format.  Usage: series_test.py path-to-tulvo"""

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
    from dateutil import rrule
except ImportError:
    sys.exit("FAIL: python3-icalendar and python3-dateutil are needed, for /usr/bin/python3")

BINARY = None
D = datetime.date
DT = datetime.datetime

# The series of the fixture: UID -> (rule word, first, until or None,
# written, sheet line of its time, flag, text).  One series of weekdays
# was made on a Saturday: its first day is an occurrence all the same, as
# DTSTART always is.
SERIES = {
    "tulvo-00000000000000d1": ("daily", D(1990, 6, 1), D(1990, 6, 5), D(1990, 6, 5), 4, " ", "Walk"),
    "tulvo-00000000000000e2": ("weekdays", D(1990, 6, 7), None, D(1990, 6, 13), 5, " ", "Standup"),
    "tulvo-00000000000000f3": ("weekly", D(1990, 6, 4), None, D(1990, 7, 30), 7, "y", "Team meeting"),
    "tulvo-00000000000000a4": ("2weeks", D(1990, 6, 6), None, D(1990, 7, 4), 10, " ", "Review"),
    "tulvo-00000000000000b5": ("monthly", D(1990, 1, 31), D(1990, 12, 31), D(1990, 12, 31), 12, " ", "Rent"),
    "tulvo-00000000000000c6": ("yearly", D(1988, 2, 29), None, D(1996, 2, 29), 14, "Y", "Leap party"),
    "tulvo-0000000000000057": ("weekdays", D(1990, 6, 2), None, D(1990, 6, 6), 18, " ", "Shift"),
}
RRULES = {
    "daily": {"FREQ": ["DAILY"]},
    "weekdays": {"FREQ": ["WEEKLY"], "BYDAY": ["MO", "TU", "WE", "TH", "FR"]},
    "weekly": {"FREQ": ["WEEKLY"]},
    "2weeks": {"FREQ": ["WEEKLY"], "INTERVAL": [2]},
    "monthly": {"FREQ": ["MONTHLY"]},
    "yearly": {"FREQ": ["YEARLY"]},
}
# The days each series' line is on, as a person counts them: the monthly
# one on the 31st only in the months that have one, the yearly one on 29
# February only in leap years.
KEPT = {
    "tulvo-00000000000000d1": [D(1990, 6, d) for d in range(1, 6)],
    "tulvo-00000000000000e2": [D(1990, 6, d) for d in (7, 8, 11, 12, 13)],
    "tulvo-00000000000000f3": [D(1990, 6, 4), D(1990, 6, 11), D(1990, 7, 2), D(1990, 7, 16), D(1990, 7, 23),
                               D(1990, 7, 30)],
    "tulvo-00000000000000a4": [D(1990, 6, 6), D(1990, 6, 20), D(1990, 7, 4)],
    "tulvo-00000000000000b5": [D(1990, m, 31) for m in (1, 3, 5, 7, 8, 10, 12)],
    "tulvo-00000000000000c6": [D(1988, 2, 29), D(1992, 2, 29), D(1996, 2, 29)],
    "tulvo-0000000000000057": [D(1990, 6, 2), D(1990, 6, 4), D(1990, 6, 5), D(1990, 6, 6)],
}
WEEKLY = "tulvo-00000000000000f3"
EDITED = D(1990, 6, 18)   # the weekly one's line holds other text and another flag
CLEARED = D(1990, 6, 25)  # its line emptied by hand
MISSED = D(1990, 7, 9)    # no room for it: the sheet is full
OTHER = (D(1990, 6, 11), 8, "Other")  # an appointment of no series, on a day of several


def series_file():
    lines = [b"; Repeating appointments, one a line:", b"; UID FIRST RULE UNTIL TIME FLAG WRITTEN MISSED TEXT"]
    for uid, (rule, first, until, written, line, flag, text) in SERIES.items():
        hour, minute = divmod(8 * 60 + (line - 4) * 30, 60)
        lines.append(("%s %s %s %s %02d:%02d %s %s %s %s" % (
            uid, first, rule, until or "-", hour, minute, flag.strip() or "-", written,
            MISSED if uid == WEEKLY else "-", text)).encode("cp437"))
    return b"".join(line + b"\n" for line in lines)


def sheet_name(day):
    return "app%02d-%02d.%02d" % (day.month, day.day, day.year % 100)


def make_fixture():
    d = tempfile.mkdtemp(prefix="tulvo-series.", dir="/tmp")
    sheets = {}
    for uid, days in KEPT.items():
        _, _, _, _, line, flag, text = SERIES[uid]
        for day in days:
            sheets.setdefault(day, {})[line] = (flag, text)
    sheets.setdefault(EDITED, {})[7] = ("Y", "Team meeting in room 4")
    sheets.setdefault(CLEARED, {})
    sheets[MISSED] = {line: (" ", "Busy %d" % line) for line in range(4, 25)}
    sheets[OTHER[0]][OTHER[1]] = (" ", OTHER[2])
    for day, lines in sheets.items():
        calendar_data.write(d, sheet_name(day), calendar_data.day_file(day, lines))
    calendar_data.write(d, "MODEL.APT", calendar_data.day_file(D(1990, 1, 1), {}))
    calendar_data.write(d, "REPEATS.TXT", series_file())
    return d


def sheet_lines(directory, day):
    """The sheet's appointment lines (4-24) as text, or None without a file."""
    path = os.path.join(directory, sheet_name(day))
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return [line.decode("cp437") for line in f.read().rstrip(b"\x1a").split(b"\r\n")[4:25]]


def dates_of(event, name):
    """The times an EXDATE or RDATE names, one property or several."""
    found = event.get(name, [])
    return {x.dt for prop in (found if isinstance(found, list) else [found]) for x in prop.dts}


class Export(unittest.TestCase):
    def setUp(self):
        self.data = make_fixture()
        self.state = tempfile.mkdtemp(prefix="tulvo-state.", dir="/tmp")

    def tearDown(self):
        calendar_data.remove(self.data)
        calendar_data.remove(self.state)

    def export(self, *args):
        status, out, err = calendar_data.run(BINARY, ["--export", "ics"] + list(args), self.data,
                                             state_home=self.state)
        self.assertEqual((status, err), (0, ""))
        cal = icalendar.Calendar.from_ical(out)
        masters, overrides, single = {}, {}, []
        for event in cal.walk("VEVENT"):
            uid = str(event["UID"])
            if "RECURRENCE-ID" in event:
                overrides.setdefault(uid, []).append(event)
            elif "RRULE" in event:
                self.assertNotIn(uid, masters, "a series twice")
                masters[uid] = event
            else:
                single.append(event)
        return masters, overrides, single

    def test_each_series_is_one_event_whose_rule_gives_the_days_of_its_sheets(self):
        masters, overrides, single = self.export()
        self.assertEqual(set(masters), set(SERIES))
        for uid, (rule_word, first, until, written, line, flag, text) in SERIES.items():
            with self.subTest(series=text):
                e = masters[uid]
                start = e.decoded("DTSTART")
                hour, minute = divmod(8 * 60 + (line - 4) * 30, 60)
                self.assertEqual(start, DT(first.year, first.month, first.day, hour, minute))
                self.assertIsNone(start.tzinfo, "floating local time")
                self.assertEqual(str(e["SUMMARY"]), text)
                rule = dict(e["RRULE"])
                until_value = rule.pop("UNTIL", None)
                self.assertEqual(rule, RRULES[rule_word])
                if until:
                    self.assertEqual(until_value, [DT(until.year, until.month, until.day, hour, minute)])
                else:
                    self.assertIsNone(until_value)
                excluded = dates_of(e, "EXDATE")
                # The rule expanded to the day written up to, with RDATE and
                # DTSTART (RFC 5545: always the first occurrence), less EXDATE: the
                # days whose sheets hold the series or an edit of it.
                expanded = rrule.rrulestr(e["RRULE"].to_ical().decode(), dtstart=start)
                days = set(expanded.between(start, DT(written.year, written.month, written.day, 23, 59), inc=True))
                days = sorted(t.date() for t in days | dates_of(e, "RDATE") | {start} if t not in excluded)
                edited = [EDITED] if uid == WEEKLY else []
                self.assertEqual(days, sorted(KEPT[uid] + edited))
                self.assertEqual([a["ACTION"] for a in e.walk("VALARM")],
                                 {" ": [], "y": ["DISPLAY"], "Y": ["AUDIO", "DISPLAY"]}[flag])

    def test_an_edit_is_an_override_a_cleared_and_a_missed_day_exdates(self):
        masters, overrides, single = self.export()
        weekly = masters[WEEKLY]
        self.assertEqual(sorted(dates_of(weekly, "EXDATE")), [DT(1990, 6, 25, 9, 30), DT(1990, 7, 9, 9, 30)])
        self.assertEqual(set(overrides), {WEEKLY})
        (o,) = overrides[WEEKLY]
        self.assertEqual(o.decoded("RECURRENCE-ID"), DT(1990, 6, 18, 9, 30))
        self.assertEqual(o.decoded("DTSTART"), DT(1990, 6, 18, 9, 30))
        self.assertEqual(str(o["SUMMARY"]), "Team meeting in room 4")
        self.assertEqual([a["ACTION"] for a in o.walk("VALARM")], ["AUDIO", "DISPLAY"])
        # No occurrence is an event of its own; the full sheet's lines and
        # the appointment of no series are.
        summaries = sorted(str(e["SUMMARY"]) for e in single)
        self.assertEqual(summaries, sorted(["Busy %d" % n for n in range(4, 25)] + [OTHER[2]]))

    def test_a_range_takes_the_series_that_fall_in_it_whole(self):
        # 20-21 June: only the fortnightly one falls on a day of it.
        masters, overrides, single = self.export("--from", "1990-06-20", "--to", "1990-06-21")
        self.assertEqual(list(masters), ["tulvo-00000000000000a4"])
        self.assertEqual(masters["tulvo-00000000000000a4"].decoded("DTSTART"), DT(1990, 6, 6, 11, 0))
        self.assertEqual((overrides, single), ({}, []))
        # 18 June: the weekly one's edited day.
        masters, overrides, single = self.export("--from", "1990-06-18", "--to", "1990-06-18")
        self.assertEqual(set(masters), {WEEKLY})
        self.assertEqual(set(overrides), {WEEKLY})
        self.assertEqual(single, [])

    def test_khal_lists_the_days_of_the_sheets(self):
        """The export imported into a khal calendar of its own: khal, which
        expands the rules itself, lists each series on the days its sheets
        hold it, an edited day with its text."""
        status, raw, err = calendar_data.run(BINARY, ["--export", "ics"], self.data, state_home=self.state)
        self.assertEqual((status, err), (0, ""))
        home = os.path.join(self.state, "khal")
        khal_run, env = calendar_data.khal_of_its_own(home, os.path.join(home, "calendar"))
        exported = os.path.join(home, "export.ics")
        with open(exported, "wb") as f:
            f.write(raw)
        subprocess.run(khal_run + ["import", "--batch", "-a", "home", exported], env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=120)
        for uid, (rule_word, first, until, written, line, flag, text) in SERIES.items():
            with self.subTest(series=text):
                listed = subprocess.run(
                    khal_run + ["list", "--format", "{start-date}|{title}", "--day-format", "",
                                first.isoformat(), (written + datetime.timedelta(days=1)).isoformat()],
                    env=env, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=120,
                    text=True).stdout.splitlines()
                days = sorted(D.fromisoformat(day) for day, title in (l.split("|", 1) for l in listed if "|" in l)
                              if title.startswith(text) and D.fromisoformat(day) <= written)
                edited = [EDITED] if uid == WEEKLY else []
                self.assertEqual(days, sorted(KEPT[uid] + edited))
        self.assertIn("1990-06-18|Team meeting in room 4", subprocess.run(
            khal_run + ["list", "--format", "{start-date}|{title}", "--day-format", "", "1990-06-18", "1990-06-19"],
            env=env, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=120,
            text=True).stdout.splitlines())

class TopUp(unittest.TestCase):
    """A weekly series written up to 1 January 1990, its file untouched
    since; the clock says 15 June 1990."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tulvo-topup.", dir="/tmp")
        self.data = os.path.join(self.root, "d")
        self.state = os.path.join(self.root, "s")
        self.vdir = os.path.join(self.root, "v")
        for d in (self.data, self.state, self.vdir):
            os.mkdir(d)
        calendar_data.write(self.data, "MODEL.APT", calendar_data.day_file(D(1990, 1, 1), {}))
        calendar_data.write(self.data, "app01-01.90", calendar_data.day_file(D(1990, 1, 1), {7: ("y", "Gym")}))
        calendar_data.write(self.data, "REPEATS.TXT",
                            b"tulvo-0000000000000777 1990-01-01 weekly - 09:30 y 1990-01-01 - Gym\n")
        self.empty = os.path.join(self.root, "empty.ics")
        with open(self.empty, "wb") as f:
            f.write(b"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nEND:VCALENDAR\r\n")

    def tearDown(self):
        calendar_data.remove(self.root)

    def run_tulvo(self, *args):
        return calendar_data.run(BINARY, list(args), self.data, state_home=self.state)

    def check_written_up_to_a_year_ahead(self):
        mondays = [D(1990, 1, 1) + datetime.timedelta(weeks=n) for n in range(80)]
        horizon = D(1991, 6, 15)
        for day in mondays:
            lines = sheet_lines(self.data, day)
            if day <= horizon:
                self.assertIsNotNone(lines, day)
                self.assertEqual([l for l in lines if "Gym" in l], [" 9:30 am\u2502y\u2502Gym".ljust(78)], day)
            else:
                self.assertIsNone(lines, day)
        self.assertIsNone(sheet_lines(self.data, D(1990, 1, 2)), "a day of no occurrence")
        with open(os.path.join(self.data, "REPEATS.TXT"), "rb") as f:
            self.assertIn(b" 1991-06-15 ", f.read())

    def test_an_import_tops_up(self):
        status, out, err = self.run_tulvo("--import", self.empty)
        self.assertEqual((status, err), (0, ""))
        self.check_written_up_to_a_year_ahead()

    def test_a_dry_run_import_writes_nothing(self):
        before = calendar_data.snapshot(self.data)
        status, out, err = self.run_tulvo("--import", self.empty, "--dry-run")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(calendar_data.snapshot(self.data), before)

    def test_a_sync_tops_up(self):
        status, out, err = self.run_tulvo("--sync", self.vdir)
        self.assertEqual((status, err), (0, ""))
        self.check_written_up_to_a_year_ahead()

    def test_a_full_sheet_is_named_once(self):
        full = D(1990, 1, 8)
        calendar_data.write(self.data, sheet_name(full),
                            calendar_data.day_file(full, {n: (" ", "Busy") for n in range(4, 25)}))
        status, out, err = self.run_tulvo("--import", self.empty)
        self.assertEqual((status, err), (1, 'tulvo: 1990-01-08: no room for the repeating appointment "Gym"\n'))
        self.assertEqual([l for l in sheet_lines(self.data, full) if "Gym" in l], [])
        self.assertIsNotNone(sheet_lines(self.data, D(1990, 1, 15)), "the days after it are written")
        status, out, err = self.run_tulvo("--sync", self.vdir)
        self.assertEqual((status, err), (0, ""), "a day without room is not tried again")

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: series_test.py path-to-tulvo")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
