#!/usr/bin/env bash
# Idle cost of the alarm notifier: tulvo-alarm waiting for an alarm armed
# for tomorrow, measured from the kernel's account of the process
# (/proc/PID/stat user + system time, and its context switches: a notifier
# that polls or wakes up on a timer shows them), then once more across one
# change of the alarm file, to show that a wake-up does register.
#   bench/alarm_idle.sh path-to-tulvo-alarm     (ALARM_IDLE_SECONDS, default 60)
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo-alarm" >&2
    exit 2
fi
seconds=${ALARM_IDLE_SECONDS:-60}
hz=$(getconf CLK_TCK)
tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/state/tulvo" "$tmp/data"
arm() { printf '%s\narmed %s\ndata %s\n' "$1" "$(date -d tomorrow +%F)" "$tmp/data" > "$tmp/state/tulvo/alarm"; }
arm 12:00:02

XDG_STATE_HOME=$tmp/state "$1" < /dev/null > "$tmp/out" 2>&1 &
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
report "tulvo-alarm waiting" $((t1 - t0)) $((s1 - s0)) "$seconds"

arm 12:30:02
sleep 1
s2=$(switches)
echo "tulvo-alarm, one change of the alarm file: $((s2 - s1)) context switches"
