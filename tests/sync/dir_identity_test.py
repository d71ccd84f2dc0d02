"""The data directory's identity moves with it: the real binary imports and
syncs (with Radicale and vdirsyncer, real, on 127.0.0.1, as servers.py
starts them), the directory is moved with mv, copied with cp -a as a
second calendar, or left as a tulvo from before kept its records (named by
the directory's path); each is synced again, and nothing doubles on either
side.  The clock fixed (libfaketime), TZ=UTC.
Usage: dir_identity_test.py path-to-tulvo"""

import datetime
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import calendar_data  # noqa: E402
import servers  # noqa: E402
import sync_test  # noqa: E402

BINARY = None
D = datetime.date
DT = datetime.datetime
IDENTITY_FILE = "TULVO.ID"
# The tables as a tulvo that named its records by the directory's path
# left them (schema 2), and the columns of theirs it wrote.
SCHEMA_2 = (
    "CREATE TABLE directory(path TEXT NOT NULL, generation INTEGER NOT NULL DEFAULT 0,"
    " unsettled INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE imported(uid TEXT NOT NULL, recurrence TEXT NOT NULL, part INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL, written TEXT NOT NULL,"
    " since INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (uid, recurrence, part));"
    "CREATE TABLE synced(vdir TEXT NOT NULL, uid TEXT NOT NULL, file TEXT NOT NULL,"
    " size INTEGER NOT NULL, mtime INTEGER NOT NULL, bytes_hash TEXT NOT NULL, vdir_hash TEXT NOT NULL,"
    " kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL, calendar_hash TEXT NOT NULL,"
    " PRIMARY KEY (vdir, uid));"
    "CREATE TABLE pending(uid TEXT NOT NULL, recurrence TEXT NOT NULL, part INTEGER NOT NULL,"
    " role INTEGER NOT NULL, kind INTEGER NOT NULL, day INTEGER NOT NULL, place INTEGER NOT NULL,"
    " written TEXT NOT NULL);"
    "CREATE TABLE left_alone(vdir TEXT NOT NULL, file TEXT NOT NULL, size INTEGER NOT NULL,"
    " mtime INTEGER NOT NULL, bytes_hash TEXT NOT NULL, why TEXT NOT NULL, PRIMARY KEY (vdir, file));")
SCHEMA_2_COLUMNS = {
    "directory": "path, generation, unsettled",
    "imported": "uid, recurrence, part, kind, day, place, written, since",
    "synced": "vdir, uid, file, size, mtime, bytes_hash, vdir_hash, kind, day, place, calendar_hash",
    "pending": "uid, recurrence, part, role, kind, day, place, written",
    "left_alone": "vdir, file, size, mtime, bytes_hash, why",
}
NOTHING_CHANGED = "sync: 0 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts\n"


def fnv1a(text):
    """The 64-bit FNV-1a of the bytes, in 16 hex digits, as tulvo names a
    database by a path."""
    h = 14695981039346656037
    for b in text.encode("utf-8"):
        h = ((h ^ b) * 1099511628211) % (1 << 64)
    return "%016x" % h


def phone_calendar():
    """Two events from a phone, as one file to import."""
    import icalendar
    cal = icalendar.Calendar()
    cal.add("prodid", "-//phone//EN")
    cal.add("version", "2.0")
    for uid, summary, start in (("dentist@phone", "Dentist", DT(1990, 6, 15, 9, 0)),
                                ("lunch@phone", "Lunch with Ann", DT(1990, 6, 16, 12, 0))):
        ev = icalendar.Event()
        ev.add("uid", uid)
        ev.add("dtstamp", DT(1990, 6, 1, 8, 0, tzinfo=datetime.timezone.utc))
        ev.add("dtstart", start)
        ev.add("duration", datetime.timedelta(minutes=30))
        ev.add("summary", summary)
        cal.add_component(ev)
    return cal.to_ical()


def uids_of(events):
    """The UIDs of the server's items (or a vdir's files' texts), sorted."""
    import icalendar
    return sorted(str(ev["uid"]) for data in events for ev in icalendar.Calendar.from_ical(data).walk("VEVENT"))


class Identity(unittest.TestCase):
    def setUp(self):
        self.server = servers.SyncWorld().__enter__()
        # Short, under /tmp: the data directory has a path limit.
        self.root = tempfile.mkdtemp(prefix="tid", dir="/tmp")
        self.data = os.path.join(self.root, "d")
        self.state = os.path.join(self.root, "s")
        os.mkdir(self.data)
        os.mkdir(self.state)
        calendar_data.write(self.data, "MODEL.APT", calendar_data.day_file(D(1990, 1, 1), {}))
        self.ics = os.path.join(self.root, "phone.ics")
        with open(self.ics, "wb") as f:
            f.write(phone_calendar())

    def tearDown(self):
        self.server.__exit__(None, None, None)
        shutil.rmtree(self.root, ignore_errors=True)

    def tulvo(self, args, data=None):
        status, out, err = calendar_data.run(BINARY, args, data or self.data, state_home=self.state)
        return status, out.decode("utf-8"), err

    def sync(self, data=None, vdir=None):
        status, out, err = self.tulvo(["--sync", vdir or self.server.vdir], data)
        self.assertEqual((status, err), (0, ""), out)
        return out

    def round(self, data=None):
        """vdirsyncer, tulvo --sync, vdirsyncer: the README's order."""
        self.server.vdirsyncer.sync()
        out = self.sync(data)
        self.server.vdirsyncer.sync()
        return out

    def import_phone(self, data=None):
        status, out, err = self.tulvo(["--import", self.ics], data)
        self.assertEqual((status, err), (0, ""), out)
        return out

    def set_line(self, data, date, line, flag, text):
        name = "app%02d-%02d.%02d" % (date.month, date.day, date.year - 1900)
        path = os.path.join(data, name)
        if not os.path.exists(path):
            calendar_data.write(data, name, calendar_data.day_file(date, {}))
        with open(path, "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[line] = calendar_data.sheet_line(line, flag, text).ljust(78)
        with open(path, "wb") as f:
            f.write(b"\r\n".join(lines))

    def lines_held(self, data):
        """Every appointment line with text in the day sheets, sorted."""
        held = []
        for name in sorted(os.listdir(data)):
            if name.startswith("app"):
                with open(os.path.join(data, name), "rb") as f:
                    for line in f.read().split(b"\r\n")[4:25]:
                        if line[11:].strip():
                            held.append((name, line.decode("cp437").rstrip()))
        return held

    def vdir_uids(self, vdir=None):
        vdir = vdir or self.server.vdir
        texts = []
        for name in sorted(os.listdir(vdir)):
            with open(os.path.join(vdir, name), "rb") as f:
                texts.append(f.read())
        return uids_of(texts)

    def exported_uids(self, data):
        status, out, err = self.tulvo(["--export", "ics"], data)
        self.assertEqual((status, err), (0, ""))
        return uids_of([out.encode("utf-8")])

    def identity(self, data):
        with open(os.path.join(data, IDENTITY_FILE), "rb") as f:
            text = f.read()
        self.assertTrue(text.endswith(b"\r\n"), text)
        ident, _, path = text[:-2].decode("utf-8").partition(" ")
        return ident, path

    def both_sides(self, data):
        """What the calendar, the vdir and the server hold: each item once."""
        return self.lines_held(data), self.vdir_uids(), uids_of(self.server.radicale.events().values())

    def start_calendar(self):
        """Imported from the phone, one event from the server, one typed in
        the calendar; synced: four lines, four items on either side."""
        self.import_phone()
        self.server.radicale.put_event("swim.ics", sync_test.event_file("swim@phone", "Swim", DT(1990, 6, 17, 7, 0))
                                       .decode("utf-8"))
        self.set_line(self.data, D(1990, 6, 18), 8, "Y", "Board meeting")
        self.round()
        held, vdir, server = self.both_sides(self.data)
        self.assertEqual(len(held), 4, held)
        self.assertEqual(vdir, server)
        self.assertEqual(len(server), 4, server)
        self.assertEqual(self.round(), NOTHING_CHANGED)
        return held, vdir

    def test_a_moved_directory_is_the_same_calendar(self):
        held, uids = self.start_calendar()
        ident, path = self.identity(self.data)
        self.assertEqual(path, os.path.realpath(self.data))
        self.assertIn("19900618-line08-%s@tulvo" % ident, uids)
        exported = self.exported_uids(self.data)
        moved = os.path.join(self.root, "moved")
        subprocess.run(["mv", self.data, moved], check=True)

        # An export loaded into a calendar that holds the earlier one (a
        # phone's, khal) updates its items: the same UIDs.
        self.assertEqual(self.exported_uids(moved), exported)
        self.assertEqual(self.round(moved), NOTHING_CHANGED)
        self.assertEqual(self.both_sides(moved), (held, uids, uids))
        self.assert_still_paired(moved, held, uids)
        self.assertEqual(self.identity(moved), (ident, os.path.realpath(moved)))

    def assert_still_paired(self, data, held, uids):
        """A change on either side goes to the item it came from: nothing
        new on either side, and an import of the same file adds nothing."""
        self.set_line(data, D(1990, 6, 18), 8, "Y", "Board meeting, room 4")
        self.server.radicale.put_event("swim.ics", sync_test.event_file("swim@phone", "Swim at 8",
                                                                        DT(1990, 6, 17, 8, 0)).decode("utf-8"))
        out = self.round(data)
        self.assertIn("to the vdir: 1990-06-18 10:00 am Y Board meeting, room 4", out)
        self.assertIn("to the calendar: 1990-06-17 8:00 am   Swim at 8", out)
        self.assertTrue(out.endswith("sync: 1 to the vdir, 1 to the calendar, 0 deleted, 0 conflicts\n"), out)
        lines, vdir, server = self.both_sides(data)
        self.assertEqual((len(lines), vdir, server), (len(held), uids, uids), lines)
        self.assertEqual(self.round(data), NOTHING_CHANGED)
        # Found by its records, not linked anew as events without them.
        out = self.import_phone(data)
        self.assertIn("imported 0, updated 0, unchanged 2", out)
        self.assertNotIn("linked", out)
        self.assertEqual(self.lines_held(data), lines)

    def test_a_copy_is_a_second_calendar_with_items_of_its_own(self):
        held, uids = self.start_calendar()
        ident, _ = self.identity(self.data)
        copy = os.path.join(self.root, "copy")
        subprocess.run(["cp", "-a", self.data, copy], check=True)
        second = os.path.join(self.root, "v2")
        os.mkdir(second)

        out = self.sync(copy, second)
        self.assertTrue(out.endswith("sync: 4 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts\n"), out)
        own, path = self.identity(copy)
        self.assertNotEqual(own, ident)
        self.assertEqual(path, os.path.realpath(copy))
        copied = self.vdir_uids(second)
        self.assertEqual(len(copied), 4, copied)
        self.assertEqual([u for u in copied if ident in u or u in uids], [], "the copy took the first's items")
        self.assertEqual(self.lines_held(copy), held)
        # The first calendar is as it was, on every side.
        self.assertEqual(self.identity(self.data)[0], ident)
        self.assertEqual(self.round(), NOTHING_CHANGED)
        self.assertEqual(self.both_sides(self.data), (held, uids, uids))
        self.assertEqual(self.sync(copy, second), NOTHING_CHANGED)

    def test_records_from_before_the_identity_are_moved_over(self):
        # The identifier a tulvo from before gave the directory in the state
        # directory, which its typed lines' UIDs carry.
        ident = "0123456789abcdef"
        real = os.path.realpath(self.data)
        os.makedirs(os.path.join(self.state, "tulvo"))
        with open(os.path.join(self.state, "tulvo", "export-ids"), "w", encoding="utf-8") as f:
            f.write("%s %s\n" % (ident, real))
        held, uids = self.start_calendar()
        self.assertIn("19900618-line08-%s@tulvo" % ident, uids)
        # Put back as that tulvo left it: no identity file, the records in
        # schema 2, named by the path's hash.
        os.remove(os.path.join(self.data, IDENTITY_FILE))
        records = os.path.join(self.state, "tulvo")
        (db_name,) = [n for n in os.listdir(records) if n.endswith(".sqlite")]
        self.assertEqual(db_name, "calendar-%s.sqlite" % ident)
        old = os.path.join(records, "records-%s.sqlite" % fnv1a(real))
        source = sqlite3.connect(os.path.join(records, db_name))
        target = sqlite3.connect(old)
        # Its last commits only in its log, as a program still holding it
        # leaves them.
        target.execute("PRAGMA journal_mode = WAL")
        target.execute("PRAGMA wal_autocheckpoint = 0")
        target.executescript(SCHEMA_2)
        for table, columns in SCHEMA_2_COLUMNS.items():
            rows = source.execute("SELECT %s FROM %s" % (columns, table)).fetchall()
            marks = ", ".join("?" * len(columns.split(", ")))
            target.executemany("INSERT INTO %s(%s) VALUES (%s)" % (table, columns, marks), rows)
        self.assertGreater(target.execute("SELECT count(*) FROM synced").fetchone()[0], 0)
        target.execute("PRAGMA user_version = 2")
        target.commit()
        source.close()
        self.assertGreater(os.path.getsize(old + "-wal"), 0)
        base = os.path.join(records, db_name[:-len(".sqlite")])
        os.rename(base + ".commits", old[:-len(".sqlite")] + ".commits")
        for name in os.listdir(records):
            if name.startswith("calendar-"):
                os.remove(os.path.join(records, name))

        self.assert_still_paired(self.data, held, uids)
        target.close()
        self.assertEqual(self.identity(self.data), (ident, real))
        self.assertEqual(sorted(n for n in os.listdir(records) if n.endswith(".sqlite")), [db_name])
        db = sqlite3.connect(os.path.join(records, db_name))
        self.assertEqual(db.execute("SELECT path, identity FROM directory").fetchall(), [(real, ident)])
        db.close()
        # And moved after the upgrade, the same calendar still.
        before = self.both_sides(self.data)
        moved = os.path.join(self.root, "moved")
        os.rename(self.data, moved)
        self.assertEqual(self.round(moved), NOTHING_CHANGED)
        self.assertEqual(self.both_sides(moved), before)

    def test_a_read_only_directory_exports_with_the_state_directorys_identifier(self):
        ident = "fedcba9876543210"
        os.makedirs(os.path.join(self.state, "tulvo"))
        with open(os.path.join(self.state, "tulvo", "export-ids"), "w", encoding="utf-8") as f:
            f.write("%s %s\n" % (ident, os.path.realpath(self.data)))
        self.set_line(self.data, D(1990, 6, 18), 8, "Y", "Board meeting")
        before = sorted(os.listdir(self.data))
        os.chmod(self.data, 0o555)
        try:
            status, out, err = self.tulvo(["--export", "ics"])
        finally:
            os.chmod(self.data, 0o755)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(uids_of([out.encode("utf-8")]), ["19900618-line08-%s@tulvo" % ident])
        # An export writes nothing there, not even the identity (so it runs
        # as root, whom a mode does not stop, the same way).
        self.assertEqual(sorted(os.listdir(self.data)), before)


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s path-to-tulvo" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    sync_test.BINARY = BINARY
    unittest.main(verbosity=2)
