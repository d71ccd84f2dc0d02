#!/usr/bin/env bash
# The notifier and what becomes of its state directory while it waits,
# under one running fake clock from 10:00:50 on 15 June 1990, a sheet whose
# 10:01 lines are flagged (they ring at 10:01:02):
#   - removed and made again: the alarm that the calendar then arms there
#     rings, a second notifier is still refused, and the flagged lines ring
#     (their marks go into the new directory); nothing is said;
#   - one it cannot write (run as nobody on root's directory, or a directory
#     without write permission): the flagged lines ring all the same, and
#     it says once that it cannot record them.
# No tmux: the notifiers' own output is what counts.
. "$(dirname "$0")/lib.sh"

ALARM_BIN=$(cd "$(dirname "$TV_BIN")" && pwd)/tulvo-alarm
[ -x "$ALARM_BIN" ] || tv_fail "no tulvo-alarm beside $TV_BIN"
TV_TIMEOUT=30

data=$TV_TMP/data
mkdir -p "$data"
printf '%-78s\r\n' '' '' '' '' "$(printf '10:01 am\263y\263Standup')" "$(printf '10:01 am\263y\263Review')" \
    > "$data/app06-15.90"
tv_clear_stale_faketime
pids=()
trap 'for p in ${pids[@]+"${pids[@]}"}; do kill "$p" 2>/dev/null; done; tv_cleanup' EXIT

# notifier DIR N [USER-PREFIX...]: the Nth notifier on the state home DIR
# in the background; its output (the line of each alarm that rings) in
# DIR/out.N, its problems in DIR/err.N.
notifier() {
    local dir=$1 n=$2
    shift 2
    ( cd / && exec "$@" env -u TULVO -u DBUS_SESSION_BUS_ADDRESS TZ=UTC LANG=C.UTF-8 TULVO="$data" \
        XDG_STATE_HOME="$dir" XDG_RUNTIME_DIR="$TV_TMP/no-runtime" \
        ASAN_OPTIONS="$TV_ASAN_OPTIONS" UBSAN_OPTIONS="$TV_UBSAN_OPTIONS" \
        LD_PRELOAD="$TV_FAKETIME_LIB" FAKETIME="@1990-06-15 10:00:50" \
        FAKETIME_DONT_FAKE_MONOTONIC=1 "$ALARM_BIN" < /dev/null > "$dir/out.$n" 2> "$dir/err.$n" ) &
    pids+=($!)
    echo $! > "$dir/pid.$n"
}
show() {
    local f
    for f in "$1"/out.* "$1"/err.*; do [ -e "$f" ] && { echo "--- $f ---"; cat "$f"; }; done >&2
}
has_line() { grep -qxF -- "$2" "$1" 2>/dev/null; }
ended() { ! kill -0 "$1" 2>/dev/null; }
lock_taken() { grep -q "@tulvo-alarm/$(id -u)$(realpath "$1")/tulvo\$" /proc/net/unix; }

# Removed and made again while it waits.
home=$TV_TMP/gone/state
mkdir -p "$home"
notifier "$home" 1
first=$(cat "$home/pid.1")
tv_poll lock_taken "$home" || { show "$home"; tv_fail "the notifier took no lock"; }
sleep 0.5
rm -rf "$home/tulvo"
mkdir -p "$home/tulvo"
# The calendar arms 10:00:56 there, replacing the file in one step.
printf '10:00:56\narmed 1990-06-15\ndata %s\n' "$data" > "$home/tulvo/.alarm.new"
mv "$home/tulvo/.alarm.new" "$home/tulvo/alarm"
tv_poll has_line "$home/out.1" "10:00 am  (appointment not found)" ||
    { show "$home"; tv_fail "the alarm armed in the state directory made again did not ring"; }
notifier "$home" 2
tv_poll ended "$(cat "$home/pid.2")" || { show "$home"; tv_fail "a second notifier ran beside the first"; }
[ "$(cat "$home/err.2")" = "tulvo-alarm: another notifier is running (pid $first)" ] ||
    { show "$home"; tv_fail "the second notifier said \"$(cat "$home/err.2")\""; }
tv_poll has_line "$home/out.1" "10:01 am  Review" || { show "$home"; tv_fail "the flagged lines did not ring"; }
has_line "$home/out.1" "10:01 am  Standup" || { show "$home"; tv_fail "Standup did not ring"; }
tv_poll test -e "$home/tulvo/rung/1990-06-15_10.01_line04" ||
    { show "$home"; tv_fail "no mark of the rung line in the state directory made again"; }
[ ! -s "$home/err.1" ] || { show "$home"; tv_fail "the notifier said \"$(cat "$home/err.1")\""; }
kill "$first"

# One it cannot write.  Root writes anywhere: the notifier then runs as
# nobody, from a copy of it that nobody can reach, on root's directory.
home=$TV_TMP/locked/state
mkdir -p "$home/tulvo"
as=()
if [ "$(id -u)" = 0 ]; then
    command -v setpriv > /dev/null && id nobody > /dev/null 2>&1 || tv_fail "needs setpriv and the user nobody as root"
    wrap=$(mktemp -d /tmp/tulvo-wrap.XXXXXX)
    cp "$ALARM_BIN" "$wrap/tulvo-alarm"
    ALARM_BIN=$wrap/tulvo-alarm
    chmod 755 "$wrap" "$ALARM_BIN" "$TV_TMP" "$TV_TMP/locked" "$home" "$home/tulvo"
    chmod -R a+rX "$data"
    touch "$home/out.1" "$home/err.1"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${as[@]}" touch "$home/tulvo/probe" 2>/dev/null && tv_fail "nobody can write $home/tulvo"
else
    chmod 555 "$home/tulvo"
fi
notifier "$home" 1 ${as[@]+"${as[@]}"}
tv_poll has_line "$home/out.1" "10:01 am  Review" || { show "$home"; tv_fail "nothing rang on a state directory it cannot write"; }
has_line "$home/out.1" "10:01 am  Standup" || { show "$home"; tv_fail "Standup did not ring"; }
sleep 1
[ "$(cat "$home/err.1")" = "tulvo-alarm: cannot record the rung alarm in $home/tulvo/rung: Permission denied" ] ||
    { show "$home"; tv_fail "on a state directory it cannot write the notifier said \"$(cat "$home/err.1")\""; }
kill -0 "$(cat "$home/pid.1")" 2>/dev/null || { show "$home"; tv_fail "the notifier ended"; }
[ "$(id -u)" = 0 ] && rm -rf "$wrap"
chmod -R u+w "$home"
tv_clear_stale_faketime
tv_pass "it rings again in a state directory made again, keeps its lock, and rings where it cannot record"
