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


    def test_a_series_and_an_event_of_days_kept_whole_both_ways(self):
        """A phone's weekly meeting (one date left out, one moved) and a
        four-day holiday, put with curl: every occurrence on its line, the
        holiday in four days' notes; nothing edited, every server item
        stays byte for byte; an occurrence edited in the calendar reaches
        the server as an override and one cleared as an EXDATE, the series
        otherwise as it was; the series moved on the server moves the
        occurrences the calendar did not edit."""
        import icalendar
        w, radicale = self.w, self.server.radicale
        fridays = [D(1990, 6, 1) + datetime.timedelta(days=7 * i) for i in range(6)]

        def series(hour, edited=None, cleared=()):
            at = lambda d, h=hour: "%04d%02d%02dT%02d0000" % (d.year, d.month, d.day, h)  # noqa: E731
            events = ("BEGIN:VEVENT\r\nUID:standup@phone\r\nDTSTAMP:19900501T080000Z\r\n"
                      "DTSTART:%s\r\nDURATION:PT15M\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\n" % at(fridays[0]) +
                      "".join("EXDATE:%s\r\n" % at(d) for d in [fridays[1]] + list(cleared)) +
                      "SUMMARY:Standup\r\nLOCATION:Hall\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                      "DESCRIPTION:Standup\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
                      "BEGIN:VEVENT\r\nUID:standup@phone\r\nDTSTAMP:19900501T080000Z\r\n"
                      "RECURRENCE-ID:%s\r\nDTSTART:%s\r\n" % (at(fridays[3]), at(fridays[3], 10)) +
                      "DURATION:PT15M\r\nSUMMARY:Standup moved\r\nEND:VEVENT\r\n")
            if edited:
                events += ("BEGIN:VEVENT\r\nUID:standup@phone\r\nDTSTAMP:19900501T080000Z\r\n"
                           "RECURRENCE-ID:%s\r\nDTSTART:%s\r\n" % (at(edited[0]), at(edited[0], 9)) +
                           "DURATION:PT15M\r\nSUMMARY:%s\r\nLOCATION:Hall\r\nBEGIN:VALARM\r\n" % edited[1] +
                           "ACTION:DISPLAY\r\nDESCRIPTION:%s\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n" % edited[1] +
                           "END:VEVENT\r\n")
            return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n" + events + "END:VCALENDAR\r\n"

        holiday = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\n"
                   "UID:holiday@phone\r\nDTSTAMP:19900501T080000Z\r\nDTSTART;VALUE=DATE:19900618\r\n"
                   "DTEND;VALUE=DATE:19900622\r\nSUMMARY:Holiday\r\nDESCRIPTION:Lake\r\n"
                   "END:VEVENT\r\nEND:VCALENDAR\r\n")
        radicale.put_event("standup.ics", series(9))
        radicale.put_event("holiday.ics", holiday)
        before = radicale.events()
        out = self.round()
        self.assertIn("sync: 0 to the vdir, 9 to the calendar, 0 deleted, 0 conflicts", out)
        for d in (fridays[0], fridays[2], fridays[4], fridays[5]):
            self.assertEqual(w.appointments(d), {6: (" 9:00 am", "y", "Standup")}, d)
        self.assertEqual(w.appointments(fridays[3]), {8: ("10:00 am", " ", "Standup moved")})
        self.assertFalse(os.path.exists(os.path.join(w.data, w.day_name(fridays[1]))))
        for day in range(18, 22):
            status, agenda, _ = calendar_data.run(sync_test.BINARY, ["--agenda", "1990-06-%02d" % day], w.data)
            self.assertIn("  Holiday\n", agenda.decode(), day)
        self.assertEqual(radicale.events(), before)
        self.assertTrue(self.round().endswith("sync: 0 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts\n"))
        self.assertEqual(radicale.events(), before)
        # The same file imported after the sync: nothing new on either side.
        phone_file = os.path.join(self.server.root, "phone.ics")
        with open(phone_file, "w", encoding="utf-8") as f:
            f.write(series(9) + holiday)
        calendar = w.snapshot()[0]
        status, _, err = calendar_data.run(sync_test.BINARY, ["--import", phone_file], w.data, env_extra=w.env())
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(w.snapshot()[0], calendar)
        self.assertTrue(self.round().endswith("sync: 0 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts\n"))
        self.assertEqual(radicale.events(), before)

        # One occurrence edited, another cleared, in the calendar.
        w.set_line(fridays[2], 6, "y", "Standup with the board")
        w.set_line(fridays[4], 6, " ", "")
        out = self.round(first="calendar")
        self.assertIn("to the vdir: 1990-06-15 9:00 am y Standup with the board", out)
        self.assertIn("deleted in the vdir: 1990-06-29 9:00 am y Standup", out)
        items = radicale.events()
        self.assertEqual(sorted(items), sorted(before))
        self.assertEqual(items["holiday.ics"], before["holiday.ics"])
        events = icalendar.Calendar.from_ical(items["standup.ics"]).walk("VEVENT")
        master = [e for e in events if "RECURRENCE-ID" not in e][0]
        overrides = {e.decoded("recurrence-id"): e for e in events if "RECURRENCE-ID" in e}
        self.assertEqual(str(master["summary"]), "Standup")
        self.assertEqual(str(master["location"]), "Hall")
        self.assertEqual(master.decoded("dtstart"), datetime.datetime(1990, 6, 1, 9, 0))
        self.assertEqual(master["rrule"].to_ical(), b"FREQ=WEEKLY;COUNT=6")
        exdates = sorted(d.dt for e in (master["exdate"] if isinstance(master["exdate"], list) else
                                         [master["exdate"]]) for d in e.dts)
        self.assertEqual(exdates, [datetime.datetime(1990, 6, 8, 9, 0), datetime.datetime(1990, 6, 29, 9, 0)])
        self.assertEqual(sorted(overrides), [datetime.datetime(1990, 6, 15, 9, 0), datetime.datetime(1990, 6, 22, 9, 0)])
        self.assertEqual(str(overrides[datetime.datetime(1990, 6, 15, 9, 0)]["summary"]), "Standup with the board")
        self.assertEqual(str(overrides[datetime.datetime(1990, 6, 15, 9, 0)]["location"]), "Hall")

        # The series moved to 11:00 on the phone (its dates and overrides
        # with it): the occurrences the calendar did not edit move.
        radicale.put_event("standup.ics", series(11, edited=(fridays[2], "Standup with the board"),
                                                 cleared=[fridays[4]]))
        out = self.round()
        for d in (fridays[0], fridays[5]):
            self.assertEqual(w.appointments(d), {10: ("11:00 am", "y", "Standup")}, out)
        self.assertEqual(w.appointments(fridays[2]), {6: (" 9:00 am", "y", "Standup with the board")}, out)
        self.assertEqual(w.appointments(fridays[3]), {8: ("10:00 am", " ", "Standup moved")}, out)
        self.assertEqual(w.appointments(fridays[4]), {})
        self.assertTrue(self.round().endswith("sync: 0 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts\n"))

    def test_an_imported_series_and_holiday_reach_an_empty_server_once_each(self):
        """A phone's file imported, then `tulvo --sync && vdirsyncer sync`
        to an empty calendar on the server: the weekly meeting (a date left
        out, one moved) and the four-day holiday each once, under their own
        UIDs, with all the phone wrote; nothing more, and nothing again on
        the next run."""
        import icalendar
        w, radicale = self.w, self.server.radicale
        phone = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n"
                 "BEGIN:VEVENT\r\nUID:standup@phone\r\nDTSTAMP:19900501T080000Z\r\n"
                 "DTSTART:19900601T090000\r\nDTEND:19900601T091500\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\n"
                 "EXDATE:19900608T090000\r\nSUMMARY:Standup\r\nLOCATION:Hall\r\n"
                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Standup\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                 "END:VEVENT\r\n"
                 "BEGIN:VEVENT\r\nUID:standup@phone\r\nDTSTAMP:19900501T080000Z\r\n"
                 "RECURRENCE-ID:19900622T090000\r\nDTSTART:19900622T100000\r\nDTEND:19900622T101500\r\n"
                 "SUMMARY:Standup moved\r\nEND:VEVENT\r\n"
                 "BEGIN:VEVENT\r\nUID:holiday@phone\r\nDTSTAMP:19900501T080000Z\r\n"
                 "DTSTART;VALUE=DATE:19900618\r\nDTEND;VALUE=DATE:19900622\r\nSUMMARY:Holiday\r\n"
                 "DESCRIPTION:Lake\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        phone_file = os.path.join(self.server.root, "phone.ics")
        with open(phone_file, "w", encoding="utf-8") as f:
            f.write(phone)
        status, _, err = calendar_data.run(sync_test.BINARY, ["--import", phone_file], w.data, env_extra=w.env())
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(w.appointments(D(1990, 6, 22)), {8: ("10:00 am", " ", "Standup moved")})
        out = self.round(first="calendar")
        self.assertIn("sync: 2 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts", out)
        items = radicale.events()
        uids = [sorted({str(e["uid"]) for e in icalendar.Calendar.from_ical(data).walk("VEVENT")})
                for data in items.values()]
        self.assertEqual(sorted(uids), [["holiday@phone"], ["standup@phone"]], out)

        def events_of(uid, text):
            return [e for e in icalendar.Calendar.from_ical(text).walk("VEVENT") if str(e["uid"]) == uid]
        sent = next(data for data in items.values() if events_of("standup@phone", data))
        original = events_of("standup@phone", phone)
        for got, want in zip(events_of("standup@phone", sent), original):
            for name in ("UID", "DTSTART", "DTEND", "RRULE", "EXDATE", "RECURRENCE-ID", "SUMMARY", "LOCATION"):
                self.assertEqual(got.get(name) and got[name].to_ical(), want.get(name) and want[name].to_ical(),
                                 name)
        self.assertEqual(len(events_of("standup@phone", sent)), len(original))
        self.assertIn("TRIGGER:-PT15M", sent.replace("\r\n ", ""))
        holiday = next(data for data in items.values() if events_of("holiday@phone", data))
        (got,) = events_of("holiday@phone", holiday)
        self.assertEqual((got.decoded("dtstart"), got.decoded("dtend"), str(got["description"])),
                         (D(1990, 6, 18), D(1990, 6, 22), "Lake"))

        # In step: the next run changes nothing on either side.
        self.assertTrue(self.round().endswith("sync: 0 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts\n"))
        self.assertEqual(radicale.events(), items)

    def test_a_series_made_in_the_calendar_reaches_the_server_as_one_item(self):
        """A weekly series of REPEATS.TXT (as F6 makes it), then `tulvo
        --sync && vdirsyncer sync`: the server holds one item, the series
        with its rule, and khal on the vdir lists its occurrences; an
        occurrence edited and one cleared in the calendar go back as an
        override and an EXDATE of that one item."""
        import icalendar
        w, radicale = self.w, self.server.radicale
        monday = D(1990, 6, 11)
        calendar_data.write(w.data, "REPEATS.TXT",
                            b"tulvo-00000000000000aa 1990-06-11 weekly - 09:00 - 1990-06-11 - Standup\r\n")
        w.write_day(monday, {})
        w.set_line(monday, 6, " ", "Standup")
        out = self.round(first="calendar")
        self.assertIn("sync: 1 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts", out)
        self.assertEqual(w.appointments(D(1990, 6, 25)), {6: (" 9:00 am", " ", "Standup")})
        items = list(radicale.events().values())
        self.assertEqual(len(items), 1, out)
        events = list(icalendar.Calendar.from_ical(items[0]).walk("VEVENT"))
        self.assertEqual([str(e["uid"]) for e in events], ["tulvo-00000000000000aa"])
        self.assertEqual(events[0]["rrule"]["FREQ"], ["WEEKLY"])
        self.assertEqual(events[0].decoded("dtstart"), datetime.datetime(1990, 6, 11, 9, 0))
        for day in ("1990-06-11", "1990-06-18", "1991-06-10"):
            self.assertEqual(khal_list(self.server.root, w.vdir, day), ["09:00 Standup"], day)
        self.assertTrue(self.round().endswith("sync: 0 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts\n"))

        w.set_line(D(1990, 6, 25), 6, " ", "Standup with guests")
        w.set_line(D(1990, 7, 2), 6, " ", "")
        out = self.round(first="calendar")
        items = list(radicale.events().values())
        self.assertEqual(len(items), 1, out)
        events = list(icalendar.Calendar.from_ical(items[0]).walk("VEVENT"))
        master = next(e for e in events if "RECURRENCE-ID" not in e)
        overrides = [e for e in events if "RECURRENCE-ID" in e]
        self.assertEqual([(e.decoded("recurrence-id"), str(e["summary"])) for e in overrides],
                         [(datetime.datetime(1990, 6, 25, 9, 0), "Standup with guests")])
        exdates = master.get("exdate")
        exdates = exdates if isinstance(exdates, list) else [exdates]
        self.assertIn(datetime.datetime(1990, 7, 2, 9, 0), [d.dt for x in exdates for d in x.dts])
        self.assertEqual(khal_list(self.server.root, w.vdir, "1990-06-25"), ["09:00 Standup with guests"])
        self.assertEqual(khal_list(self.server.root, w.vdir, "1990-07-02"), [])
        self.assertEqual(khal_list(self.server.root, w.vdir, "1990-07-09"), ["09:00 Standup"])


def khal_list(root, vdir, day):
    """The events khal lists for a day, "HH:MM title" (all-day: the title)."""
    khal_run, env = calendar_data.khal_of_its_own(os.path.join(root, "khal"), vdir)
    done = subprocess.run(khal_run + ["list", "--day-format", "", "--format",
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
