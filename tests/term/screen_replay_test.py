#!/usr/bin/python3
"""The own screen writer against ncurses, through a terminal emulator.

The same scripted session (the first screen, Tab, Enter, typing, Tabs, F1,
the colour picker, Ctrl-L, resizes, a question on a terminal of 24 rows, a
save and Ctrl-Right, the way out) runs twice on an 80 x 25 pseudo terminal:
once as users run it and once with TULVO_OUTPUT=curses, where ncurses draws
the same cell buffer.  Each run's bytes go through pyte, and after every
step both emulated screens must be identical cell by cell (character,
colours, bold, reverse, underline) with the cursor at the same place, on
four terminal types and in a UTF-8 and a non-UTF-8 locale, and in
monochrome (NO_COLOR).  The terminal's own colours count as colours of
their own, as on a terminal whose background is not black.  A few texts are
checked too, so that two blank screens cannot pass.

    screen_replay_test.py path-to-tulvo
"""
import curses
import fcntl
import glob
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

TERMS = ["xterm-256color", "tmux-256color", "screen", "linux"]
LOCALES = ["C.UTF-8", "C"]
BCE = {"xterm-256color", "linux"}  # as their terminfo entries say


def faketime_lib():
    for pattern in ("/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1"):
        found = glob.glob(pattern)
        if found:
            return found[0]
    sys.exit("FAIL: libfaketime is not installed (package faketime)")


def preload(binary):
    """libfaketime, behind the ASan runtime of a sanitizer build, which has
    to come first."""
    libs = [faketime_lib()]
    try:
        linked = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    except OSError:
        linked = ""
    for line in linked.splitlines():
        parts = line.split()
        if parts and parts[0].startswith("libasan.so") and len(parts) >= 3:
            libs.insert(0, parts[2])
    return ":".join(libs)


def key_sequences(term):
    """The keys of the session as this terminal type sends them."""
    curses.setupterm(term, sys.__stdout__.fileno() if sys.__stdout__ else 1)
    def cap(name):
        value = curses.tigetstr(name)
        if not value:
            sys.exit("FAIL: %s has no %s" % (term, name))
        return value
    return {
        "F1": cap("kf1"), "F3": b"\x1bOR", "F5": cap("kf5"),
        "Right": cap("kcuf1"), "Down": cap("kcud1"),
        "C-Right": b"\x1b[1;5C", "BTab": b"\x1b[Z",
    }


class Screen(pyte.Screen):
    """pyte with REP (CSI n b), which ncurses uses where terminfo has it."""

    def draw(self, data):
        if data:
            self.last_drawn = data[-1]
        super().draw(data)

    def repeat_last(self, count=1, *args, **kwargs):
        if getattr(self, "last_drawn", None):
            super().draw(self.last_drawn * max(count, 1))


    bce = True

    def _erase(self, method, *args, **kwargs):
        # Without bce an erased cell takes the terminal's own colours.
        if self.bce:
            return method(*args, **kwargs)
        saved = self.cursor.attrs
        self.cursor.attrs = self.default_char
        try:
            return method(*args, **kwargs)
        finally:
            self.cursor.attrs = saved

    def erase_in_line(self, *args, **kwargs):
        return self._erase(super().erase_in_line, *args, **kwargs)

    def erase_in_display(self, how=0, *args, **kwargs):
        # Every cell of the lines (pyte's own recolours only those written
        # to before).
        if how == 0:
            rows = range(self.cursor.y + 1, self.lines)
        elif how == 1:
            rows = range(self.cursor.y)
        else:
            rows = range(self.lines)
        fill = self._blank()
        for y in rows:
            self.dirty.add(y)
            for x in range(self.columns):
                self.buffer[y][x] = fill
        if how in (0, 1):
            self.erase_in_line(how)

    def erase_characters(self, *args, **kwargs):
        return self._erase(super().erase_characters, *args, **kwargs)

    def _blank(self):
        return self.cursor.attrs._replace(data=" ") if self.bce else self.default_char

    # Characters inserted or shifted in at the end of the line are blanks
    # of the current background on a bce terminal (pyte leaves them unset).
    def insert_characters(self, count=None):
        count = count or 1
        line = self.buffer[self.cursor.y]
        cells = [line[x] for x in range(self.columns)]
        start = self.cursor.x
        cells[start:] = [self._blank()] * min(count, self.columns - start) + cells[start:]
        for x in range(self.columns):
            line[x] = cells[x]

    def delete_characters(self, count=None):
        count = count or 1
        line = self.buffer[self.cursor.y]
        cells = [line[x] for x in range(self.columns)]
        start = self.cursor.x
        cells[start:] = cells[start + count:] + [self._blank()] * min(count, self.columns - start)
        for x in range(self.columns):
            line[x] = cells[x]

    def select_graphic_rendition(self, *attrs, private=False):
        # pyte takes the bright colours (90-97, 100-107) as bold as well, so
        # that a later plain colour would leave the cell bold; a terminal
        # sets the colour alone.
        from pyte import graphics
        attrs = list(attrs) or [0]
        i = 0
        while i < len(attrs):
            attr = attrs[i]
            if attr in graphics.FG_AIXTERM:
                self.cursor.attrs = self.cursor.attrs._replace(fg=graphics.FG_AIXTERM[attr])
                i += 1
            elif attr in graphics.BG_AIXTERM:
                self.cursor.attrs = self.cursor.attrs._replace(bg=graphics.BG_AIXTERM[attr])
                i += 1
            else:
                width = 1
                if attr in (38, 48) and i + 1 < len(attrs):
                    width = 3 if attrs[i + 1] == 5 else 5
                super().select_graphic_rendition(*attrs[i:i + width])
                i += width


class Stream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, b="repeat_last")


def look(cell):
    """What a cell shows: a blank shows only its background (the
    foreground's, reversed) and an underline; bold is invisible on it.  The
    terminal's own colours are a colour of their own, as on a terminal whose
    background is not black: a cell drawn in them differs from one drawn
    grey on black."""
    fg, bg = cell.fg, cell.bg
    if cell.data == " ":
        return (" ", fg if cell.reverse else bg, cell.underscore)
    return (cell.data, fg, bg, cell.bold, cell.reverse, cell.underscore)


class Run:
    """The program on a pseudo terminal, its output fed to an emulator."""

    def __init__(self, binary, term, locale, data, curses_output, extra_env):
        self.columns, self.lines = 80, 25
        self.screen = Screen(self.columns, self.lines)
        self.screen.bce = term in BCE
        self.stream = Stream(self.screen)
        self.total = b""
        env = {
            "PATH": "/usr/bin:/bin", "HOME": data, "TERM": term, "LANG": locale, "LC_ALL": locale,
            "TULVO": data, "XDG_STATE_HOME": data, "TZ": "UTC",
            "LD_PRELOAD": preload(binary), "FAKETIME": "@1990-06-15 09:10:00",
            "ASAN_OPTIONS": "verify_asan_link_order=0",
        }
        env.update(extra_env)
        if curses_output:
            env["TULVO_OUTPUT"] = "curses"
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(binary, [binary], env)
        self.set_size(25, 80, signal_it=False)

    def set_size(self, lines, columns, signal_it=True):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))
        self.screen.resize(lines, columns)
        self.lines, self.columns = lines, columns

    def feed(self, chunk):
        self.stream.feed(chunk)
        self.total += chunk

    def send(self, keys):
        os.write(self.fd, keys)

    def picture(self):
        """Every cell's look and the cursor."""
        cells = []
        for y in range(self.screen.lines):
            row = self.screen.buffer[y]
            cells.extend(look(row[x]) for x in range(self.screen.columns))
        cursor = (self.screen.cursor.y, self.screen.cursor.x, self.screen.cursor.hidden)
        return cells, cursor

    def text(self):
        return "\n".join(self.screen.display)

    def end(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return status


def read_both(runs, quiet=0.1, limit=5.0, shown=None):
    """Feeds both emulators until neither program has sent anything for
    `quiet` seconds, and, with `shown`, both screens show that text: a
    program slow to start (a loaded machine) is waited for, not compared
    before it has drawn."""
    got = {run.fd: b"" for run in runs}
    end = time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select(list(got), [], [], quiet)
        if not ready:
            if shown is None or all(shown in run.text() for run in runs):
                break
            continue
        for fd in ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                got.pop(fd)
            else:
                got[fd] += chunk
                for run in runs:
                    if run.fd == fd:
                        run.feed(chunk)
        if not got:
            break


def first_difference(a, b, columns):
    cells_a, cursor_a = a
    cells_b, cursor_b = b
    for i, (x, y) in enumerate(zip(cells_a, cells_b)):
        if x != y:
            return "cell row %d column %d: %r, ncurses %r" % (i // columns, i % columns, x, y)
    if cursor_a != cursor_b:
        return "cursor %r, ncurses %r" % (cursor_a, cursor_b)
    return None


def session(keys):
    """(step name, keys or a resize, a text the step shows)."""
    steps = [("start", b"", "Calendar"), ("Tab", b"\t", None), ("Enter", b"\r", "JULY 1990")]
    steps += [("type %s" % ch, ch.encode(), None) for ch in "Dentist"]
    steps += [("Enter in a note", b"\r", None), ("type 9", b"9", "Dentist")]
    steps += [("Tab", b"\t", None), ("Tab", b"\t", None), ("Shift-Tab", keys["BTab"], None)]
    steps += [("F1", keys["F1"], None), ("any key", b"x", "JULY 1990")]
    steps += [("F5", keys["F5"], None), ("Right in the picker", keys["Right"], None),
              ("Down in the picker", keys["Down"], None), ("Esc", b"\x1b", None)]
    steps += [("Ctrl-L", b"\x0c", "Dentist"), ("larger", (30, 100), "Dentist"),
              ("too small", (20, 60), "needs at least"), ("80 x 25 again", (25, 80), "Dentist")]
    # One row short: the screen's rows 0-23, then 1-24 for the question on
    # the last row, and back.
    steps += [("80 x 24", (24, 80), "Dentist"), ("Esc asks", b"\x1b", "Exit? (y,n)"),
              ("n", b"n", "JULY 1990"), ("80 x 25 once more", (25, 80), "Dentist")]
    steps += [("F3", keys["F3"], None), ("Ctrl-Right", keys["C-Right"], "AUGUST 1990"),
              ("Esc", b"\x1b", None), ("Esc to the end", b"\x1b", None)]
    return steps


def check(binary, term, locale, extra_env=None):
    extra_env = extra_env or {}
    keys = key_sequences(term)
    dirs = [tempfile.mkdtemp(prefix="tulvo-replay-") for _ in range(2)]
    runs = [Run(binary, term, locale, dirs[0], False, extra_env),
            Run(binary, term, locale, dirs[1], True, extra_env)]
    if extra_env:
        locale += " " + " ".join("%s=%s" % item for item in extra_env.items())
    failures = []
    try:
        for name, action, expect in session(keys):
            for run in runs:
                if isinstance(action, tuple):
                    run.set_size(*action)
                elif action:
                    run.send(action)
            read_both(runs, shown=expect)
            difference = first_difference(runs[0].picture(), runs[1].picture(), runs[0].screen.columns)
            if difference:
                failures.append("%s %s, after %s: %s\nown writer:\n%s\nncurses:\n%s" % (
                    term, locale, name, difference, runs[0].text(), runs[1].text()))
                break
            if expect and expect not in runs[0].text():
                failures.append("%s %s, after %s: %r is not on the screen\n%s" % (
                    term, locale, name, expect, runs[0].text()))
                break
            if name == "F5":
                # The screen under the colour menu is blanks of grey on
                # black, which must not pass for the terminal's own colours:
                # ncurses sends them as colours, and so must the writer.
                blank = look(runs[0].screen.buffer[0][0])
                wanted = (" ", "default" if "NO_COLOR" in extra_env else "black", False)
                if blank != wanted:
                    failures.append("%s %s, under the colour menu: %r, expected %r" % (term, locale, blank, wanted))
                    break
        if not failures and runs[0].total == runs[1].total:
            failures.append("%s %s: the own writer sent what ncurses sent" % (term, locale))
    finally:
        for run in runs:
            run.end()
        for d in dirs:
            shutil.rmtree(d, ignore_errors=True)
    return failures


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    failures = []
    for term in os.environ.get("REPLAY_TERMS", " ".join(TERMS)).split():
        for locale in os.environ.get("REPLAY_LOCALES", " ".join(LOCALES)).split():
            failures += check(binary, term, locale)
    # The monochrome look: reverse, bold and underline without colours.
    failures += check(binary, "xterm-256color", "C.UTF-8", {"NO_COLOR": "1"})
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
