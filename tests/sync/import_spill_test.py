"""`tulvo --import` of a calendar of many days, as the real binary runs
it: the days it has read are set aside on disk as it goes, and when that
fails (a file size limit, a full file system) the import says so, writes
nothing and loses nothing; once there is room, the next import places
every event.  Usage: import_spill_test.py path-to-tulvo"""

import datetime
import os
import resource
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import calendar_data  # noqa: E402

BINARY = None
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
NOW = "2026-01-01 12:00:00"
EVENTS = 1500  # two a day: 750 days, far more than are kept in memory
with open(os.path.join(SOURCE, "data", "MODEL.APT"), "rb") as f:
    MODEL = f.read()


def calendar():
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//tulvo test//EN"]
    first = datetime.date(2026, 1, 1)
    for i in range(EVENTS):
        day = first + datetime.timedelta(days=i // 2)
        lines += ["BEGIN:VEVENT", "UID:spill-%d@test" % i, "DTSTAMP:20260101T000000Z",
                  "DTSTART:%sT%02d0000" % (day.strftime("%Y%m%d"), 9 + 3 * (i % 2)), "SUMMARY:Event %d" % i,
                  "END:VEVENT"]
    lines.append("END:VCALENDAR")
    return ("\r\n".join(lines) + "\r\n").encode()


def file_size_limit(size):
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class Spill(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tvs.", dir="/tmp")
        self.ics = os.path.join(self.root, "in.ics")
        with open(self.ics, "wb") as f:
            f.write(calendar())

    def tearDown(self):
        subprocess.run(["umount", "-q", os.path.join(self.root, "small")], stderr=subprocess.DEVNULL)
        calendar_data.remove(self.root)

    def data_dir(self, path):
        os.makedirs(path, exist_ok=True)
        calendar_data.write(path, "MODEL.APT", MODEL)
        # A day the import fills, with what the user typed there.
        calendar_data.write(path, "app03-01.126",
                            calendar_data.day_file(datetime.date(2026, 3, 1), {14: ("y", "Typed by hand")}))
        return path

    def tulvo(self, data, state, **kw):
        status, out, err = calendar_data.run(BINARY, ["--import", self.ics], data, at=NOW,
                                             env_extra={"XDG_STATE_HOME": state}, **kw)
        return status, out.decode("utf-8"), err

    def check_fails_then_imports(self, data, state, reason, fail_kw, make_room):
        before = calendar_data.snapshot(data)
        status, out, err = self.tulvo(data, state, **fail_kw)
        self.assertEqual(status, 1, err)
        self.assertIn("tulvo: %s/: the days read cannot be set aside: %s\n" % (data, reason), err)
        self.assertTrue(err.endswith("nothing imported\n"), err)
        self.assertEqual(out, "", "nothing placed is said when nothing is written")
        self.assertEqual(calendar_data.snapshot(data), before, "nothing is written")
        make_room()
        status, out, err = self.tulvo(data, state)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith("imported %d, updated 0, unchanged 0, cut 0, skipped 0 "
                                     "(no room 0, outside the window 0, not events 0)\n" % EVENTS), out[-300:])
        with open(os.path.join(data, "app03-01.126"), "rb") as f:
            sheet = f.read()
        self.assertIn(b"Typed by hand", sheet)
        self.assertIn(b"Event 118", sheet)
        self.assertEqual(len([n for n in os.listdir(data) if n.startswith("app")]), EVENTS // 2)

    def test_a_file_size_limit(self):
        # Far above any day sheet or month file, far below what 750 days take.
        data = self.data_dir(os.path.join(self.root, "d"))
        self.check_fails_then_imports(data, os.path.join(self.root, "s"), "File too large",
                                      {"preexec_fn": file_size_limit(64 << 10)}, lambda: None)

    def test_a_full_file_system(self):
        small = os.path.join(self.root, "small")
        os.makedirs(small)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", small],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("mounting a small tmpfs needs root")
        data = self.data_dir(small)
        self.check_fails_then_imports(
            data, os.path.join(self.root, "s"), "No space left on device", {},
            lambda: subprocess.run(["mount", "-o", "remount,size=16m", small], check=True))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: import_spill_test.py path-to-tulvo")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
