"""`tulvo --import` of the real binary on files made to cost it: components
nested half a million deep, rules of every second, an event of twenty
rules, a rule of every hour since 2000, five hundred calendars one after
the other on standard input; each run is held to 2 seconds and, in an
address space of 200 MB (RLIMIT_AS, set in the child; under
AddressSanitizer, whose shadow needs more, its peak resident memory is
held to it instead).  Also a file as Outlook writes it, its time zone's
rules from 1601, imported at the local times of another zone.
Usage: bounds_test.py path-to-tulvo"""

import datetime
import functools
import os
import re
import resource
import subprocess
import sys
import tempfile
import time
import unittest
import zoneinfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import calendar_data  # noqa: E402

BINARY = None
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
NOW = "2027-02-15 12:00:00"   # recurring events are taken from 2026-02-15 to 2028-02-15
TODAY = datetime.date(2027, 2, 15)
WINDOW_DAYS = (datetime.date(2028, 2, 15) - datetime.date(2026, 2, 15)).days + 1
SECONDS = 2.0
# AddressSanitizer and UndefinedBehaviorSanitizer make the same work about this much slower.
SANITIZER_SLOWDOWN = 3
MEMORY = 200 << 20
with open(os.path.join(SOURCE, "data", "MODEL.APT"), "rb") as f:
    MODEL = f.read()


@functools.lru_cache(maxsize=None)
def sanitized(binary):
    ldd = subprocess.run(["ldd", binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return "libasan" in ldd


def calendar(*components):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bounds test//EN\r\n" + "".join(components) +
            "END:VCALENDAR\r\n").encode()


def event(uid, summary, *lines):
    return ("BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20270101T000000Z\r\nSUMMARY:%s\r\n" % (uid, summary) +
            "".join(line + "\r\n" for line in lines) + "END:VEVENT\r\n")


class Bounds(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tvb.", dir="/tmp")
        self.data = os.path.join(self.root, "d")
        os.mkdir(self.data)
        calendar_data.write(self.data, "MODEL.APT", MODEL)

    def tearDown(self):
        calendar_data.remove(self.root)

    def bounded(self, raw, *args, tz="Europe/Berlin"):
        """The import of `raw` (from a file, or standard input when "-" is
        among `args`), held to the bounds: (status, stdout, stderr)."""
        path = os.path.join(self.root, "in.ics")
        with open(path, "wb") as f:
            f.write(raw)
        stdin = "-" in args
        env = {"PATH": "/usr/bin:/bin", "TZ": tz, "LC_ALL": "C.UTF-8", "TULVO": self.data, "TULVO_SHARE_DIR": "",
               "XDG_STATE_HOME": os.path.join(self.root, "state"),
               "LD_PRELOAD": calendar_data.faketime_lib(), "FAKETIME": "@" + NOW, "FAKETIME_DONT_FAKE_MONOTONIC": "1",
               "ASAN_OPTIONS": "verify_asan_link_order=0", "UBSAN_OPTIONS": "print_stacktrace=1"}
        limited = not sanitized(BINARY)

        def limit():
            if limited:
                resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))

        argv = [BINARY, "--import"] + (list(args) if stdin else [path] + list(args))
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.monotonic()
        with open(path, "rb") if stdin else open(os.devnull, "rb") as given:
            p = subprocess.Popen(argv, env=env, stdin=given, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 preexec_fn=limit, start_new_session=True)
            out, err = p.communicate(timeout=60)
        elapsed = time.monotonic() - started
        # The child's own peak, read before another child is waited for.
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        peak = after.ru_maxrss * 1024
        # The time the import itself took, in the processor: the tests run
        # side by side, and the clock on the wall counts the others too.  A
        # sanitizer build does the same work some times slower.
        used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        allowed = SECONDS * (1 if limited else SANITIZER_SLOWDOWN)
        self.assertLess(used, allowed, "took %.2f s of processor time" % used)
        self.assertLess(elapsed, 30, "took %.2f s on the clock" % elapsed)
        if not limited:
            self.assertLess(peak, MEMORY, "peak resident memory %d MB" % (peak >> 20))
        self.assertGreaterEqual(p.returncode, 0, "killed by signal %d: %s" % (-p.returncode, err[-2000:]))
        return p.returncode, out.decode("utf-8"), err.decode("utf-8", "replace"), path

    def summary(self, out):
        return re.search(r"^imported (\d+), updated 0, unchanged 0, cut 0, skipped (\d+) .*\n", out, re.M)

    def test_components_nested_half_a_million_deep_are_no_calendar(self):
        depth = 500000
        raw = (b"BEGIN:VCALENDAR\r\n" + b"BEGIN:X-LEVEL\r\n" * depth + b"END:X-LEVEL\r\n" * depth +
               b"END:VCALENDAR\r\n")
        self.assertGreater(len(raw), 10 << 20)
        status, out, err, path = self.bounded(raw)
        self.assertEqual((status, out), (2, ""))
        self.assertEqual(err, "tulvo: %s, line 21: BEGIN:X-LEVEL nests components more than 20 deep: not an iCalendar "
                              "file; nothing imported\n" % path)
        self.assertEqual(os.listdir(self.data), ["MODEL.APT"])

    def test_rules_of_every_second_fill_each_day_once_and_say_so_once(self):
        ticks = [event("tick-%d" % i, "Tick %d" % i, "DTSTART:20270215T000000Z", "RRULE:FREQ=SECONDLY")
                 for i in range(50)]
        raw = calendar(*ticks)
        self.assertLess(len(raw), 8000)
        status, out, err, path = self.bounded(raw)
        self.assertEqual((status, err), (1, ""), "what the days had no room for makes the status 1")
        days = (datetime.date(2028, 2, 15) - TODAY).days + 1
        imported, skipped = map(int, self.summary(out).groups())
        # The first fills every day from its start to the window's end; each
        # is said once.
        self.assertEqual((imported, skipped), (21 * days, 50))
        said = [line for line in out.splitlines() if line.startswith("skipped ")]
        self.assertEqual(said, ["skipped occurrences of a recurring event beyond 21 a day (more than a day sheet "
                                "holds): Tick 0"] +
                               ["skipped occurrences of a recurring event on days that already hold 21 "
                                "appointments: Tick %d" % i for i in range(1, 50)])
        self.assertEqual(len([n for n in os.listdir(self.data) if n.startswith("app")]), days)

    def test_an_event_of_twenty_rules(self):
        rules = ["RRULE:FREQ=MINUTELY;BYSECOND=%d" % i for i in range(20)]
        status, out, err, path = self.bounded(calendar(event("many", "Many", "DTSTART:20270215T000000Z", *rules)))
        self.assertEqual((status, err), (1, ""))
        days = (datetime.date(2028, 2, 15) - TODAY).days + 1
        self.assertEqual(tuple(map(int, self.summary(out).groups())), (21 * days, 1))

    def test_a_rule_of_every_other_hour_since_2000_gives_the_window_its_occurrences(self):
        status, out, err, path = self.bounded(calendar(event(
            "hourly", "Every other hour", "DTSTART:20000101T010000Z", "RRULE:FREQ=HOURLY;INTERVAL=2")), tz="UTC")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(tuple(map(int, self.summary(out).groups())), (12 * WINDOW_DAYS, 0))
        today = [line for line in out.splitlines() if line.startswith("imported %s " % TODAY.isoformat())]
        self.assertEqual(today, ["imported %s %s   Every other hour" % (TODAY.isoformat(), clock(hour, 0))
                                 for hour in range(1, 24, 2)])

    def test_five_hundred_calendars_on_standard_input(self):
        raw = b"".join(calendar(event("c-%d" % i, "Calendar %d" % i, "DTSTART:%sT%02d0000Z" % (
            (TODAY + datetime.timedelta(days=i // 20)).strftime("%Y%m%d"), 4 + i % 20)))
            for i in range(500))
        status, out, err, path = self.bounded(raw, "-", tz="UTC")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(tuple(map(int, self.summary(out).groups())), (500, 0))

    def test_a_file_as_outlook_writes_it_imports_at_the_local_times(self):
        """Its VTIMEZONE "W. Europe Standard Time" has rules from 1601; its
        events are Berlin's wall clock, read here in New York."""
        with open(os.path.join(HERE, "outlook.ics"), "rb") as f:
            raw = f.read()
        status, out, err, path = self.bounded(raw, tz="America/New_York")
        self.assertEqual((status, err), (0, ""))
        berlin, new_york = zoneinfo.ZoneInfo("Europe/Berlin"), zoneinfo.ZoneInfo("America/New_York")

        def there(*fields):
            return datetime.datetime(*fields, tzinfo=berlin).astimezone(new_york)

        expected = [(there(2027, 3, 2, 9, 0), "y", "Quartalsbesprechung"),
                    (there(2027, 3, 29, 8, 0), " ", "Erster Tag der Sommerzeit")]
        expected += [(there(2027, 6, day, 14, 30), "Y", "Jour fixe") for day in (7, 14, 21)]
        lines = ["imported %s %s %s %s" % (t.date().isoformat(), clock(t.hour, t.minute), flag, text)
                 for t, flag, text in expected] + ["imported 2027-03-10 notes: Messe"]
        self.assertEqual(out, "\n".join(lines) + "\nimported 6, updated 0, unchanged 0, cut 0, skipped 0 "
                                                 "(no room 0, outside the window 0, not events 0)\n")


def clock(hour, minute):
    return "%d:%02d %s" % ((hour + 11) % 12 + 1, minute, "am" if hour < 12 else "pm")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: bounds_test.py path-to-tulvo")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
