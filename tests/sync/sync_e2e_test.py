"""tulvo --sync with the real carriers, as a user runs it: a Radicale CalDAV
server (storage in a temporary directory, no auth, 127.0.0.1 at a free
port), vdirsyncer carrying the vdir to and from its calendar, events put on
the server with curl as a phone would and read back with a CalDAV REPORT,
and khal reading the same vdir.  Usage: sync_e2e_test.py path-to-tulvo"""

import datetime
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import calendar_data  # noqa: E402
import servers  # noqa: E402
import sync_test  # noqa: E402

D = datetime.date
JUNE_15 = D(1990, 6, 15)


def phone_event(uid, summary, start, alarm=None):
    return sync_test.event_file(uid, summary, start, alarm=alarm).decode("utf-8")


def by_summary(events):
    """{summary: (uid, start, alarm)} of the server's events."""
    import icalendar
    out = {}
    for data in events.values():
        for ev in icalendar.Calendar.from_ical(data).walk("VEVENT"):
            alarms = list(ev.walk("VALARM"))
            out[str(ev["summary"])] = (str(ev["uid"]), ev.decoded("dtstart"),
                                       str(alarms[0]["action"]) if alarms else None)
    return out


class WithServer(unittest.TestCase):
    def setUp(self):
        self.server = servers.SyncWorld().__enter__()
        self.w = sync_test.World()
        self.w.vdir = self.server.vdir  # the vdir vdirsyncer keeps

    def tearDown(self):
        self.server.__exit__(None, None, None)
        self.w.remove()

    def round(self, first="server"):
        """The two commands in the README's order (or the calendar's first,
        for what was typed there); tulvo's output."""
        if first == "server":
            self.server.vdirsyncer.sync()
        status, out, err = self.w.sync()
        self.assertEqual((status, err), (0, ""), out)
        self.server.vdirsyncer.sync()
        return out

    def test_phone_and_calendar_in_step(self):
        w, radicale = self.w, self.server.radicale
        w.write_day(JUNE_15, {})
        # An event from the phone lands on its line, with its alarm flag.
        radicale.put_event("dentist.ics", phone_event("dentist@phone", "Dentist",
                                                      datetime.datetime(1990, 6, 15, 9, 0), alarm="DISPLAY"))
        self.assertIn("to the calendar: 1990-06-15 9:00 am y Dentist", self.round())
        self.assertEqual(w.appointments(JUNE_15), {6: (" 9:00 am", "y", "Dentist")})

        # An appointment written in the calendar reaches the server.
        w.set_line(JUNE_15, 8, "Y", "Board meeting")
        self.assertIn("to the vdir: 1990-06-15 10:00 am Y Board meeting", self.round(first="calendar"))
        events = by_summary(radicale.events())
        self.assertEqual(events["Board meeting"], ("19900615-line08-0123456789abcdef@tulvo", datetime.datetime(1990, 6, 15, 10, 0),
                                                   "AUDIO"))
        self.assertEqual(events["Dentist"][0], "dentist@phone")

        # Changed on the server; changed in the calendar.
        radicale.put_event("dentist.ics", phone_event("dentist@phone", "Dentist (moved)",
                                                      datetime.datetime(1990, 6, 15, 11, 30), alarm="DISPLAY"))
        w.set_line(JUNE_15, 8, "Y", "Board meeting, room 4")
        out = self.round()
        self.assertIn("to the calendar: 1990-06-15 11:30 am y Dentist (moved)", out)
        self.assertIn("to the vdir: 1990-06-15 10:00 am Y Board meeting, room 4", out)
        self.assertEqual(w.appointments(JUNE_15), {8: ("10:00 am", "Y", "Board meeting, room 4"),
                                                   11: ("11:30 am", "y", "Dentist (moved)")})
        self.assertEqual(sorted(by_summary(radicale.events())), ["Board meeting, room 4", "Dentist (moved)"])

        # Changed on both sides: the calendar's in place, the phone's beside
        # it, both on the server.
        radicale.put_event("dentist.ics", phone_event("dentist@phone", "Dentist at 12",
                                                      datetime.datetime(1990, 6, 15, 12, 0), alarm="DISPLAY"))
        w.set_line(JUNE_15, 11, "y", "Dentist, bring card")
        out = self.round()
        self.assertIn("conflict: 1990-06-15 11:30 am y Dentist, bring card: changed on both sides", out)
        self.assertEqual(w.appointments(JUNE_15), {8: ("10:00 am", "Y", "Board meeting, room 4"),
                                                   12: ("12:00 pm", "y", "Dentist at 12"),
                                                   11: ("11:30 am", "y", "Dentist, bring card")})
        events = by_summary(radicale.events())
        self.assertEqual(sorted(events), ["Board meeting, room 4", "Dentist at 12", "Dentist, bring card"])
        self.assertEqual(events["Dentist, bring card"][0], "dentist@phone")

        # Deleted on the server; deleted in the calendar.
        href = [k for k, v in radicale.events().items() if "Dentist at 12" in by_summary({k: v})][0]
        radicale.delete_event(href)
        w.set_line(JUNE_15, 8, " ", "")
        out = self.round()
        self.assertIn("deleted in the calendar: 1990-06-15 12:00 pm y Dentist at 12", out)
        self.assertIn("deleted in the vdir: 1990-06-15 10:00 am Y Board meeting, room 4\n", out)
        self.assertEqual(w.appointments(JUNE_15), {11: ("11:30 am", "y", "Dentist, bring card")})
        self.assertEqual(sorted(by_summary(radicale.events())), ["Dentist, bring card"])

        # Nothing changed: nothing written on either side.
        before = w.snapshot()
        self.assertTrue(self.round().endswith("sync: 0 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts\n"))
        self.assertEqual(w.snapshot(), before)

        # khal, pointed at the same vdir, lists the same events as the agenda.
        w.set_line(JUNE_15, 16, " ", "Tea")
        calendar_data.write(w.data, "CAL6.90", calendar_data.month_file(1990, 6, {15: ["Lunch with", " Ann", ""]}))
        self.round(first="calendar")
        self.assertEqual(khal_list(self.server.root, w.vdir, "1990-06-15"),
                         ["Lunch with Ann", "11:30 Dentist, bring card", "14:00 Tea"])
        status, out, _ = calendar_data.run(sync_test.BINARY, ["--agenda", "1990-06-15"], w.data)
        self.assertEqual(out.decode(), "FRIDAY 1990-06-15\n  Lunch with Ann\n  11:30 am y Dentist, bring card\n"
                                       "   2:00 pm   Tea\n")


def khal_list(root, vdir, day):
    """The events khal lists for a day, "HH:MM title" (all-day: the title)."""
    config = os.path.join(root, "khal.conf")
    with open(config, "w") as f:
        f.write("[calendars]\n[[tulvo]]\npath = %s\n\n"
                "[locale]\ntimeformat = %%H:%%M\ndateformat = %%Y-%%m-%%d\nlongdateformat = %%Y-%%m-%%d\n"
                "datetimeformat = %%Y-%%m-%%d %%H:%%M\nlongdatetimeformat = %%Y-%%m-%%d %%H:%%M\n"
                "local_timezone = UTC\ndefault_timezone = UTC\n\n"
                "[sqlite]\npath = %s\n" % (vdir, os.path.join(root, "khal.db")))
    env = dict(os.environ, HOME=root, LC_ALL="C.UTF-8", TZ="UTC")
    env.pop("XDG_CONFIG_HOME", None)
    done = subprocess.run(["khal", "-c", config, "list", "--day-format", "", "--format",
                           "{start-time} {title}", day, "1d"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
    if done.returncode != 0:
        raise RuntimeError("khal: " + done.stderr.decode("utf-8", "replace"))
    return [line.strip() for line in done.stdout.decode("utf-8").splitlines() if line.strip()]


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s path-to-tulvo" % sys.argv[0])
    sync_test.BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
