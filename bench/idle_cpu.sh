#!/usr/bin/env bash
# Idle CPU: the program waiting for a key in a real terminal (tmux), on the
# year overview and in the month view, measured from the kernel's account of
# the process (/proc/PID/stat user + system time, and its context switches:
# a program that polls in a loop shows thousands of them).
#   bench/idle_cpu.sh path-to-tulvo        (IDLE_SECONDS, default 10)
. "$(dirname "$0")/../tests/e2e/lib.sh"

seconds=${IDLE_SECONDS:-10}
hz=$(getconf CLK_TCK)

cpu_ticks() { sed 's/^.*) //' "/proc/$TV_PID/stat" | awk '{ print $12 + $13 }'; }
switches() {
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n }' "/proc/$TV_PID/status"
}

measure() {
    local what=$1 t0 s0 t1 s1
    t0=$(cpu_ticks); s0=$(switches)
    sleep "$seconds"
    t1=$(cpu_ticks); s1=$(switches)
    awk -v what="$what" -v ticks=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v sw=$((s1 - s0)) \
        'BEGIN { printf "idle CPU, %s: %d ticks (%.3f s) in %d s = %.3f%% of one core; %d context switches\n",
                 what, ticks, ticks / hz, s, 100 * ticks / hz / s, sw }'
}

tv_start
tv_wait_row 0 15 "Quarle Calendar"
sleep 0.2   # the first screen is out
measure "year overview"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
sleep 0.2
measure "month view"
tv_keys Escape
