"""`tulvo --import` of the real binary killed (SIGKILL) at random points of
its run, each time followed by an import that runs to its end: whatever the
moment of the kill, the calendar then holds every event once, where the
file puts it, and nothing of the killed run is left over (no doubled line,
no old version of a moved event, no damaged file, no temporary file).  The
file changes from round to round (events moved, renamed, turned from timed
into all-day and back), so that every killed run has work to be killed in.
Usage: import_kill_test.py path-to-tulvo"""

import datetime
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import calendar_data  # noqa: E402

BINARY = None
D = datetime.date
FIRST_DAY = D(2027, 3, 1)
DAYS = 540
# Events enough that one import runs for a tenth of a second or more, so
# that the kills land all through it.
EVENTS = 2700


def version(i, r):
    """How often event i changed up to round r."""
    first = -i % 6  # the first round that changes it
    return (r - first) // 6 + 1 if first <= r else 0


def placed(i, r):
    """Where event i stands after round r: (day, hour or None for all day,
    minute, summary)."""
    v = version(i, r)
    summary = "E%d v%d" % (i, v)
    if i % 30 == 0 and v % 2 == 1:
        # All day, three days from the next one of its kind: never more
        # than one a day, so there is always room in the notes.
        return FIRST_DAY + datetime.timedelta(days=(i // 30 * 3 + v) % DAYS), None, 0, summary
    return FIRST_DAY + datetime.timedelta(days=(i * 7 + v * 11) % DAYS), 8 + i % 10, (i % 2) * 30, summary


def calendar(r):
    """The file of round r, written by hand: floating times, no alarms."""
    out = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//kill test//EN"]
    for i in range(EVENTS):
        day, hour, minute, summary = placed(i, r)
        out += ["BEGIN:VEVENT", "UID:event-%d@test" % i, "DTSTAMP:20270101T000000Z"]
        if hour is None:
            out.append("DTSTART;VALUE=DATE:%s" % day.strftime("%Y%m%d"))
        else:
            out.append("DTSTART:%sT%02d%02d00" % (day.strftime("%Y%m%d"), hour, minute))
        out += ["SUMMARY:" + summary, "END:VEVENT"]
    out.append("END:VCALENDAR")
    return ("\r\n".join(out) + "\r\n").encode()


def day_name(date):
    return "app%02d-%02d.%d" % (date.month, date.day, date.year - 1900)


def month_name(date):
    return "CAL%d.%d" % (date.month, date.year - 1900)


CALENDAR_NAME = re.compile(r"^(MODEL\.APT|app\d\d-\d\d\.\d+|CAL\d+\.\d+)$")
IDENTITY_NAME = "TULVO.ID"  # the directory's identity, written whole by a rename


class KilledImports(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tvk.", dir="/tmp")
        self.data = os.path.join(self.root, "d")
        self.state = os.path.join(self.root, "s")
        os.mkdir(self.data)
        calendar_data.write(self.data, "MODEL.APT", calendar_data.day_file(D(1990, 1, 1), {}))
        self.env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LC_ALL": "C.UTF-8", "TULVO": self.data,
                    "TULVO_SHARE_DIR": "", "XDG_STATE_HOME": self.state,
                    "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                           "verify_asan_link_order=0"]))}

    def tearDown(self):
        calendar_data.remove(self.root)

    def start(self, r):
        path = os.path.join(self.root, "in%d.ics" % (r % 2))
        with open(path, "wb") as f:
            f.write(calendar(r))
        return subprocess.Popen([BINARY, "--import", path, "--from", "2027-01-01", "--to", "2028-12-31"],
                                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def full_import(self, r):
        p = self.start(r)
        out, err = p.communicate(timeout=120)
        self.assertEqual((p.returncode, err.decode()), (0, ""), out.decode()[-2000:])
        return out.decode()

    def calendar_holds(self):
        """Every text in the data directory: (day, 'HH:MM' or 'notes', text)
        for each appointment line and each note line that has one; and the
        names that are no calendar file."""
        held, strangers = [], []
        for name in sorted(os.listdir(self.data)):
            path = os.path.join(self.data, name)
            if name == IDENTITY_NAME:
                continue
            if not CALENDAR_NAME.match(name):
                strangers.append(name)
                continue
            with open(path, "rb") as f:
                raw = f.read()
            if name.startswith("app"):
                self.assertEqual(len(raw), 25 * 80 + 1, name)
                day = D(1900 + int(name[9:]), int(name[3:5]), int(name[6:8]))
                for line in raw.split(b"\r\n")[4:25]:
                    text = line[11:].decode("cp437").strip()
                    if text:
                        hour, minute = int(line[0:2]), int(line[3:5])
                        hour = hour % 12 + (12 if line[6:7] == b"p" else 0)
                        held.append((day, "%02d:%02d" % (hour, minute), text))
            elif name.startswith("CAL"):
                self.assertEqual(len(raw), 24 * 79, name)
                month, year = int(name[3:name.index(".")]), 1900 + int(name[name.index(".") + 1:])
                first = (D(year, month, 1).weekday() + 1) % 7
                lines = raw.split(b"\r\n")
                for week in range(6):
                    for j in range(1, 4):
                        for weekday in range(7):
                            cell = lines[week * 4 + j][weekday * 11 + 1:weekday * 11 + 11]
                            text = cell.decode("cp437").strip()
                            if text:
                                day = D(year, month, 1) + datetime.timedelta(days=week * 7 + weekday - first)
                                held.append((day, "notes", text))
        return sorted(held), strangers

    def expected(self, r):
        out = []
        for i in range(EVENTS):
            day, hour, minute, summary = placed(i, r)
            out.append((day, "notes" if hour is None else "%02d:%02d" % (hour, minute), summary))
        return sorted(out)

    def test_an_import_killed_at_any_moment_leaves_nothing_the_next_one_doubles(self):
        rounds = int(os.environ.get("TULVO_KILL_ROUNDS", "200"))
        rng = random.Random(25)
        self.full_import(0)
        # How long an import with work to do runs here: the kills land in it.
        start = time.monotonic()
        self.full_import(1)
        span = (time.monotonic() - start) * 1.2
        killed_running = 0
        for r in range(2, rounds + 2):
            p = self.start(r)
            time.sleep(rng.uniform(0, span))
            if p.poll() is None:
                killed_running += 1
                p.send_signal(signal.SIGKILL)
                span *= 1.02
            else:
                span *= 0.9  # the first measure was slow (a cold start): the kills keep to a run's length
            p.communicate()
            out = self.full_import(r)
            held, strangers = self.calendar_holds()
            self.assertEqual(strangers, [], "left over after round %d" % r)
            self.assertEqual(held, self.expected(r), "round %d:\n%s" % (r, out[-3000:]))
        self.assertGreater(killed_running, rounds // 2, "too few kills landed while an import ran")


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s path-to-tulvo" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
