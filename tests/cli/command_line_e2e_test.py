"""The command line of the real binary, run as a login script or cron runs
it: no terminal, a fixture data directory, the clock at Friday 15 June 1990
09:10 (libfaketime, TZ=UTC).  Usage: command_line_e2e_test.py path-to-tulvo"""

import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import calendar_data  # noqa: E402

BINARY = None
USAGE = ("usage: tulvo [-a|--agenda [YYYY-MM-DD] [-d|--days N] | -n|--next | -x|--export ics [--from YYYY-MM-DD] "
         "[--to YYYY-MM-DD] | --search WORD [--from YYYY-MM-DD] [--to YYYY-MM-DD] | --import FILE|- [--dry-run] "
         "[--from YYYY-MM-DD] [--to YYYY-MM-DD] | --sync DIR [--force-delete] | --where | -h|--help | -V|--version]\n")
ALARM_USAGE = "usage: tulvo-alarm [--before MIN] [--exec COMMAND] [--status] | -h|--help | -V|--version\n"


class CommandLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = calendar_data.make_data_dir()
        cls.before = calendar_data.snapshot(cls.data)

    @classmethod
    def tearDownClass(cls):
        calendar_data.remove(cls.data)

    def tearDown(self):
        self.assertEqual(calendar_data.snapshot(self.data), self.before, "the data directory was changed")

    def run_tulvo(self, *args, **kw):
        status, out, err = calendar_data.run(BINARY, list(args), self.data, **kw)
        return status, out.decode("utf-8"), err

    def unreadable(self, name):
        return "tulvo: cannot read %s/%s: not a plain file\n" % (self.data, name)

    def test_agenda_of_today(self):
        self.assertEqual(self.run_tulvo("--agenda"), (0, (
            "FRIDAY 1990-06-15\n"
            "  Caf\u00e9 with Zo\u00eb\n"
            "   9:00 am y Dentist\n"
            "   9:30 am   Call Ann, re: invoice; ok \\ done\n"
            "  10:00 am Y " + calendar_data.LONG_TEXT + "\n"
            "   2:00 pm y Tea\n"
            "   6:00 pm x Gym\n"), ""))

    def test_agenda_across_a_month_and_a_year(self):
        cases = [
            (("--agenda", "1990-06-29", "--days", "3"),
             "SATURDAY 1990-06-30\n"
             "  Quarter end \u2554\u2550\u2550\u2557 box\n"
             "   4:00 pm y Close the books\n"
             "SUNDAY 1990-07-01\n"
             "  Canada Day\n"
             "   8:00 am Y Parade\n"),
            # CAL12.90 and APP12-31.90 in upper case, cal1.91 in lower case.
            (("--agenda=1990-12-31", "--days=2"),
             "MONDAY 1990-12-31\n"
             "  New Year's Eve\n"
             "  12:00 pm y Lunch\n"
             "   6:00 pm Y Party\n"
             "TUESDAY 1991-01-01\n"
             "  \u00d1ame stew 3rd line\n"
             "   8:30 am   Sleep in\n"),
            # A month without a file shows its special days, as the month screen does.
            (("--agenda", "1990-10-03"), "WEDNESDAY 1990-10-03\n  Unity Day\n"),
            # "Thanks-" and "giving" on two note lines: one word.
            (("--agenda", "1990-11-11"), "SUNDAY 1990-11-11\n  Thanksgiving\n"),
            # A month file cut short, with a NUL: what the calendar shows of it.
            (("--agenda", "1990-08-01", "--days", "2"), "WEDNESDAY 1990-08-01\n  Cut short\n"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_tulvo(*args), (0, expected, ""))

    def test_a_day_with_nothing_prints_nothing(self):
        # The 14th has a note only in CAL06.90, a name the calendar never
        # opens, and a template that is never shown outside the screen.
        for args in (("--agenda", "1990-06-14"), ("--agenda", "1990-06-01", "--days", "14"),
                     ("--agenda", "1990-05-01", "--days", "31")):
            with self.subTest(args=args):
                self.assertEqual(self.run_tulvo(*args), (0, "", ""))

    def test_a_damaged_day_and_one_that_cannot_be_read(self):
        status, out, err = self.run_tulvo("--agenda", "1990-06-16", "--days", "2")
        self.assertEqual(out, (
            "SATURDAY 1990-06-16\n"
            "   8:00 am y Esc \u2190[31m and N L\n"   # the Escape byte as the PC shows it
            "   9:00 am   " + "A" * 67 + "\n"
            "  xx:yy pm Y No time\n"                 # no time of day: after those that have one
            "  AAAAAAAA A AAAAAAAAAA\n"))            # the rest of a line of 100
        self.assertEqual(err, (
            "tulvo: app06-16.90 line 6: no time of day; listed last\n"
            "tulvo: app06-16.90 line 8: no time of day; listed last\n") + self.unreadable("app06-17.90"))
        self.assertEqual(status, 1)
        self.assertEqual(self.run_tulvo("--agenda", "1990-09-03"), (1, "", self.unreadable("CAL9.90")))

    def test_agenda_in_the_order_of_the_times_as_written(self):
        # The sheet's order is 3:00 Pm, 17:30, 9:30 with no am/pm, 1:00 PM,
        # 8:00 P, 10:30 am; the file's name is upper case on disk.
        self.assertEqual(self.run_tulvo("--agenda", "1990-07-02"), (0, (
            "MONDAY 1990-07-02\n"
            "  10:30 am   Late morning\n"
            "   1:00 PM   Lunch\n"
            "   3:00 Pm Y Pm meeting\n"
            "  17:30  m y Gym at half past five\n"
            "   8:00 P    Dinner\n"
            "   9:30  m   Which half\n"),
            "tulvo: APP07-02.90 line 7: no time of day; listed last\n"))

    def test_years_past_9999_are_never_printed(self):
        # 366 days from 9999-12-01 would reach 10000-10-03, a Unity Day.
        self.assertEqual(self.run_tulvo("--agenda", "9999-12-01", "--days", "366"), (0, "", ""))
        self.assertEqual(self.run_tulvo("-a", "9999-10-01", "-d", "366"),
                         (0, "SUNDAY 9999-10-03\n  Unity Day\nTHURSDAY 9999-11-11\n  Thanksgiving\n", ""))

    def test_search_finds_the_days_that_hold_the_word(self):
        day_15 = self.run_tulvo("--agenda", "1990-06-15")[1]
        _, july_2, july_2_err = self.run_tulvo("--agenda", "1990-07-02")
        new_year = "TUESDAY 1991-01-01\n  \u00d1ame stew 3rd line\n   8:30 am   Sleep in\n"
        party = "MONDAY 1990-12-31\n  New Year's Eve\n  12:00 pm y Lunch\n   6:00 pm Y Party\n"
        # The fixture's unreadable files lie in June and September: ranges
        # that leave them out.
        cases = [
            # Small and capital letters alike, accented ones as typed: the
            # notes of the 15th say "Caf\u00e9", its long text "caf\u00e9".
            (("--search", "CAF\u00c9", "--to", "1990-06-16"), day_15),
            (("--search", "caf\u00e9", "--from", "1990-06-15", "--to", "1990-06-15"), day_15),
            (("--search", "cafe\u0301", "--to", "1990-06-16"), day_15),  # e and a combining acute
            (("--search", "\u00f1ame", "--from", "1990-10-01"), new_year),
            # Appointments' text too, every day that has it, oldest first.
            (("--search", "lunch", "--from", "1990-07-01", "--to", "1990-08-31"), july_2),
            (("--search", "Lunch", "--from", "1990-10-01"), party),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                # The line without a time of day is named, as by the agenda.
                self.assertEqual(self.run_tulvo(*args), (0, expected, july_2_err if expected == july_2 else ""))
        # A file that cannot be read makes the status 1, as for every command.
        status, out, err = self.run_tulvo("--search", "party")
        self.assertEqual((status, out), (1, party))
        self.assertEqual(err, self.unreadable("app06-17.90") + self.unreadable("CAL9.90"))
        # Nothing found, as grep has it: status 1 and no output.  The
        # template and the special days of months never saved are no days
        # of the data directory; the euro sign cannot be stored at all.
        for word in ("Unity", "template", "\u20ac", "Lunch"):
            with self.subTest(word=word):
                self.assertEqual(self.run_tulvo("--search", word, "--from", "1990-10-01", "--to", "1990-12-30"),
                                 (1, "", ""))

    def test_without_a_utf8_locale_ascii_look_alikes(self):
        self.assertEqual(self.run_tulvo("--agenda", "1990-06-30", locale="C"), (0, (
            "SATURDAY 1990-06-30\n"
            "  Quarter end +==+ box\n"
            "   4:00 pm y Close the books\n"), ""))

    def test_next_flagged_appointment_after_now(self):
        cases = [
            ("1990-06-15 09:10:00", "10:00 am Y " + calendar_data.LONG_TEXT + "\n"),
            ("1990-06-15 00:00:00", "9:00 am y Dentist\n"),
            ("1990-06-15 13:59:00", "2:00 pm y Tea\n"),
            ("1990-06-15 14:00:00", ""),   # 6:00 pm is flagged "x": no alarm
            ("1990-06-14 09:00:00", ""),   # no day file: the template's flag does not count
            ("1990-12-31 11:00:00", "12:00 pm y Lunch\n"),
            # "3:00 Pm" is the afternoon, "17:30  m" half past five.
            ("1990-07-02 14:59:00", "3:00 Pm Y Pm meeting\n"),
            ("1990-07-02 15:00:00", "17:30  m y Gym at half past five\n"),
        ]
        for at, expected in cases:
            with self.subTest(at=at):
                self.assertEqual(self.run_tulvo("--next", at=at), (0, expected, ""))
        self.assertEqual(self.run_tulvo("--next", at="1990-06-17 09:00:00"), (1, "", self.unreadable("app06-17.90")))

    def test_help_and_version(self):
        status, out, err = self.run_tulvo("--help")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(USAGE), out)
        for option in ("--agenda", "--days", "--next", "--export ics", "--search", "--from", "--to", "--version"):
            self.assertIn(option, out)
        self.assertEqual(self.run_tulvo("--version"), (0, "tulvo 2.03\n", ""))
        self.assertEqual(self.run_tulvo("-h")[1], out)
        self.assertEqual(self.run_tulvo("-V"), (0, "tulvo 2.03\n", ""))

    def test_bad_arguments_exit_2_with_the_usage(self):
        cases = [
            (("--bogus",), "unknown option '--bogus'"),
            (("--agenda", "1990-02-30"), "no such day: '1990-02-30'"),
            (("--agenda", "--days", "0"), "--days takes a number of days from 1 to 366"),
            (("--days", "7"), "--days goes with --agenda"),
            (("--export", "csv"), "--export writes only ics"),
            (("--next", "--agenda"), "choose one of --agenda, --next, --export, --search, --import, --sync and --where"),
            (("now",), "unexpected argument 'now'"),
            (("-a", "-d", "2", "--days=3"), "option '--days' given twice with different values"),
            (("-x", "ics", "--from", "1990-01-01", "--from=1990-01-02"), "option '--from' given twice with different values"),
            (("-q",), "unknown option '-q'"),
            (("--import", "-", "--force-delete"), "--force-delete goes with --sync"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_tulvo(*args), (2, "", "tulvo: " + message + "\n" + USAGE))

    def test_path_limit_as_the_calendar_has_it(self):
        # 38 + "/" + "CAL6.90" = 46 characters: read.  One of 44 with
        # "/CAL6.90" makes 52: the path on standard error, status 1, and
        # nothing on standard output (an export redirected to a file leaves
        # it empty).
        for length in (38, 44):
            d = tempfile.mkdtemp(prefix="tulvo-" + "d" * (length - len("/tmp/tulvo-") - 8), dir="/tmp")
            self.assertEqual(len(d), length)
            too_long = "tulvo: %s/CAL6.90: path longer than 50 characters\n" % d
            try:
                for args in (["--agenda", "1990-06-01"], ["--export", "ics"], ["--next"]):
                    with self.subTest(length=length, args=args):
                        if args == ["--export", "ics"] and length == 44:
                            calendar_data.write(d, "CAL6.90", b"")
                        status, out, err = calendar_data.run(BINARY, args, d, at="1990-06-01 08:00:00")
                        # The directory holds no calendar file (but for one export).
                        hint = "" if os.listdir(d) else (
                            "tulvo: no calendar files in %s; TULVO names the data directory\n" % d)
                        if length == 38:
                            self.assertEqual((status, err), (0, hint))
                        elif args == ["--next"]:
                            name = d + "/app06-01.90"
                            self.assertEqual((status, out.decode(), err),
                                             (1, "", hint + "tulvo: %s: path longer than 50 characters\n" % name))
                        else:
                            self.assertEqual((status, out.decode(), err), (1, "", hint + too_long))
            finally:
                shutil.rmtree(d)

    def test_a_data_directory_that_is_not_there(self):
        missing = os.path.join(self.data, "missing")
        for args in (["--agenda"], ["--next"], ["--export", "ics"], ["--search", "tea"]):
            with self.subTest(args=args):
                status, out, err = calendar_data.run(BINARY, args, missing)
                self.assertEqual((status, out, err), (1, b"", "tulvo: no data directory %s\n" % missing))

    def test_a_directory_without_calendar_files_gets_a_hint(self):
        empty = tempfile.mkdtemp(prefix="tulvo-empty.", dir="/tmp")
        try:
            calendar_data.write(empty, "notes.txt", b"not a calendar file")
            calendar_data.write(empty, "CAL06.90", b"")  # a name the calendar never opens
            hint = "tulvo: no calendar files in %s; TULVO names the data directory\n" % empty
            for args in (["--agenda"], ["--next"], ["--export", "ics"]):
                with self.subTest(args=args):
                    status, out, err = calendar_data.run(BINARY, args, empty)
                    self.assertEqual((status, err), (0, hint))
            # One calendar file, and the hint is gone.
            calendar_data.write(empty, "app01-01.91", calendar_data.day_file(datetime.date(1991, 1, 1), {}))
            self.assertEqual(calendar_data.run(BINARY, ["--agenda"], empty), (0, b"", ""))
        finally:
            shutil.rmtree(empty)

    def test_output_that_cannot_be_written(self):
        with open("/dev/full", "wb") as full:
            status, _, err = calendar_data.run(BINARY, ["--agenda"], self.data, stdout=full)
        self.assertEqual((status, err), (1, "tulvo: cannot write the output: No space left on device\n"))


class AlarmOptions(unittest.TestCase):
    """tulvo-alarm's options, parsed as tulvo's are; only those that end
    before the wait."""

    def run_alarm(self, *args):
        alarm = os.path.join(os.path.dirname(BINARY), "tulvo-alarm")
        env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "")}
        p = subprocess.run([alarm] + list(args), env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def test_help_version_and_their_short_forms(self):
        status, out, err = self.run_alarm("--help")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(ALARM_USAGE + "\n"), out)
        for args in (["-h"], ["--he"], ["--exec=true", "-h"]):
            self.assertEqual(self.run_alarm(*args), (0, out, ""))
        for args in (["--version"], ["-V"], ["--vers"]):
            self.assertEqual(self.run_alarm(*args), (0, "tulvo-alarm 2.03\n", ""))

    def test_mistakes_exit_2_with_the_usage(self):
        cases = [
            (("--bogus",), "unknown option '--bogus'"),
            (("-q",), "unknown option '-q'"),
            (("--exec",), "option '--exec' needs a value"),
            (("--status=now",), "option '--status' takes no value"),
            (("--exec=a", "--exec", "b"), "option '--exec' given twice with different values"),
            (("--", "--help"), "unexpected argument '--help'"),
            (("now",), "unexpected argument 'now'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_alarm(*args), (2, "", "tulvo-alarm: " + message + "\n" + ALARM_USAGE))


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s path-to-tulvo" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
