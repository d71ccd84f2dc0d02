"""tulvo --sync DIR without a server: the real binary on a data directory
and a vdir, as vdirsyncer leaves one (one .ics file an event, made here by
an independent generator, python3-icalendar), with its status in a state
directory of its own; the clock fixed (libfaketime), TZ=UTC.
Usage: sync_test.py path-to-tulvo"""

import datetime
import glob
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import icalendar

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import calendar_data  # noqa: E402

BINARY = None
D = datetime.date
JUNE_15 = D(1990, 6, 15)


def event_file(uid, summary, start, alarm=None, all_day=False):
    """One event in one calendar, as a phone puts it on a server."""
    cal = icalendar.Calendar()
    cal.add("prodid", "-//phone//EN")
    cal.add("version", "2.0")
    ev = icalendar.Event()
    ev.add("uid", uid)
    ev.add("dtstamp", datetime.datetime(1990, 6, 1, 8, 0, tzinfo=datetime.timezone.utc))
    ev.add("dtstart", start)
    if all_day:
        ev.add("dtend", start + datetime.timedelta(days=1))
    else:
        ev.add("duration", datetime.timedelta(minutes=30))
    ev.add("summary", summary)
    if alarm:
        a = icalendar.Alarm()
        a.add("action", alarm)
        a.add("trigger", datetime.timedelta(minutes=-5))
        if alarm == "DISPLAY":
            a.add("description", summary)
        ev.add_component(a)
    cal.add_component(ev)
    return cal.to_ical()


def read_event(path):
    """(uid, summary, start, alarm action or None) of the one event in a file."""
    with open(path, "rb") as f:
        cal = icalendar.Calendar.from_ical(f.read())
    events = [c for c in cal.walk("VEVENT")]
    assert len(events) == 1, path
    ev = events[0]
    alarms = [a for a in ev.walk("VALARM")]
    return (str(ev["uid"]), str(ev["summary"]), ev.decoded("dtstart"),
            str(alarms[0]["action"]) if alarms else None)


# The identifier the tests give their data directory (World).
DATA_ID = "0123456789abcdef"

class World:
    """A data directory (with a template and no special days), a vdir, a
    state directory; all short paths under /tmp, removed at the end."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tsy", dir="/tmp")
        self.data = os.path.join(self.root, "d")
        self.vdir = os.path.join(self.root, "v")
        self.state = os.path.join(self.root, "s")
        for d in (self.data, self.vdir, self.state):
            os.mkdir(d)
        # The data directory's identifier, which every UID the calendar
        # makes carries, fixed here so that the tests can name the UIDs.
        os.mkdir(os.path.join(self.state, "tulvo"))
        with open(os.path.join(self.state, "tulvo", "export-ids"), "w", encoding="utf-8") as f:
            f.write("%s %s\n" % (DATA_ID, os.path.realpath(self.data)))
        calendar_data.write(self.data, "MODEL.APT", calendar_data.day_file(D(1990, 1, 1), {}))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self):
        return {"XDG_STATE_HOME": self.state}

    def sync(self):
        status, out, err = calendar_data.run(BINARY, ["--sync", self.vdir], self.data, env_extra=self.env())
        return status, out.decode("utf-8"), err

    def command(self, args):
        return [BINARY] + args

    # The calendar's side, as the calendar writes it.
    def day_name(self, date):
        return "app%02d-%02d.%02d" % (date.month, date.day, date.year - 1900)

    def write_day(self, date, appointments):
        calendar_data.write(self.data, self.day_name(date), calendar_data.day_file(date, appointments))

    def day_lines(self, date):
        with open(os.path.join(self.data, self.day_name(date)), "rb") as f:
            return f.read().split(b"\r\n")

    def set_line(self, date, line, flag, text):
        lines = self.day_lines(date)
        lines[line] = calendar_data.sheet_line(line, flag, text).ljust(78)
        with open(os.path.join(self.data, self.day_name(date)), "wb") as f:
            f.write(b"\r\n".join(lines))

    def appointments(self, date):
        """{line: (time, flag, text)} of the lines with text."""
        out = {}
        for i, raw in enumerate(self.day_lines(date)[4:25], start=4):
            text = raw[11:].decode("cp437").strip()
            if text:
                out[i] = (raw[:8].decode("cp437"), raw[9:10].decode("cp437"), text)
        return out

    def vdir_events(self):
        return {name: read_event(os.path.join(self.vdir, name)) for name in sorted(os.listdir(self.vdir))
                if name.endswith(".ics") and name != "bad.ics"}

    def put(self, name, data):
        calendar_data.write(self.vdir, name, data)

    def snapshot(self):
        return calendar_data.snapshot(self.data), calendar_data.snapshot(self.vdir)


def summary_line(to_vdir, to_calendar, deleted, conflicts):
    return "sync: %d to the vdir, %d to the calendar, %d deleted, %d conflicts" % (
        to_vdir, to_calendar, deleted, conflicts)


class Sync(unittest.TestCase):
    def setUp(self):
        self.w = World()

    def tearDown(self):
        self.w.remove()

    def sync_says(self, lines, summary, status=0):
        """One sync: its lines (in any order) and its summary, last."""
        got_status, out, err = self.w.sync()
        self.assertEqual((got_status, err), (status, ""), out)
        got = out.splitlines()
        self.assertEqual(got[-1], summary, out)
        self.assertEqual(sorted(got[:-1]), sorted(lines), out)

    def sync_writes_nothing(self):
        before = self.w.snapshot()
        time.sleep(0.01)
        status, out, err = self.w.sync()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines()[-1], summary_line(0, 0, 0, 0), out)
        self.assertEqual(self.w.snapshot(), before, "a sync with nothing changed wrote")

    def test_each_kind_of_change_ends_as_it_should(self):
        w = self.w
        w.write_day(JUNE_15, {6: ("y", "Dentist"), 16: ("Y", "Tea")})
        calendar_data.write(w.data, "CAL6.90", calendar_data.month_file(1990, 6, {15: ["Lunch with", " Ann", ""]}))
        w.put("call.ics", event_file("call-1@phone", "Call Bob", datetime.datetime(1990, 6, 20, 10, 30),
                                     alarm="DISPLAY"))
        w.put("holiday.ics", event_file("holiday@phone", "Holiday", D(1990, 6, 21), all_day=True))
        w.put("bad.ics", b"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:nonsense\r\n")
        with open(os.path.join(w.vdir, "bad.ics"), "rb") as f:
            bad = f.read()
        status, out, err = w.sync()
        self.assertEqual((status, err), (0, ""), out)
        left_alone = [l for l in out.splitlines() if l.startswith("left alone: bad.ics: ")]
        self.assertEqual(len(left_alone), 1, out)
        self.assertEqual(sorted(out.splitlines()[:-1]), sorted(left_alone + [
            "to the vdir: 1990-06-15 9:00 am y Dentist",
            "to the vdir: 1990-06-15 2:00 pm Y Tea",
            "to the vdir: 1990-06-15 notes: Lunch with Ann",
            "to the calendar: 1990-06-20 10:30 am y Call Bob",
            "to the calendar: 1990-06-21 notes: Holiday"]))
        self.assertEqual(out.splitlines()[-1], summary_line(3, 2, 0, 0))
        # The export's UIDs and mapping, read back by another parser.
        self.assertEqual(w.vdir_events(), {
            "19900615-line06-0123456789abcdef@tulvo.ics": ("19900615-line06-0123456789abcdef@tulvo", "Dentist", datetime.datetime(1990, 6, 15, 9, 0),
                                          "DISPLAY"),
            "19900615-line16-0123456789abcdef@tulvo.ics": ("19900615-line16-0123456789abcdef@tulvo", "Tea", datetime.datetime(1990, 6, 15, 14, 0),
                                          "AUDIO"),
            "19900615-notes-0123456789abcdef@tulvo.ics": ("19900615-notes-0123456789abcdef@tulvo", "Lunch with Ann", D(1990, 6, 15), None),
            "call.ics": ("call-1@phone", "Call Bob", datetime.datetime(1990, 6, 20, 10, 30), "DISPLAY"),
            "holiday.ics": ("holiday@phone", "Holiday", D(1990, 6, 21), None),
        })
        # Placed as the import places it: the line of its time.
        self.assertEqual(w.appointments(D(1990, 6, 20)), {9: ("10:30 am", "y", "Call Bob")})
        status, out, _ = calendar_data.run(BINARY, ["--agenda", "1990-06-21"], w.data)
        self.assertEqual(out.decode(), "THURSDAY 1990-06-21\n  Holiday\n")
        self.sync_writes_nothing()

        # One change of each kind on each side.
        w.put("call.ics", event_file("call-1@phone", "Call Bob re: car", datetime.datetime(1990, 6, 20, 11, 0),
                                     alarm="AUDIO"))
        w.set_line(JUNE_15, 16, "Y", "Tea with Zo\u00eb")
        os.remove(os.path.join(w.vdir, "19900615-line06-0123456789abcdef@tulvo.ics"))
        calendar_data.write(w.data, "CAL6.90", calendar_data.month_file(1990, 6, {15: ["Lunch with", " Ann", ""]}))
        self.sync_says(left_alone + [
            "to the calendar: 1990-06-20 11:00 am Y Call Bob re: car",
            "to the vdir: 1990-06-15 2:00 pm Y Tea with Zo\u00eb",
            "deleted in the calendar: 1990-06-15 9:00 am y Dentist",
            "deleted in the vdir: 1990-06-21 notes: Holiday"], summary_line(1, 1, 2, 0))
        # A moved appointment leaves its old line as the template has it.
        self.assertEqual(w.appointments(D(1990, 6, 20)), {10: ("11:00 am", "Y", "Call Bob re: car")})
        self.assertEqual(w.day_lines(D(1990, 6, 20))[9], calendar_data.sheet_line(9, " ", "").ljust(78))
        self.assertEqual(w.appointments(JUNE_15), {16: (" 2:00 pm", "Y", "Tea with Zo\u00eb")})
        self.assertEqual(w.vdir_events()["19900615-line16-0123456789abcdef@tulvo.ics"][1], "Tea with Zo\u00eb")
        self.assertNotIn("holiday.ics", os.listdir(w.vdir))
        self.sync_writes_nothing()

        # Changed on both sides; deleted on one, changed on the other.
        w.set_line(JUNE_15, 16, "Y", "Tea at 3")
        w.put("19900615-line16-0123456789abcdef@tulvo.ics", event_file("19900615-line16-0123456789abcdef@tulvo", "Tea at 4",
                                                      datetime.datetime(1990, 6, 15, 14, 0), alarm="AUDIO"))
        w.set_line(D(1990, 6, 20), 10, " ", "")
        w.put("call.ics", event_file("call-1@phone", "Call Bob now", datetime.datetime(1990, 6, 20, 11, 0)))
        os.remove(os.path.join(w.vdir, "19900615-notes-0123456789abcdef@tulvo.ics"))
        calendar_data.write(w.data, "CAL6.90",
                            calendar_data.month_file(1990, 6, {15: ["Lunch with", " Ann and B", "o"]}))
        self.sync_says(left_alone + [
            "conflict: 1990-06-15 2:00 pm Y Tea at 3: changed on both sides; the calendar's kept, the vdir's "
            "1990-06-15 2:00 pm Y Tea at 4 added beside it",
            "kept: 1990-06-20 11:00 am   Call Bob now: deleted in the calendar, changed in the vdir",
            "to the calendar: 1990-06-20 11:00 am   Call Bob now",
            "kept: 1990-06-15 notes: Lunch with Ann and Bo: deleted in the vdir, changed in the calendar",
            "to the vdir: 1990-06-15 notes: Lunch with Ann and Bo"], summary_line(1, 1, 0, 1))
        # Nothing lost: the calendar's version in place, the vdir's beside it
        # (right after it, in time order), both in both.
        self.assertEqual(w.appointments(JUNE_15), {16: (" 2:00 pm", "Y", "Tea at 3"), 17: (" 2:00 pm", "Y", "Tea at 4")})
        summaries = sorted(e[1] for e in w.vdir_events().values())
        self.assertEqual(summaries, ["Call Bob now", "Lunch with Ann and Bo", "Tea at 3", "Tea at 4"])
        with open(os.path.join(w.vdir, "bad.ics"), "rb") as f:
            self.assertEqual(f.read(), bad, "the unreadable file was touched")
        self.sync_writes_nothing()

    def test_a_file_that_cannot_be_written_fails_the_sync_and_changes_nothing(self):
        """A directory where the day sheet of a new event belongs: the sync
        cannot save the calendar, says so with status 1 and changes neither
        side nor the status; once the directory is gone the next sync does
        it all."""
        w = self.w
        w.put("call.ics", event_file("call@phone", "Call Bob", datetime.datetime(1990, 6, 20, 10, 30)))
        w.write_day(JUNE_15, {6: ("y", "Dentist")})
        os.mkdir(os.path.join(w.data, "app06-20.90"))
        before = w.snapshot()
        status, out, err = w.sync()
        self.assertEqual(status, 1, out)
        self.assertIn("app06-20.90: cannot be written\ntulvo: nothing synced\n", err)
        self.assertEqual(out, summary_line(0, 0, 0, 0) + "\n")
        self.assertEqual(w.snapshot(), before)
        os.rmdir(os.path.join(w.data, "app06-20.90"))
        missing = os.path.join(w.root, "none")
        self.assertEqual(calendar_data.run(BINARY, ["--sync", missing], w.data, env_extra=w.env()),
                         (1, b"", "tulvo: %s: No such file or directory\n" % missing))
        self.sync_says(["to the vdir: 1990-06-15 9:00 am y Dentist", "to the calendar: 1990-06-20 10:30 am   Call Bob"],
                       summary_line(1, 1, 0, 0))
        self.sync_writes_nothing()

    def test_an_event_moved_to_a_full_day_stays_where_it_was(self):
        w = self.w
        full = D(1990, 6, 16)
        w.write_day(full, {line: (" ", "busy %d" % line) for line in range(4, 25)})
        w.put("call.ics", event_file("call@phone", "Call Bob", datetime.datetime(1990, 6, 15, 10, 30)))
        self.assertEqual(w.sync()[0], 0)
        self.assertEqual(w.appointments(JUNE_15), {9: ("10:30 am", " ", "Call Bob")})
        w.put("call.ics", event_file("call@phone", "Call Bob", datetime.datetime(1990, 6, 16, 10, 30)))
        # An event on a day without a sheet makes one: a second round, which
        # meets the full day again and tells it no second time.
        w.put("tea.ics", event_file("tea@phone", "Tea", datetime.datetime(1990, 6, 18, 16, 0)))
        self.sync_says(["no room: 1990-06-16 10:30 am   Call Bob: the day is full",
                        "to the calendar: 1990-06-18 4:00 pm   Tea"], summary_line(0, 1, 0, 0), 1)
        self.assertEqual(w.appointments(JUNE_15), {9: ("10:30 am", " ", "Call Bob")})
        # Room made: the next sync moves it.
        w.set_line(full, 9, " ", "")
        self.sync_says(["to the calendar: 1990-06-16 10:30 am   Call Bob", "deleted in the vdir: 1990-06-16 10:30 am   busy 9"],
                       summary_line(0, 1, 1, 0))
        self.assertEqual(w.appointments(JUNE_15), {})
        self.assertEqual(w.appointments(full)[9], ("10:30 am", " ", "Call Bob"))

    def test_the_calendar_changes_only_what_it_holds_of_an_event_from_elsewhere(self):
        """A phone's event with a place, a description and a time zone,
        changed in the calendar: the vdir's file keeps all the calendar does
        not hold, and takes what it changed."""
        w = self.w
        cal = icalendar.Calendar.from_ical(event_file("meet@phone", "Meeting", datetime.datetime(
            1990, 6, 15, 10, 0, tzinfo=datetime.timezone.utc), alarm="DISPLAY"))
        ev = cal.walk("VEVENT")[0]
        ev.add("location", "Room 4")
        ev.add("description", "Bring the figures")
        w.put("meet.ics", cal.to_ical())
        self.assertEqual(w.sync()[0], 0)
        self.assertEqual(w.appointments(JUNE_15), {8: ("10:00 am", "y", "Meeting")})

        w.set_line(JUNE_15, 8, "y", "Meeting moved on")
        self.sync_says(["to the vdir: 1990-06-15 10:00 am y Meeting moved on"], summary_line(1, 0, 0, 0))
        with open(os.path.join(w.vdir, "meet.ics"), "rb") as f:
            ev = icalendar.Calendar.from_ical(f.read()).walk("VEVENT")[0]
        self.assertEqual((str(ev["summary"]), str(ev["location"]), str(ev["description"]), int(ev["sequence"])),
                         ("Meeting moved on", "Room 4", "Bring the figures", 1))
        self.assertEqual(ev.decoded("dtstart"), datetime.datetime(1990, 6, 15, 10, 0, tzinfo=datetime.timezone.utc))
        self.assertEqual(str(ev.walk("VALARM")[0]["description"]), "Meeting moved on")

        # Moved to another line: the phone's event goes, and the calendar's
        # own comes, in floating time as the sheet holds it.
        w.set_line(JUNE_15, 8, " ", "")
        w.set_line(JUNE_15, 10, "Y", "Meeting moved on")
        self.assertEqual(w.sync()[0], 0)
        events = w.vdir_events()
        self.assertEqual([e for e in events.values() if e[1] == "Meeting moved on"],
                         [("19900615-line10-0123456789abcdef@tulvo", "Meeting moved on", datetime.datetime(1990, 6, 15, 11, 0),
                           "AUDIO")])
        self.sync_writes_nothing()

    def test_a_series_window_moves_on_with_the_days_and_forgets_what_falls_behind(self):
        """The occurrences a year back to a year ahead of the day of the
        sync are lines; nine months later those come in that moved into
        the window, and those left behind stay lines of the calendar, no
        longer the sync's: cleared, they take nothing from the series."""
        w = self.w
        cal = icalendar.Calendar()
        cal.add("prodid", "-//phone//EN")
        cal.add("version", "2.0")
        ev = icalendar.Event()
        ev.add("uid", "rent@phone")
        ev.add("dtstamp", datetime.datetime(1989, 1, 1, 8, 0, tzinfo=datetime.timezone.utc))
        ev.add("dtstart", datetime.datetime(1989, 1, 15, 9, 0))
        ev.add("duration", datetime.timedelta(minutes=30))
        ev.add("rrule", {"freq": "monthly", "count": 60})
        ev.add("summary", "Rent")
        cal.add_component(ev)
        w.put("rent.ics", cal.to_ical())
        series = open(os.path.join(w.vdir, "rent.ics"), "rb").read()

        def sync_at(at):
            status, out, err = calendar_data.run(BINARY, ["--sync", w.vdir], w.data, at=at, env_extra=w.env())
            self.assertEqual((status, err), (0, ""), out)
            return out.decode("utf-8").splitlines()

        def months(first, last):
            out, (y, m) = [], first
            while (y, m) <= last:
                out.append(D(y, m, 15))
                y, m = (y + 1, 1) if m == 12 else (y, m + 1)
            return out

        def lines():
            return sorted(D(1900 + int(n[9:]), int(n[3:5]), int(n[6:8])) for n in os.listdir(w.data)
                          if n.startswith("app") and w.appointments(D(1900 + int(n[9:]), int(n[3:5]), int(n[6:8]))))

        out = sync_at("1990-06-15 09:10:00")
        self.assertEqual(out[-1], summary_line(0, 25, 0, 0), out)
        self.assertEqual(lines(), months((1989, 6), (1991, 6)))
        out = sync_at("1991-03-15 09:10:00")
        self.assertEqual(out[-1], summary_line(0, 9, 0, 0), out)
        self.assertEqual(lines(), months((1989, 6), (1992, 3)))
        self.assertEqual(w.appointments(D(1989, 7, 15)), {6: (" 9:00 am", " ", "Rent")})
        # Behind the window: cleared, and no EXDATE for it.
        w.set_line(D(1989, 7, 15), 6, " ", "")
        out = sync_at("1991-03-15 09:10:00")
        self.assertEqual(out, [summary_line(0, 0, 0, 0)])
        self.assertEqual(open(os.path.join(w.vdir, "rent.ics"), "rb").read(), series)

    def test_an_item_whose_file_was_renamed_stays_one_item(self):
        w = self.w
        w.write_day(JUNE_15, {6: ("y", "Dentist")})
        self.assertEqual(w.sync()[0], 0)
        os.rename(os.path.join(w.vdir, "19900615-line06-0123456789abcdef@tulvo.ics"), os.path.join(w.vdir, "renamed.ics"))
        self.sync_writes_nothing()
        w.set_line(JUNE_15, 6, "y", "Dentist at 9")
        self.sync_says(["to the vdir: 1990-06-15 9:00 am y Dentist at 9"], summary_line(1, 0, 0, 0))
        self.assertEqual(w.vdir_events(), {"renamed.ics": ("19900615-line06-0123456789abcdef@tulvo", "Dentist at 9",
                                                           datetime.datetime(1990, 6, 15, 9, 0), "DISPLAY")})
        w.set_line(JUNE_15, 6, " ", "")
        self.sync_says(["deleted in the vdir: 1990-06-15 9:00 am y Dentist at 9"], summary_line(0, 0, 1, 0))
        self.assertEqual(w.vdir_events(), {})

    def test_a_side_that_lost_every_item_is_refused_unless_deletes_are_forced(self):
        """vdirsyncer's rule: a side suddenly without any of the items of
        the last sync was emptied, unmounted or made anew, and the sync
        deletes nothing on the other side for it, unless told to."""
        w = self.w
        w.write_day(JUNE_15, {6: ("y", "Dentist"), 16: ("Y", "Tea")})
        w.put("call.ics", event_file("call@phone", "Call Bob", datetime.datetime(1990, 6, 20, 10, 30)))
        self.assertEqual(w.sync()[0], 0)
        vdir_refused = ("tulvo: the vdir %s holds none of the 3 items of the last sync (emptied, not mounted, or "
                        "made anew?): nothing synced; --force-delete deletes them in the calendar too\n"
                        % os.path.realpath(w.vdir))
        calendar_refused = ("tulvo: the data directory %s holds none of the 3 items of the last sync nor their "
                            "files (another directory?): nothing synced; --force-delete deletes them in the vdir "
                            "too\n" % w.data)

        def emptied():
            for name in os.listdir(w.vdir):
                os.remove(os.path.join(w.vdir, name))

        def made_anew():
            os.rename(w.vdir, w.vdir + ".old")
            os.mkdir(w.vdir)
            # What the new one holds is no item of the last sync.
            w.put("new.ics", event_file("new@phone", "New", datetime.datetime(1990, 6, 21, 9, 0)))

        def calendar_gone():
            # Day sheets moved away, as from a directory that is another
            # one; lines cleared one by one are deletions (the other tests).
            for date in (JUNE_15, D(1990, 6, 20)):
                os.remove(os.path.join(w.data, w.day_name(date)))

        for case, lose, refused in (("the vdir emptied", emptied, vdir_refused),
                                    ("the vdir made anew", made_anew, vdir_refused),
                                    ("the calendar's day sheets gone", calendar_gone, calendar_refused)):
            with self.subTest(case=case):
                for d in (w.vdir, w.data, w.state):
                    shutil.copytree(d, d + ".kept")
                lose()
                before = w.snapshot()
                self.assertEqual(w.sync(), (1, summary_line(0, 0, 0, 0) + "\n", refused))
                self.assertEqual(w.snapshot(), before)
                if case == "the calendar's day sheets gone":
                    status, out, err = calendar_data.run(BINARY, ["--sync", w.vdir, "--force-delete"], w.data,
                                                         env_extra=w.env())
                    self.assertEqual((status, err), (0, ""), out)
                    self.assertEqual(out.decode().splitlines()[-1], summary_line(0, 0, 3, 0))
                    self.assertEqual(w.vdir_events(), {})
                else:
                    status, out, err = calendar_data.run(BINARY, ["--sync", w.vdir, "--force-delete"], w.data,
                                                         env_extra=w.env())
                    self.assertEqual((status, err), (0, ""), out)
                    lines = out.decode().splitlines()
                    self.assertEqual(lines[-1], summary_line(0, 1 if case == "the vdir made anew" else 0, 3, 0))
                    self.assertEqual(w.appointments(JUNE_15), {})
                    self.assertEqual(w.appointments(D(1990, 6, 20)), {})
                # Back as it was, for the next case.
                for d in (w.vdir, w.data, w.state):
                    shutil.rmtree(d)
                    os.rename(d + ".kept", d)
                shutil.rmtree(w.vdir + ".old", ignore_errors=True)
                self.sync_writes_nothing()

    def test_the_data_directory_as_the_vdir_is_refused_at_once(self):
        w = self.w
        w.write_day(JUNE_15, {6: ("y", "Dentist")})
        link = os.path.join(w.root, "link")
        os.symlink(w.data, link)
        before = w.snapshot()
        for case, args, cwd, env in (
                ("named", [w.data], None, w.env()),
                ("through a link", [link], None, w.env()),
                # TULVO unset: the current directory is the calendar, as it holds its files.
                ("from inside it, as .", ["."], w.data, dict(w.env(), HOME=w.root))):
            with self.subTest(case=case):
                environment = sync_env(w)
                environment.update(env)
                if case.startswith("from inside"):
                    del environment["TULVO"]
                start = time.monotonic()
                p = subprocess.run([BINARY, "--sync"] + args, env=environment, cwd=cwd, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=30)
                self.assertLess(time.monotonic() - start, 5)
                self.assertEqual((p.returncode, p.stdout, p.stderr.decode()),
                                 (2, b"", "tulvo: %s: the data directory itself; the vdir is a directory of its "
                                          "own\n" % args[0]))
                self.assertEqual(w.snapshot(), before)

    def test_a_file_too_large_for_an_item_is_left_alone_unread(self):
        """A sparse file of 3 GB in the vdir: reported as left alone without
        being read, in little time and (where no sanitizer reserves its own
        address space) under an address-space limit far below its size."""
        w = self.w
        w.put("call.ics", event_file("call@phone", "Call Bob", datetime.datetime(1990, 6, 20, 10, 30)))
        big = os.path.join(w.vdir, "big.ics")
        with open(big, "wb") as f:
            f.truncate(3 << 30)
        sanitized = b"libasan" in subprocess.run(["ldd", BINARY], capture_output=True).stdout

        def limited():
            if not sanitized:
                resource.setrlimit(resource.RLIMIT_AS, (200 << 20, 200 << 20))

        for expected in (summary_line(0, 1, 0, 0), summary_line(0, 0, 0, 0)):
            start = time.monotonic()
            status, out, err = calendar_data.run(BINARY, ["--sync", w.vdir], w.data, env_extra=w.env(),
                                                 preexec_fn=limited)
            self.assertLess(time.monotonic() - start, 2)
            self.assertEqual((status, err), (0, ""))
            self.assertIn("left alone: big.ics: larger than 8 MB: not read\n", out.decode())
            self.assertEqual(out.decode().splitlines()[-1], expected)
        self.assertEqual(os.path.getsize(big), 3 << 30)

    def test_a_full_state_or_data_directory_names_its_cause_and_the_next_sync_doubles_nothing(self):
        """The state directory (with less and less room left, so that the
        sync runs out of it at each of its steps in turn, before and after
        its files are written), then the data directory, a small tmpfs: the
        sync fails with the system's reason and status 1; with room again,
        the next one leaves each item once on each side."""
        messages = []
        for full, free in [("state", free) for free in (0, 8 << 10, 16 << 10, 32 << 10, 64 << 10)] + [("data", 0)]:
            with self.subTest(full=full, free=free):
                w = World()
                try:
                    messages.append(self.full_directory_case(w, full, free))
                finally:
                    subprocess.run(["umount", "-q", w.state if full == "state" else w.data],
                                   stderr=subprocess.DEVNULL)
                    w.remove()
        after_writing = [out for failure, out in messages
                         if "; what was written is found and recorded by the next sync" in failure]
        self.assertTrue(after_writing, "no run failed after its files were written:\n" + "\n".join(m[0] for m in messages))
        # What it wrote is counted, though its status could not be kept.
        for out in after_writing:
            self.assertEqual(out.splitlines()[-1], summary_line(40, 120, 0, 0))

    def full_directory_case(self, w, full, free):
        texts = set()
        for i in range(120):
            date = D(1990, 7, 1) + datetime.timedelta(days=i // 4)
            w.put("ph%d.ics" % i, event_file("ph%d@phone" % i, "phone %d" % i,
                                             datetime.datetime.combine(date, datetime.time(9 + i % 4, 0))))
            texts.add("phone %d" % i)
        for i in range(40):
            date = D(1990, 8, 1) + datetime.timedelta(days=i // 4)
            if i % 4 == 0:
                w.write_day(date, {})
            w.set_line(date, 4 + i % 4, "y", "cal %d" % i)
            texts.add("cal %d" % i)
        target = w.state if full == "state" else w.data
        kept = w.root + "/kept"
        shutil.copytree(target, kept, symlinks=True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", target],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("mounting a small tmpfs needs root")
        shutil.copytree(kept, target, symlinks=True, dirs_exist_ok=True)
        filler = os.path.join(target, ".filler")
        try:
            with open(filler, "wb") as f:
                f.write(b"\0" * ((1 << 20) - free))
        except OSError:
            pass
        status, first_out, failure = w.sync()
        if status != 0 or free == 0:
            self.assertEqual(status, 1, first_out)
            self.assertIn(": No space left on device", failure)
            self.assertNotIn("rollback", failure)
        os.remove(filler)
        status, out, err = w.sync()
        self.assertEqual((status, err), (0, ""), out)
        calendar = []
        for name in os.listdir(w.data):
            if name.startswith("app"):
                date = D(1900 + int(name[9:11]), int(name[3:5]), int(name[6:8]))
                calendar += [t for _, _, t in w.appointments(date).values()]
        self.assertEqual(sorted(calendar), sorted(texts))
        self.assertEqual(sorted(e[1] for e in w.vdir_events().values()), sorted(texts))
        self.sync_writes_nothing_in(w)
        return failure, first_out

    def sync_writes_nothing_in(self, w):
        before = w.snapshot()
        status, out, err = w.sync()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines()[-1], summary_line(0, 0, 0, 0), out)
        self.assertEqual(w.snapshot(), before)

    def test_random_operations_on_both_sides_end_as_the_model(self):
        """300 creates, edits and deletes of appointments at random on either
        side, with syncs between at random points, against a model of what
        the user did; after a last sync both sides hold what the model
        holds: no item lost, none twice."""
        w = self.w
        rng = random.Random(int(os.environ.get("TULVO_SYNC_SEED", "7")))
        days = [D(1990, 6, 1) + datetime.timedelta(days=i) for i in range(8)]
        for date in days:
            w.write_day(date, {})
        model = []  # [calendar text or None, vdir text or None, text at the last sync or None]
        files = {}  # vdir file -> (uid, start)
        texts = iter("item %d" % i for i in range(10 ** 6))

        def find(side, text):
            return next(m for m in model if m[side] == text)

        def model_sync():
            nonlocal model
            after = []
            for cal, vd, base in model:
                if vd == base:
                    kept = [cal]
                elif cal == base:
                    kept = [vd]
                elif cal is None:
                    kept = [vd]
                elif vd is None or vd == cal:
                    kept = [cal]
                else:
                    kept = [cal, vd]
                after += [[t, t, t] for t in kept if t is not None]
            model = after

        def calendar_lines():
            return [(date, line, text) for date in days for line, (_, _, text) in w.appointments(date).items()]

        def vdir_items():
            return {name: read_event(os.path.join(w.vdir, name))[1] for name in files}

        for op in range(300):
            # What the sync wrote into the vdir is the vdir's too, from now on.
            for name in os.listdir(w.vdir):
                if name.endswith(".ics") and name not in files:
                    uid, _, start, _ = read_event(os.path.join(w.vdir, name))
                    files[name] = (uid, start)
            for name in [n for n in files if not os.path.exists(os.path.join(w.vdir, n))]:
                del files[name]
            what = rng.random()
            on_calendar = rng.random() < 0.5
            if what < 0.12:
                status, out, err = w.sync()
                self.assertEqual((status, err), (0, ""), out)
                model_sync()
                continue
            if on_calendar:
                lines = calendar_lines()
                if what < 0.45 or not lines:
                    date = rng.choice(days)
                    free = [i for i in range(4, 25) if i not in w.appointments(date)]
                    text = next(texts)
                    w.set_line(date, rng.choice(free), rng.choice(" yY"), text)
                    model.append([text, None, None])
                else:
                    date, line, old = rng.choice(lines)
                    item = find(0, old)
                    if what < 0.75:
                        item[0] = next(texts)
                        w.set_line(date, line, rng.choice(" yY"), item[0])
                    else:
                        item[0] = None
                        w.set_line(date, line, " ", "")
            else:
                items = vdir_items()
                if what < 0.45 or not items:
                    name = "m%d.ics" % op
                    start = datetime.datetime.combine(rng.choice(days), datetime.time(rng.randrange(8, 18),
                                                                                      rng.choice((0, 30))))
                    files[name] = ("m%d@phone" % op, start)
                    text = next(texts)
                    w.put(name, event_file(files[name][0], text, start, alarm=rng.choice((None, "DISPLAY"))))
                    model.append([None, text, None])
                else:
                    name = rng.choice(sorted(items))
                    item = find(1, items[name])
                    uid, start = files[name]
                    if what < 0.7:
                        item[1] = next(texts)
                        w.put(name, event_file(uid, item[1], start))
                    elif what < 0.8:
                        # Rewritten by the carrier with other bytes, the same event.
                        with open(os.path.join(w.vdir, name), "rb") as f:
                            cal = icalendar.Calendar.from_ical(f.read())
                        for ev in cal.walk("VEVENT"):
                            ev["dtstamp"] = icalendar.vDDDTypes(datetime.datetime(1990, 6, 2, 8, op % 60,
                                                                                  tzinfo=datetime.timezone.utc))
                        w.put(name, cal.to_ical())
                    else:
                        item[1] = None
                        os.remove(os.path.join(w.vdir, name))
                        del files[name]
        status, out, err = w.sync()
        self.assertEqual((status, err), (0, ""), out)
        model_sync()
        expected = sorted(m[0] for m in model)
        self.assertEqual(sorted(t for _, _, t in calendar_lines()), expected)
        self.assertEqual(sorted(e[1] for e in w.vdir_events().values()), expected)
        self.sync_writes_nothing()

    def test_a_sync_killed_at_any_moment_leaves_both_sides_whole(self):
        w = self.w
        rounds = int(os.environ.get("TULVO_KILL_ROUNDS", "100"))
        rng = random.Random(21)
        expected = set()
        n = 0

        def add_work(count):
            nonlocal n
            for _ in range(count):
                n += 1
                date = D(1990, 7, 1) + datetime.timedelta(days=n % 200)
                path = os.path.join(w.data, w.day_name(date))
                if not os.path.exists(path):
                    w.write_day(date, {})
                free = [i for i in range(4, 25) if i not in w.appointments(date)]
                w.set_line(date, free[0], "y", "cal %d" % n)
                expected.add("cal %d" % n)
                w.put("ph%d.ics" % n, event_file("ph%d@phone" % n, "phone %d" % n,
                                                datetime.datetime.combine(date, datetime.time(9, 0))))
                expected.add("phone %d" % n)

        # How long a sync with work to do runs here: the kills land within it.
        add_work(40)
        start = time.monotonic()
        self.assertEqual(w.sync()[0], 0)
        span = (time.monotonic() - start) * 1.2
        add_work(40)
        killed_running = 0
        for r in range(rounds):
            add_work(3)  # every round has work to be killed in
            p = subprocess.Popen([BINARY, "--sync", w.vdir], env=sync_env(w), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, span))
            if p.poll() is None:
                killed_running += 1
                p.send_signal(signal.SIGKILL)
                span *= 1.05
            else:
                span *= 0.8  # the first measure was slow (a cold start): the kills keep to how long a sync runs now
            p.wait()
            # Whole on both sides: every day sheet of its full length, every
            # item one event (a temporary file is no item).
            for path in glob.glob(os.path.join(w.data, "app*")):
                self.assertEqual(os.path.getsize(path), 25 * 80 + 1, path)
            for name in os.listdir(w.vdir):
                if name.endswith(".ics"):
                    read_event(os.path.join(w.vdir, name))
        self.assertGreater(killed_running, rounds // 3, "too few kills landed while a sync ran")
        status, out, err = w.sync()
        self.assertEqual((status, err), (0, ""), out)
        # Each item once on each side.
        calendar = []
        for path in glob.glob(os.path.join(w.data, "app*")):
            name = os.path.basename(path)
            date = D(1900 + int(name[9:11]), int(name[3:5]), int(name[6:8]))
            calendar += [t for _, _, t in w.appointments(date).values()]
        self.assertEqual(sorted(calendar), sorted(expected))
        self.assertEqual(sorted(e[1] for e in w.vdir_events().values()), sorted(expected))
        self.assertEqual([n for n in os.listdir(w.vdir) if n.startswith(".")], [])
        self.sync_writes_nothing()


def sync_env(w):
    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LC_ALL": "C.UTF-8", "TULVO": w.data, "TULVO_SHARE_DIR": "",
           "XDG_STATE_HOME": w.state,
           "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))}
    return env


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s path-to-tulvo" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
