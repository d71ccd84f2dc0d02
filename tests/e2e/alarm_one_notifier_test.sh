#!/usr/bin/env bash
# One notifier per state directory, and an alarm rings once whatever starts.
# Under one fake clock (10:00:03 on 15 June 1990, running on), with a sheet
# whose 10:00 line is due (10:00:02): two notifiers started together on one
# state directory ring it once in total, and so do four on another; the
# others say who runs and exit 1.  The holder killed with SIGKILL lets a new
# notifier start at once (the kernel let go of the lock), which does not
# ring the alarm again.  No tmux: the notifiers' own output is what counts.
. "$(dirname "$0")/lib.sh"

ALARM_BIN=$(cd "$(dirname "$TV_BIN")" && pwd)/tulvo-alarm
[ -x "$ALARM_BIN" ] || tv_fail "no tulvo-alarm beside $TV_BIN"

mkdir -p "$TV_TMP/data"
printf '%-78s\r\n' '' '' '' '' "$(printf '10:00 am\263y\263Standup')" > "$TV_TMP/data/app06-15.90"
tv_clear_stale_faketime
pids=()

# notifier STATE N: starts the Nth notifier on STATE in the background.
notifier() {
    mkdir -p "$1"
    ( cd / && exec env -u TULVO -u DBUS_SESSION_BUS_ADDRESS TZ=UTC LANG=C.UTF-8 TULVO="$TV_TMP/data" \
        XDG_STATE_HOME="$1" XDG_RUNTIME_DIR="$TV_TMP/no-runtime" \
        ASAN_OPTIONS="$TV_ASAN_OPTIONS" UBSAN_OPTIONS="$TV_UBSAN_OPTIONS" \
        LD_PRELOAD="$TV_FAKETIME_LIB" FAKETIME="@1990-06-15 10:00:03" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        "$ALARM_BIN" --exec "echo \"\$TULVO_ALARM_TEXT\" >> $1/rang" \
        < /dev/null > "$1/out.$2" 2> "$1/err.$2" ) &
    pids+=($!)
    echo $! > "$1/pid.$2"
}
stop_all() { local p; for p in ${pids[@]+"${pids[@]}"}; do kill "$p" 2>/dev/null; done; }
trap 'stop_all; tv_cleanup' EXIT
rang() { [ "$(cat "$1/rang" 2>/dev/null | wc -l)" = "$2" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
running() { kill -0 "$1" 2>/dev/null; }
show() {
    local f
    for f in "$1"/out.* "$1"/err.* "$1"/rang; do [ -e "$f" ] && { echo "--- $f ---"; cat "$f"; }; done >&2
}

# ended_count STATE N M: M of the N notifiers on STATE have ended.
ended_count() {
    local i n=0
    for i in $(seq 1 "$2"); do ended "$(cat "$1/pid.$i")" && n=$((n + 1)); done
    [ $n = "$3" ]
}

# together STATE N: N notifiers at once; the pid of the one that runs.
together() {
    local i holder= p
    for i in $(seq 1 "$2"); do notifier "$1" "$i"; done
    tv_poll rang "$1" 1 || { show "$1"; tv_fail "$2 notifiers did not ring the due alarm"; }
    tv_poll ended_count "$1" "$2" $(($2 - 1)) || { show "$1"; tv_fail "of $2 notifiers, not all but one ended"; }
    for i in $(seq 1 "$2"); do
        p=$(cat "$1/pid.$i")
        running "$p" && holder=$p
    done
    for i in $(seq 1 "$2"); do
        p=$(cat "$1/pid.$i")
        [ "$p" = "$holder" ] && continue
        [ "$(cat "$1/err.$i")" = "tulvo-alarm: another notifier is running (pid $holder)" ] ||
            { show "$1"; tv_fail "notifier $i said \"$(cat "$1/err.$i")\""; }
    done
    sleep 1
    rang "$1" 1 || { show "$1"; tv_fail "$2 notifiers rang the alarm $(wc -l < "$1/rang") times"; }
    [ "$(cat "$1/rang")" = Standup ] || { show "$1"; tv_fail "the alarm rang with \"$(cat "$1/rang")\""; }
    echo "$holder"
}

# --before takes whole minutes up to a day.
for bad in abc -5 1441 ''; do
    err=$(XDG_STATE_HOME="$TV_TMP/usage" "$ALARM_BIN" --before "$bad" 2>&1 < /dev/null)
    rc=$?
    [ $rc = 2 ] && [ "${err%%$'\n'*}" = "tulvo-alarm: --before takes minutes from 0 to 1440, not $bad" ] ||
        tv_fail "--before '$bad' gave $rc: $err"
done
[ ! -e "$TV_TMP/usage" ] || tv_fail "a refused command line made a state directory"

two=$TV_TMP/two
four=$TV_TMP/four
together "$two" 2 > "$TV_TMP/holder2" || exit 1
together "$four" 4 > "$TV_TMP/holder4" || exit 1
holder=$(cat "$TV_TMP/holder4")

kill -9 "$holder"
tv_poll ended "$holder" || tv_fail "the holder did not end at SIGKILL"
notifier "$four" 5
new=$(cat "$four/pid.5")
sleep 1
running "$new" || { show "$four"; tv_fail "no new notifier could start after the holder was killed"; }
grep -q . "$four/err.5" && { show "$four"; tv_fail "the new notifier said \"$(cat "$four/err.5")\""; }
notifier "$four" 6
tv_poll ended "$(cat "$four/pid.6")" || tv_fail "a second notifier ran beside the new holder"
[ "$(cat "$four/err.6")" = "tulvo-alarm: another notifier is running (pid $new)" ] ||
    { show "$four"; tv_fail "beside the new holder a notifier said \"$(cat "$four/err.6")\""; }
rang "$four" 1 || { show "$four"; tv_fail "the alarm rang again after the restart"; }
tv_clear_stale_faketime
tv_pass "2 and 4 notifiers rang once each; after kill -9 a new one runs at once and rings nothing again"
