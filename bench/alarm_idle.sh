#!/usr/bin/env bash
# The alarm notifier at rest: tulvo-alarm watching a data directory of
# 1,000 day sheets (one flagged line each, on the days from tomorrow on) and
# an alarm armed for tomorrow.
#   - its start on that directory: from fork to the line it says when it is
#     ready ("waiting: ..."), on a pseudo-terminal, the median of 5 starts;
#   - its idle cost over ALARM_IDLE_SECONDS (default 60), from the kernel's
#     account of the process (/proc/PID/stat user + system time, and its
#     context switches: a notifier that polls or wakes up on a timer shows
#     them);
#   - once more across one saved sheet and one change of the alarm file, to
#     show that a wake-up does register.
#   bench/alarm_idle.sh path-to-tulvo-alarm
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo-alarm" >&2
    exit 2
fi
alarm=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
seconds=${ALARM_IDLE_SECONDS:-60}
sheets=1000
hz=$(getconf CLK_TCK)
tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/state/tulvo" "$tmp/data"
arm() { printf '%s\narmed %s\ndata %s\n' "$1" "$(date -d tomorrow +%F)" "$tmp/data" > "$tmp/state/tulvo/alarm"; }
arm 12:00:02

# The sheets as the calendar saves them: 25 lines of 78 characters, CR LF,
# a closing Ctrl-Z; the file name holds the years since 1900.
python3 - "$tmp/data" "$sheets" <<'PY'
import datetime, sys
where, count = sys.argv[1], int(sys.argv[2])
day = datetime.date.today() + datetime.timedelta(days=1)
for i in range(count):
    lines = [""] * 25
    lines[4] = "10:00 am\xb3y\xb3Appointment %d" % i
    body = b"".join(l.encode("latin-1").ljust(78) + b"\r\n" for l in lines) + b"\x1a"
    name = "app%02d-%02d.%02d" % (day.month, day.day, day.year - 1900)
    with open("%s/%s" % (where, name), "wb") as f:
        f.write(body)
    day += datetime.timedelta(days=1)
PY

# Start: fork, exec on a pseudo-terminal, read up to the first line.
python3 - "$alarm" "$tmp" <<'PY'
import os, pty, statistics, sys, time
alarm, tmp = sys.argv[1], sys.argv[2]
times = []
for run in range(5):
    env = dict(os.environ, XDG_STATE_HOME="%s/start%d" % (tmp, run), TULVO="%s/data" % tmp)
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(alarm, [alarm], env)
    said = b""
    while b"\n" not in said:
        chunk = os.read(fd, 256)
        if not chunk:
            break
        said += chunk
    times.append((time.monotonic() - start) * 1000)
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    os.close(fd)
line = said.decode("utf-8", "replace").strip()
print("tulvo-alarm start on %s day sheets: %.1f ms (median of 5; fastest %.1f, slowest %.1f), said \"%s\""
      % (len(os.listdir("%s/data" % tmp)), statistics.median(times), min(times), max(times), line))
PY

XDG_STATE_HOME=$tmp/state "$alarm" < /dev/null > "$tmp/out" 2>&1 &
pid=$!
sleep 1   # started and waiting

cpu_ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n }' "/proc/$pid/status"; }
report() { # WHAT TICKS SWITCHES SECONDS
    awk -v what="$1" -v ticks="$2" -v sw="$3" -v s="$4" -v hz="$hz" \
        'BEGIN { printf "idle CPU, %s: %d ticks (%.3f s) in %d s = %.3f%% of one core; %d context switches\n",
                 what, ticks, ticks / hz, s, 100 * ticks / hz / s, sw }'
}

t0=$(cpu_ticks); s0=$(switches)
sleep "$seconds"
t1=$(cpu_ticks); s1=$(switches)
kill -0 "$pid" 2>/dev/null || { echo "tulvo-alarm ended while it should wait:" >&2; cat "$tmp/out" >&2; exit 1; }
report "tulvo-alarm waiting, $sheets day sheets watched" $((t1 - t0)) $((s1 - s0)) "$seconds"

first=$(cd "$tmp/data" && ls | head -n 1)
cp "$tmp/data/$first" "$tmp/data/.saving" && mv "$tmp/data/.saving" "$tmp/data/$first"
sleep 1
s2=$(switches)
arm 12:30:02
sleep 1
s3=$(switches)
echo "tulvo-alarm, one saved sheet: $((s2 - s1)) context switches; one change of the alarm file: $((s3 - s2))"
