#!/usr/bin/python3
"""Bytes the program sends to the terminal for what a user does most, on an
80 x 25 pseudo terminal of its own, for a few terminal types: the first
screen, a character typed into a day's note, the highlight moved to the next
day (Tab), the first character typed after such a move, a month change
(Ctrl-Right) and the peak resident memory of the process at the end.  The date is fixed (libfaketime, when installed) so that
every run draws the same month.

    bench/screen_bytes.py path-to-tulvo [TERM...]
"""
import glob
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time
import fcntl

TERMS = ["xterm-256color", "tmux-256color", "screen", "linux"]
CTRL_RIGHT = b"\x1b[1;5C"


def read_quiet(fd, quiet=0.15, limit=5.0):
    """What arrives until nothing has come for `quiet` seconds."""
    out = b""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    return out


def wait_for(fd, text, limit=5.0):
    out = b""
    end = time.monotonic() + limit
    while text not in out:
        if time.monotonic() > end:
            raise RuntimeError("%r did not come" % text)
        out += read_quiet(fd, 0.05, 0.5)
    return out + read_quiet(fd)


def faketime_lib():
    for pattern in ("/usr/lib/*/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1"):
        found = glob.glob(pattern)
        if found:
            return found[0]
    return None


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run(binary, term, samples=8):
    data = tempfile.mkdtemp(prefix="tulvo-bytes-")
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": data,
        "TERM": term,
        "LANG": "C.UTF-8",
        "TULVO": data,
        "XDG_STATE_HOME": data,
        "TZ": "UTC",
    }
    lib = faketime_lib()
    if lib:
        env["LD_PRELOAD"] = lib
        env["FAKETIME"] = "@1990-06-15 09:10:00"
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(binary, [binary], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    try:
        figures = {}
        figures["first screen"] = len(wait_for(fd, b"Calendar"))
        os.write(fd, b"\r")
        figures["month screen"] = len(wait_for(fd, b"F5 COLOR"))
        typed = []
        for ch in b"abcdefgh"[:samples]:
            os.write(fd, bytes([ch]))
            typed.append(len(read_quiet(fd)))
        figures["typed character"] = statistics.median(typed)
        # A note typed makes the month modified: saved first (F3, a
        # sequence every one of these terminals is understood to send), so
        # that Ctrl-Right changes the month without a question.
        os.write(fd, b"\x1bOR")
        read_quiet(fd, 0.3)
        moves = []
        for _ in range(samples):
            os.write(fd, b"\t")
            moves.append(len(read_quiet(fd)))
        figures["day move"] = statistics.median(moves)
        # The first character typed on the day the highlight moved to: its
        # glyph alone when the move ended in the pen it is drawn in.
        after_move = []
        for ch in b"abcdefgh"[:samples]:
            os.write(fd, b"\t")
            read_quiet(fd)
            os.write(fd, bytes([ch]))
            after_move.append(len(read_quiet(fd)))
        figures["typed after move"] = statistics.median(after_move)
        os.write(fd, b"\x1bOR")
        read_quiet(fd, 0.3)
        os.write(fd, CTRL_RIGHT)
        figures["month change"] = len(read_quiet(fd, 0.3))
        figures["peak RSS kB"] = peak_rss_kb(pid)
        return figures
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(fd)
        shutil.rmtree(data, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    terms = sys.argv[2:] or TERMS
    rows = [(term, run(binary, term)) for term in terms]
    names = list(rows[0][1].keys())
    print("screen bytes (80 x 25 pty)")
    print("%-16s" % "TERM" + "".join("%18s" % n for n in names))
    for term, figures in rows:
        print("%-16s" % term + "".join("%18g" % figures[n] for n in names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
