#!/usr/bin/env bash
# Import speed and memory: mixed calendars of 10,000 and 100,000 events
# (bench/make_ics.py: timed events in two time zones and UTC, all-day
# events, display and audio alarms, weekly series) imported by tulvo and,
# side by side in the same run, by calcurse when it is installed.  Each is
# run IMPORT_RUNS times (default 5) into a fresh directory, turn about; for
# each size it prints the times and the peak resident memory (min / median /
# max), the ratios of each pair of runs, and at the end how tulvo's peak
# grows from the smaller file to the larger.  Goals: a median time at most 3
# times calcurse's at both sizes, a peak at the larger size at most 2 times
# calcurse's and within 1.5 times tulvo's own at the smaller.
#   bench/import.sh path-to-tulvo        (IMPORT_SIZES="10000 100000" to choose)
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
exec /usr/bin/python3 - "$1" "${IMPORT_RUNS:-5}" "$here/make_ics.py" ${IMPORT_SIZES:-10000 100000} <<'PY'
import os, re, shutil, statistics, subprocess, sys, tempfile, time

tulvo, runs, make_ics = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
sizes = [int(n) for n in sys.argv[4:]]
here = os.path.dirname(os.path.abspath(tulvo))
model = None
for candidate in (os.path.join(here, "..", "data", "MODEL.APT"), os.path.join(os.getcwd(), "data", "MODEL.APT")):
    if os.path.exists(candidate):
        model = candidate
        break


def run_measured(argv, env, ok=(0,)):
    """Wall time (s), peak resident memory (KB) and standard output of one run.  The peak is
    /usr/bin/time's: the program's own, not that of a fork of this script before it."""
    peak_file = os.path.join(root, "peak")
    start = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if p.returncode not in ok:
        sys.exit("bench: %s failed (%d): %s" % (argv[0], p.returncode, p.stderr.decode(errors="replace")[-500:]))
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    return elapsed, peak, p.stdout.decode(errors="replace")


def spread(values, unit="%.3f"):
    return " / ".join(unit % v for v in (min(values), statistics.median(values), max(values)))


root = tempfile.mkdtemp(prefix="tvbench.", dir="/tmp")
try:
    calcurse = shutil.which("calcurse")
    peaks = {}
    for n in sizes:
        ics = os.path.join(root, "mixed-%d.ics" % n)
        subprocess.run(["/usr/bin/python3", make_ics, str(n), ics], check=True)
        ours, theirs, our_peak, their_peak = [], [], [], []
        for run in range(runs):
            data = os.path.join(root, "tulvo-%d-%d" % (n, run))
            os.mkdir(data)
            if model:
                shutil.copy(model, data)
            env = dict(os.environ, TULVO=data, XDG_STATE_HOME=os.path.join(root, "state-%d-%d" % (n, run)), TZ="UTC")
            # Status 1: some day had no room for an event, which a mixed file has.
            elapsed, peak, out = run_measured([tulvo, "--import", ics], env, ok=(0, 1))
            summary = re.search(r"^imported (\d+), .*\n", out, re.M)
            if not summary or int(summary.group(1)) < n // 2:
                sys.exit("bench: tulvo did not import the events: " + out[-300:])
            ours.append(elapsed)
            our_peak.append(peak)
            if calcurse:
                other = os.path.join(root, "calcurse-%d-%d" % (n, run))
                os.mkdir(other)
                elapsed, peak, _ = run_measured([calcurse, "-D", other, "-i", ics], dict(os.environ, HOME=root, TZ="UTC"))
                theirs.append(elapsed)
                their_peak.append(peak)
            # Each run's files stay until the end: files deleted just before
            # would slow the next run's new files (ext4 passes over recently
            # freed inodes when it allocates), which an import on a user's
            # directory does not meet.
        size = os.path.getsize(ics) / 1e6
        print("%d events (%.1f MB), %d runs, min / median / max:" % (n, size, runs))
        print("  tulvo    time %s s, peak %s MB" % (spread(ours), spread([p / 1024 for p in our_peak], "%.1f")))
        if theirs:
            print("  calcurse time %s s, peak %s MB" % (spread(theirs), spread([p / 1024 for p in their_peak], "%.1f")))
            print("  ratio    time %s (median at most 3), peak %s" % (
                spread([a / b for a, b in zip(ours, theirs)], "%.2f"),
                spread([a / b for a, b in zip(our_peak, their_peak)], "%.2f")))
        peaks[n] = (statistics.median(our_peak), statistics.median(their_peak) if their_peak else None)
        for entry in os.listdir(root):
            if entry.startswith(("tulvo-", "calcurse-", "state-")):
                shutil.rmtree(os.path.join(root, entry), ignore_errors=True)
    if len(sizes) > 1:
        small, large = min(sizes), max(sizes)
        print("tulvo's peak at %d events: %.2f times its peak at %d (at most 1.5)" % (
            large, peaks[large][0] / peaks[small][0], small), end="")
        if peaks[large][1]:
            print("; %.2f times calcurse's (at most 2)" % (peaks[large][0] / peaks[large][1]))
        else:
            print()
finally:
    shutil.rmtree(root, ignore_errors=True)
PY
