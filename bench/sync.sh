#!/usr/bin/env bash
# Sync speed: 20,000 items, half of them appointments in 500 day sheets of
# the data directory, half events in a vdir of 10,000 files (as vdirsyncer
# leaves one) for another 500 days.  Printed: the first sync, which writes
# every item to the other side (goal: under 5 s), and the median of
# SYNC_RUNS (default 5) syncs with nothing changed (goal: under 0.5 s).
#   bench/sync.sh path-to-tulvo
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo" >&2
    exit 2
fi
exec /usr/bin/python3 - "$1" "${SYNC_RUNS:-5}" "$(cd "$(dirname "$0")/.." && pwd)" <<'PY'
import datetime, os, shutil, statistics, subprocess, sys, tempfile, time

tulvo, runs, source = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
sys.path.insert(0, os.path.join(source, "tests", "support"))
import calendar_data  # noqa: E402

root = tempfile.mkdtemp(prefix="tvsync.", dir="/tmp")
try:
    data, vdir, state = (os.path.join(root, n) for n in ("d", "v", "s"))
    for d in (data, vdir, state):
        os.mkdir(d)
    shutil.copy(os.path.join(source, "data", "MODEL.APT"), data)
    first = datetime.date(2027, 1, 1)
    for day in range(500):
        date = first + datetime.timedelta(days=day)
        appointments = {line: ("y" if line % 3 == 0 else " ", "Calendar %d.%d" % (day, line)) for line in range(4, 24)}
        calendar_data.write(data, "app%02d-%02d.%02d" % (date.month, date.day, date.year - 1900),
                            calendar_data.day_file(date, appointments))
    for i in range(10000):
        date = first + datetime.timedelta(days=500 + i // 20)
        minutes = 8 * 60 + (i % 20) * 30
        with open(os.path.join(vdir, "phone-%d.ics" % i), "w", newline="") as f:
            f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\n"
                    "UID:phone-%d@example.org\r\nDTSTAMP:20270101T000000Z\r\n"
                    "DTSTART:%sT%02d%02d00\r\nDURATION:PT30M\r\nSUMMARY:Phone event %d\r\n"
                    "END:VEVENT\r\nEND:VCALENDAR\r\n" % (i, date.strftime("%Y%m%d"), minutes // 60, minutes % 60, i))
    env = dict(os.environ, TULVO=data, XDG_STATE_HOME=state, TZ="UTC", TULVO_SHARE_DIR="")

    def timed():
        start = time.perf_counter()
        p = subprocess.run([tulvo, "--sync", vdir], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if p.returncode != 0:
            sys.exit("bench: tulvo --sync failed (%d): %s" % (p.returncode, p.stderr.decode(errors="replace")))
        return elapsed, p.stdout.decode(errors="replace").splitlines()[-1]

    first_time, summary = timed()
    if summary != "sync: 10000 to the vdir, 10000 to the calendar, 0 deleted, 0 conflicts":
        sys.exit("bench: the first sync did not carry every item: " + summary)
    again = []
    for _ in range(runs):
        elapsed, summary = timed()
        if summary != "sync: 0 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts":
            sys.exit("bench: a sync with nothing changed carried something: " + summary)
        again.append(elapsed)
    print("sync of 20,000 items: first %.2f s (goal < 5 s), nothing changed %.3f s (median of %d; goal < 0.5 s)"
          % (first_time, statistics.median(again), runs))
finally:
    shutil.rmtree(root, ignore_errors=True)
PY
