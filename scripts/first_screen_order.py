#!/usr/bin/python3
"""Writes link/first_screen.ld: the functions that the calendar runs up to
its first screen (the year overview, on an empty data directory and on one
with a year of notes and appointments) and on its way out by Esc, as input
sections that the linker places together at the head of the program's code.

Why: the kernel maps a program's code in blocks around each page it runs
(fault-around), so the first screen's code spread through the whole binary
keeps all of it resident, while the same code in one place keeps only a
few blocks of it.  A function missing from the list (new, or renamed since
the list was made) only lies where it would lie anyway; run this again
after the start's code has changed:

    cmake -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j4
    python3 scripts/first_screen_order.py build/tulvo
    cmake --build build -j4 && python3 bench/memory.py build/tulvo 5

With --check it writes nothing and says which of the functions that ran
the list lacks (status 1 when it lacks any).

It runs the program under valgrind's callgrind in tmux (80 x 25), reads the
names of the functions that ran and finds each one's input section in the
link map that the build writes beside the program (tulvo.map)."""
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
OUTPUT = os.path.join(SOURCE, "link", "first_screen.ld")
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import calendar_data  # noqa: E402


def run_to_first_screen(binary, tmp, name, data, env_extra):
    """The function names that callgrind saw run in `binary`, started on
    `data` in tmux and ended by Esc at its first screen."""
    # One file for each process (%p), so that none writes over another.
    out = os.path.join(tmp, name + ".callgrind.%p")
    socket = os.path.join(tmp, name + ".tmux")
    env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8", "TZ": "UTC", "HOME": tmp,
           "TULVO": data, "XDG_STATE_HOME": os.path.join(tmp, name + ".state")}
    env.update(env_extra)
    line = "exec env -i %s valgrind -q --tool=callgrind --demangle=no --callgrind-out-file=%s %s" % (
        " ".join(shlex.quote("%s=%s" % item) for item in env.items()), shlex.quote(out), shlex.quote(binary))
    tmux = ["tmux", "-S", socket]
    subprocess.run(tmux + ["-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", line], check=True)
    try:
        end = time.monotonic() + 120
        while "Calendar" not in subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                                               text=True).stdout:
            if time.monotonic() > end:
                raise RuntimeError("no first screen under callgrind")
            time.sleep(0.5)
        subprocess.run(tmux + ["send-keys", "Escape"], check=True)
        end = time.monotonic() + 60
        while subprocess.run(tmux + ["has-session"], capture_output=True).returncode == 0:
            if time.monotonic() > end:
                raise RuntimeError("the program did not end at Esc")
            time.sleep(0.5)
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
    ran = set()
    for dump in glob.glob(out.replace("%p", "*")):
        ran |= functions_run(dump, binary)
    if "main" not in ran:
        raise RuntimeError("callgrind saw no main in %s" % binary)
    return ran


def functions_run(dump, binary):
    """The names of the functions of `binary` in a callgrind file, which
    names each object and function once with its number, and by the number
    alone after that."""
    objects, functions, ran, current = {}, {}, set(), None
    for text in open(dump, encoding="utf-8", errors="replace"):
        match = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", text.rstrip("\n"))
        if not match:
            continue
        kind, number, label = match.groups()
        table = objects if kind.endswith("ob") else functions
        if label:
            table[number] = label
        if kind == "ob":
            current = objects[number]
        elif kind == "fn" and current == binary:
            ran.add(re.sub(r"'\d+$", "", functions[number]))
    return ran


def symbol_addresses(binary):
    """Every function symbol's addresses, by name (a local name can occur in
    more than one file)."""
    listing = subprocess.run(["nm", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    found = {}
    for text in listing.splitlines():
        fields = text.split()
        if len(fields) == 3 and fields[1] in "tTwWi":
            found.setdefault(fields[2], []).append(int(fields[0], 16))
    return found


def input_sections(map_file):
    """The code's input sections of the link map: (start, end, name)."""
    sections, pending = [], None
    for text in open(map_file, encoding="utf-8", errors="replace"):
        match = re.match(r"^ (\.text\S*)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+\S.*)?$", text.rstrip("\n"))
        if match:
            name, start, size = match.groups()
            if start is None:
                pending = name
                continue
            pending = None
        else:
            match = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+\S", text)
            if pending is None or not match:
                pending = None
                continue
            name, (start, size), pending = pending, match.groups(), None
        if int(start, 16) > 0 and int(size, 16) > 0:
            sections.append((int(start, 16), int(start, 16) + int(size, 16), name))
    return sorted(sections)


def main():
    args = sys.argv[1:]
    check = args[:1] == ["--check"]
    if check:
        args = args[1:]
    if len(args) != 1 or not os.access(args[0], os.X_OK):
        print("usage: %s [--check] path-to-tulvo (built with CMAKE_BUILD_TYPE=Release)" % sys.argv[0],
              file=sys.stderr)
        return 2
    binary = os.path.abspath(args[0])
    map_file = binary + ".map"
    if not os.path.exists(map_file):
        print("%s: no link map %s (the build writes it)" % (sys.argv[0], map_file), file=sys.stderr)
        return 1
    for tool in ("valgrind", "tmux", "nm"):
        if shutil.which(tool) is None:
            print("%s: needs %s" % (sys.argv[0], tool), file=sys.stderr)
            return 1
    tmp = tempfile.mkdtemp(prefix="tulvo-order.")
    try:
        empty = os.path.join(tmp, "empty")
        os.makedirs(empty)
        ran = run_to_first_screen(binary, tmp, "empty", empty, {})
        # A year of notes and sheets under a clock in its middle, so that the
        # first screen reads and marks days.
        year = os.path.join(tmp, "year")
        subprocess.run([sys.executable, os.path.join(SOURCE, "bench", "make_history.py"), year, "400"], check=True,
                       stdout=subprocess.DEVNULL)
        faketime = calendar_data.faketime_lib()
        ran |= run_to_first_screen(binary, tmp, "year", year, {
            "LD_PRELOAD": faketime, "FAKETIME": "@1990-06-15 09:10:00", "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    addresses = symbol_addresses(binary)
    sections = input_sections(map_file)
    chosen = {}
    for name in ran:
        for address in addresses.get(name, []):
            for start, end, section in sections:
                if start <= address < end:
                    chosen[section] = end - start
    # Start-up and cold parts have places of their own in the linker's
    # layout; a section of a whole file (".text") cannot be named alone.
    chosen = {s: size for s, size in chosen.items() if s.startswith(".text.") and not s.startswith(
        (".text.startup", ".text.unlikely", ".text.exit", ".text.hot"))}
    if check:
        listed = set()
        if os.path.exists(OUTPUT):
            listed = {line.strip()[2:-1] for line in open(OUTPUT) if line.startswith("*(")}
        missing = sorted(s for s in chosen if s not in listed)
        for section in missing:
            print("not listed: %s (%d bytes)" % (section, chosen[section]))
        print("%d of the %d sections that ran are not in %s (%d bytes)" % (
            len(missing), len(chosen), os.path.relpath(OUTPUT, SOURCE), sum(chosen[s] for s in missing)))
        return 1 if missing else 0
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    with open(OUTPUT, "w") as out:
        out.write("/* The calendar's code up to its first screen, placed at the head of its\n"
                  "   code: written by scripts/first_screen_order.py, which says why. */\n")
        for section in sorted(chosen):
            out.write("*(%s)\n" % section)
    print("%d functions ran, %d sections listed in %s" % (len(ran), len(chosen), os.path.relpath(OUTPUT, SOURCE)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
