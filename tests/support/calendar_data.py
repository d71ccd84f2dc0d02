"""A data directory for the tests of the command line, and the way to run the
real binary on it without a terminal.

The files are written the way the calendar writes them (DOS text: CR LF
line ends, code page 437, a day sheet closed by Ctrl-Z), built here from the
layout of the formats, not by the program.  The directory holds notes and
appointments across a month and a year boundary, DOS names in upper and
lower case, damaged files, files that cannot be read (a FIFO and a
directory where files belong) and names the calendar never opens.
"""

import calendar
import datetime
import glob
import os
import shutil
import subprocess
import tempfile

BAR = b"\xb3"   # the rule at the left of a note line
RULE = b"\xc4"  # the rule after a day number
CRLF = b"\r\n"

# 15 June 1990, a Friday: "today" of every run that reads the clock.
TODAY = "1990-06-15 09:10:00"

# Text after the alarm column is 67 characters at most: this one fills it,
# with box drawing and accented letters that take two or three octets each
# in UTF-8, so that its iCalendar line must be folded.
LONG_TEXT = "Board meeting \u2554\u2550\u2550\u2550\u2550\u2557 r\u00e9sum\u00e9s, budget; \u00e0 d\u00e9cider \u2502 \u00c5ngstr\u00f6m caf\u00e9 \u00fcbe"
assert len(LONG_TEXT) == 67, len(LONG_TEXT)


def cp437(text):
    return text.encode("cp437")


def month_file(year, month, notes):
    """A month calendar file: 24 lines of 77 characters, seven cells of 11
    a line.  notes maps a day to its three note lines (str, up to 10
    characters each, or bytes as they stand)."""
    first_weekday = (datetime.date(year, month, 1).weekday() + 1) % 7  # Sunday 0
    length = calendar.monthrange(year, month)[1]
    lines = []
    for week in range(6):
        for j in range(4):
            line = b""
            for weekday in range(7):
                day = week * 7 + weekday + 1 - first_weekday
                in_month = 1 <= day <= length
                if j == 0:
                    line += (b"%2d" % day if in_month else b"  ") + RULE * 9
                else:
                    text = notes.get(day, ["", "", ""])[j - 1] if in_month else ""
                    raw = text if isinstance(text, bytes) else cp437(text)
                    assert len(raw) <= 10, text
                    line += BAR + raw.ljust(10)
            lines.append(line)
    return b"".join(line + CRLF for line in lines)


def slot_time(line):
    """The time the template gives sheet line 4-24: 8:00 am on, half-hourly."""
    minutes = 8 * 60 + (line - 4) * 30
    hour, minute = divmod(minutes, 60)
    return "%2d:%02d %sm" % ((hour - 1) % 12 + 1, minute, "a" if hour < 12 else "p")


def sheet_line(line, flag, text):
    return cp437(slot_time(line)) + BAR + cp437(flag) + BAR + cp437(text)


def day_file(date, appointments, raw_lines=None):
    """A day sheet: 25 lines of 78 characters and Ctrl-Z.  appointments maps
    a sheet line (4-24) to (flag, text); raw_lines maps a line to bytes that
    stand as they are (a damaged file)."""
    lines = [cp437("%s %2d-%2d-%2d" % (date.strftime("%A").upper(), date.month, date.day, date.year - 1900)),
             cp437(" Time") + BAR + b"am" + BAR + b"A" + BAR + b" Appointment",
             cp437("     ") + BAR + b"pm" + BAR + b" " + BAR,
             RULE * 78]
    for line in range(4, 25):
        flag, text = appointments.get(line, (" ", ""))
        lines.append(sheet_line(line, flag, text))
    for line, raw in (raw_lines or {}).items():
        lines[line] = raw
    return b"".join((line if len(line) >= 78 else line.ljust(78)) + CRLF for line in lines) + b"\x1a"


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def make_data_dir():
    """The fixture data directory under /tmp (its paths must stay within the
    program's 50 characters); the caller removes it."""
    d = tempfile.mkdtemp(prefix="tulvo-cli.", dir="/tmp")
    D = datetime.date
    write(d, "CAL6.90", month_file(1990, 6, {
        15: ["Caf\u00e9 with ", "Zo\u00eb", ""],            # a line ended early, then the next
        30: ["Quarter en", "d \u2554\u2550\u2550\u2557 box", ""],  # a full line runs on
    }))
    write(d, "CAL7.90", month_file(1990, 7, {1: ["Canada Day", "", ""]}))
    write(d, "CAL12.90", month_file(1990, 12, {31: ["New Year's", " Eve", ""]}))
    write(d, "cal1.91", month_file(1991, 1, {1: ["\u00d1ame stew ", "", "3rd line"]}))
    # Damaged: cut short after two lines of the first week, a NUL in a note.
    august = month_file(1990, 8, {1: [b"Cut\x00short", "", ""]})
    write(d, "CAL8.90", august[: 79 * 2 + 20])
    # The calendar never opens this name (CAL6.90 is June): nothing of it shows.
    write(d, "CAL06.90", month_file(1990, 6, {14: ["Not mine", "", ""]}))

    write(d, "APP06-15.90", day_file(D(1990, 6, 15), {
        6: ("y", "Dentist"),
        7: (" ", "Call Ann, re: invoice; ok \\ done"),
        8: ("Y", LONG_TEXT),
        16: ("y", "Tea"),
        24: ("x", "Gym"),
    }))
    # Damaged: a NUL and an Escape in the text, a time that is none, a line
    # of 100 characters that pushes the rest of the file down a line.
    write(d, "app06-16.90", day_file(D(1990, 6, 16), {}, {
        4: sheet_line(4, "y", "Esc \x1b[31m and NUL") .replace(b"NUL", b"N\x00L"),
        5: cp437("xx:yy pm") + BAR + b"Y" + BAR + b"No time",
        6: sheet_line(6, " ", "A" * 89),
    }))
    write(d, "app06-30.90", day_file(D(1990, 6, 30), {20: ("y", "Close the books")}))
    write(d, "app07-01.90", day_file(D(1990, 7, 1), {4: ("Y", "Parade")}))
    write(d, "APP12-31.90", day_file(D(1990, 12, 31), {12: ("y", "Lunch"), 24: ("Y", "Party")}))
    write(d, "app01-01.91", day_file(D(1991, 1, 1), {5: (" ", "Sleep in")}))
    # Times as people write them, out of order down the sheet: Pm, PM and
    # P for the afternoon, hours past 12 with the am/pm column blank, and
    # one that could be either half of the day.
    write(d, "APP07-02.90", day_file(D(1990, 7, 2), {9: (" ", "Late morning")}, {
        4: cp437(" 3:00 Pm") + BAR + b"Y" + BAR + b"Pm meeting",
        5: cp437("17:30  m") + BAR + b"y" + BAR + b"Gym at half past five",
        6: cp437(" 9:30  m") + BAR + b" " + BAR + b"Which half",
        7: cp437(" 1:00 PM") + BAR + b" " + BAR + b"Lunch",
        8: cp437(" 8:00 P ") + BAR + b" " + BAR + b"Dinner",
    }))
    write(d, "app02-30.90", day_file(D(1990, 3, 2), {5: ("y", "No such day")}))
    # The template stands in for a day without a file on the screen; the
    # command line shows only a day's own file.
    write(d, "MODEL.APT", day_file(D(1990, 1, 1), {10: ("Y", "From the template")}))
    # Special days: in October, which has no file, the month shows the label.
    # A label split with a hyphen over the two note lines joins whole.
    write(d, "spec.day", b"0 9 3 0 0 Unity Day\r\n0 5 15 0 0 Not today\r\n0 10 11 0 0 Thanks-   giving\r\n")

    os.mkfifo(os.path.join(d, "app06-17.90"))  # no plain file: cannot be read
    os.mkdir(os.path.join(d, "CAL9.90"))
    return d


def faketime_lib():
    for pattern in ("/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1",
                    "/usr/local/lib/faketime/libfaketime.so.1"):
        found = glob.glob(pattern)
        if found:
            return found[0]
    raise SystemExit("FAIL: libfaketime is not installed (package faketime)")


def run(binary, args, data_dir, at=TODAY, locale="C.UTF-8", stdout=subprocess.PIPE, state_home=None, tz="UTC",
        env_extra=None, stdin_bytes=None, preexec_fn=None):
    """Runs the binary as cron would: no terminal, no TERM, stdin from
    /dev/null (or the bytes given), in a session of its own; the clock at
    `at` (UTC) through libfaketime, preloaded, in the time zone `tz`;
    XDG_STATE_HOME set only when `state_home` is given (there is no HOME).
    Returns (status, stdout bytes, stderr text)."""
    env = {"PATH": "/usr/bin:/bin", "TZ": tz, "LC_ALL": locale, "TULVO": data_dir,
           # No shipped spec.day or template from the build tree: only the fixture's files.
           "TULVO_SHARE_DIR": "",
           "LD_PRELOAD": faketime_lib(), "FAKETIME": "@" + at, "FAKETIME_DONT_FAKE_MONOTONIC": "1",
           # A sanitizer build runs too: libfaketime is preloaded ahead of
           # the ASan runtime, which ASan accepts only with this setting.
           # A report lands on standard error, which every test compares.
           "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])),
           "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS", "print_stacktrace=1")}
    if data_dir is None:
        del env["TULVO"]
    if state_home is not None:
        env["XDG_STATE_HOME"] = state_home
    env.update(env_extra or {})
    stdin = {"input": stdin_bytes} if stdin_bytes is not None else {"stdin": subprocess.DEVNULL}
    p = subprocess.run([binary] + args, env=env, stdout=stdout, stderr=subprocess.PIPE, start_new_session=True,
                       timeout=120, preexec_fn=preexec_fn, **stdin)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def snapshot(directory):
    """Names, sizes and modification times: what a run must leave as it was."""
    out = {}
    for name in os.listdir(directory):
        st = os.lstat(os.path.join(directory, name))
        out[name] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return out


def remove(directory):
    shutil.rmtree(directory, ignore_errors=True)


def khal_of_its_own(home, store, tz="UTC"):
    """A khal that reads nothing of the user's: its configuration, database
    and directories under `home` (made), its one calendar "home" the vdir
    `store`, its times in `tz`.  Returns its command's first words and its
    environment.  Fails the calling test where khal is not installed."""
    if shutil.which("khal") is None:
        raise AssertionError("khal is not installed (Debian package khal)")
    os.makedirs(home, exist_ok=True)
    os.makedirs(store, exist_ok=True)
    config = os.path.join(home, "config")
    with open(config, "w") as f:
        f.write("[calendars]\n[[home]]\npath = %s\n[locale]\ntimeformat = %%H:%%M\ndateformat = %%Y-%%m-%%d\n"
                "longdateformat = %%Y-%%m-%%d\ndatetimeformat = %%Y-%%m-%%d %%H:%%M\n"
                "longdatetimeformat = %%Y-%%m-%%d %%H:%%M\nlocal_timezone = %s\ndefault_timezone = %s\n"
                "[default]\ndefault_calendar = home\n[sqlite]\npath = %s\n"
                % (store, tz, tz, os.path.join(home, "khal.db")))
    env = dict(os.environ, TZ=tz, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config.d"), LC_ALL="C.UTF-8")
    return ["khal", "-c", config], env
