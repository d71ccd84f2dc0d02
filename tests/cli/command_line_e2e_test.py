"""The command line of the real binary, run as a login script or cron runs
it: no terminal, a fixture data directory, the clock at Friday 15 June 1990
09:10 (libfaketime, TZ=UTC).  Usage: command_line_e2e_test.py path-to-tulvo"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import calendar_data  # noqa: E402

BINARY = None
USAGE = ("usage: tulvo [--agenda [YYYY-MM-DD] [--days N] | --next | --export ics [--from YYYY-MM-DD] "
         "[--to YYYY-MM-DD] | --import FILE|- [--dry-run] [--from YYYY-MM-DD] [--to YYYY-MM-DD] | "
         "--sync DIR | --help | --version]\n")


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
            "  xx:yy pm Y No time\n"
            "   9:00 am   " + "A" * 67 + "\n"
            "  AAAAAAAA A AAAAAAAAAA\n"))            # the rest of a line of 100
        self.assertEqual(err, self.unreadable("app06-17.90"))
        self.assertEqual(status, 1)
        self.assertEqual(self.run_tulvo("--agenda", "1990-09-03"), (1, "", self.unreadable("CAL9.90")))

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
        ]
        for at, expected in cases:
            with self.subTest(at=at):
                self.assertEqual(self.run_tulvo("--next", at=at), (0, expected, ""))
        self.assertEqual(self.run_tulvo("--next", at="1990-06-17 09:00:00"), (1, "", self.unreadable("app06-17.90")))

    def test_help_and_version(self):
        status, out, err = self.run_tulvo("--help")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(USAGE), out)
        for option in ("--agenda", "--days", "--next", "--export ics", "--from", "--to", "--version"):
            self.assertIn(option, out)
        self.assertEqual(self.run_tulvo("--version"), (0, "tulvo 2.03\n", ""))

    def test_bad_arguments_exit_2_with_the_usage(self):
        cases = [
            (("--bogus",), "unknown option '--bogus'"),
            (("--agenda", "1990-02-30"), "no such day: '1990-02-30'"),
            (("--agenda", "--days", "0"), "--days takes a number of days from 1 to 366"),
            (("--days", "7"), "--days goes with --agenda"),
            (("--export", "csv"), "--export writes only ics"),
            (("--next", "--agenda"), "choose one of --agenda, --next, --export, --import and --sync"),
            (("now",), "unexpected argument 'now'"),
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
                        if length == 38:
                            self.assertEqual((status, err), (0, ""))
                        elif args == ["--next"]:
                            name = d + "/app06-01.90"
                            self.assertEqual((status, out.decode(), err),
                                             (1, "", "tulvo: %s: path longer than 50 characters\n" % name))
                        else:
                            self.assertEqual((status, out.decode(), err), (1, "", too_long))
            finally:
                shutil.rmtree(d)

    def test_output_that_cannot_be_written(self):
        with open("/dev/full", "wb") as full:
            status, _, err = calendar_data.run(BINARY, ["--agenda"], self.data, stdout=full)
        self.assertEqual((status, err), (1, "tulvo: cannot write the output: No space left on device\n"))


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s path-to-tulvo" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
