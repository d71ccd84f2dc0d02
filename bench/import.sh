#!/usr/bin/env bash
# Import speed: a generated calendar of 10,000 timed events over 2,000 days,
# imported by tulvo (about 2,000 day sheets written) and, side by side in the
# same run, by calcurse (one file written) when it is installed.  Each is
# run IMPORT_RUNS times (default 5) into a fresh directory, turn about; the
# medians are printed, and their ratio, which is to stay at most 3.
#   bench/import.sh path-to-tulvo
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo" >&2
    exit 2
fi
exec /usr/bin/python3 - "$1" "${IMPORT_RUNS:-5}" <<'PY'
import datetime, os, shutil, statistics, subprocess, sys, tempfile, time

tulvo, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
here = os.path.dirname(os.path.abspath(tulvo))
model = None
for candidate in (os.path.join(here, "..", "data", "MODEL.APT"), os.path.join(os.getcwd(), "data", "MODEL.APT")):
    if os.path.exists(candidate):
        model = candidate
        break

root = tempfile.mkdtemp(prefix="tvbench.", dir="/tmp")
try:
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//tulvo bench//EN"]
    first = datetime.date(2027, 1, 1)
    for i in range(10000):
        day = (first + datetime.timedelta(days=i // 5)).strftime("%Y%m%d")
        hour, minute = 8 + (i % 5) * 2, (i * 7) % 4 * 15
        lines += ["BEGIN:VEVENT", "UID:bench-%d@example.org" % i, "DTSTAMP:20270101T000000Z",
                  "DTSTART:%sT%02d%02d00" % (day, hour, minute), "DTEND:%sT%02d%02d00" % (day, hour + 1, minute),
                  "SUMMARY:Appointment number %d with someone" % i, "END:VEVENT"]
    lines.append("END:VCALENDAR")
    ics = os.path.join(root, "bench.ics")
    with open(ics, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")

    def timed(argv, env):
        start = time.perf_counter()
        p = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if p.returncode != 0:
            sys.exit("bench: %s failed (%d): %s" % (argv[0], p.returncode, p.stderr.decode(errors="replace")))
        return elapsed, p.stdout.decode(errors="replace")

    calcurse = shutil.which("calcurse")
    ours, theirs = [], []
    for run in range(runs):
        data = os.path.join(root, "tulvo-%d" % run)
        os.mkdir(data)
        if model:
            shutil.copy(model, data)
        env = dict(os.environ, TULVO=data, XDG_STATE_HOME=os.path.join(root, "state-%d" % run), TZ="UTC")
        elapsed, out = timed([tulvo, "--import", ics], env)
        if not out.endswith("imported 10000, updated 0, unchanged 0, skipped 0 "
                            "(no room 0, outside the window 0, not events 0)\n"):
            sys.exit("bench: tulvo did not import every event: " + out[-300:])
        sheets = len([n for n in os.listdir(data) if n.startswith("app")])
        if sheets != 2000:
            sys.exit("bench: tulvo wrote %d day sheets, not 2000" % sheets)
        ours.append(elapsed)
        if calcurse:
            other = os.path.join(root, "calcurse-%d" % run)
            os.mkdir(other)
            theirs.append(timed([calcurse, "-D", other, "-i", ics], dict(os.environ, HOME=root))[0])
        # Each run's files stay until the end: files deleted just before
        # would slow the next run's new files (ext4 passes over recently
        # freed inodes when it allocates), which an import on a user's
        # directory does not meet.
    days = 2000
    print("import of 10000 timed events over %d days: tulvo %.3f s (median of %d; %d day sheets written)"
          % (days, statistics.median(ours), runs, days), end="")
    if theirs:
        ratio = statistics.median(ours) / statistics.median(theirs)
        print(", calcurse %.3f s (one file); ratio %.2f (at most 3)" % (statistics.median(theirs), ratio))
    else:
        print("; calcurse is not installed: no ratio")
finally:
    shutil.rmtree(root, ignore_errors=True)
PY
