#!/usr/bin/env bash
# Export speed: `--export ics` of a data directory of 14,412 files
# (bench/make_history.py) and, side by side in the same run, `calcurse -x
# ical` of the same events (tulvo's export imported into a calcurse
# directory first) when calcurse is installed.  Each is run EXPORT_RUNS
# times (default 11), turn about, its output thrown away; the minimum,
# median and maximum of each are printed, and the ratios of the three, whose
# median is to stay at most 1.
#   bench/export.sh path-to-tulvo      (FILES, EXPORT_RUNS)
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo" >&2
    exit 2
fi
exec /usr/bin/python3 - "$1" "${FILES:-14412}" "${EXPORT_RUNS:-11}" "$(dirname "$0")" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time

tulvo, files, runs, here = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
# Under /tmp: the data paths must stay within the program's 50 characters.
root = tempfile.mkdtemp(prefix="tvexport.", dir="/tmp")
try:
    data, state = os.path.join(root, "data"), os.path.join(root, "state")
    os.mkdir(state)
    subprocess.run([sys.executable, os.path.join(here, "make_history.py"), data, str(files)], check=True,
                   stdout=subprocess.DEVNULL)
    env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8", TULVO=data, XDG_STATE_HOME=state, HOME=root)

    def timed(argv, out=subprocess.DEVNULL):
        """The run's time on the clock and its processor time (user and
        system, its children's too), in seconds."""
        start = time.perf_counter()
        p = subprocess.Popen(argv, env=env, stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            sys.exit("bench: %s failed (%d)" % (argv[0], p.returncode))
        return elapsed, usage.ru_utime + usage.ru_stime

    ics = os.path.join(root, "history.ics")
    with open(ics, "wb") as f:
        timed([tulvo, "--export", "ics"], f)
    calcurse = shutil.which("calcurse")
    other = os.path.join(root, "calcurse")
    if calcurse:
        os.mkdir(other)
        subprocess.run([calcurse, "-D", other, "-i", ics], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(timed([tulvo, "--export", "ics"]))
        if calcurse:
            theirs.append(timed([calcurse, "-D", other, "-xical"]))

    def figures(times):
        return "min %.3f / median %.3f / max %.3f s" % (min(times), statistics.median(times), max(times))

    for what, index in (("time", 0), ("processor time", 1)):
        mine = [t[index] for t in ours]
        print("export of %d files, %s (%d runs): tulvo %s" % (files, what, runs, figures(mine)))
        if theirs:
            other_times = [t[index] for t in theirs]
            print("  calcurse -x ical of the same events: %s" % figures(other_times))
            print("  ratio min / median / max: %.2f / %.2f / %.2f (median at most 1.0)"
                  % (min(mine) / min(other_times), statistics.median(mine) / statistics.median(other_times),
                     max(mine) / max(other_times)))
        else:
            print("  calcurse is not installed: no ratio")
finally:
    shutil.rmtree(root, ignore_errors=True)
PY
