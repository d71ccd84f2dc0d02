#!/usr/bin/env bash
# Every flagged line rings, not only the one the calendar arms.  At 9:29:45
# on 15 June 1990 the calendar saves today's sheet with 9:30 flagged
# "First one" and 10:00 retimed to 9:31 and flagged "Second one"; the
# calendar arms 9:30 only.  tulvo-alarm, started before in a second tmux
# window under the same running clock, its standard output going to a file,
# rings both: the line of each in that file, the bell on its terminal (the
# controlling one, though standard output is no terminal), the text of each
# to the --exec command; the one the calendar armed rings once.
. "$(dirname "$0")/lib.sh"

ALARM_BIN=$(cd "$(dirname "$TV_BIN")" && pwd)/tulvo-alarm
[ -x "$ALARM_BIN" ] || tv_fail "no tulvo-alarm beside $TV_BIN"

TV_DATE='1990-06-15 09:29:45'
TV_TIMEOUT=30

out() { cat "$TV_TMP/out" 2>/dev/null; }
bells() { [ -f "$TV_TMP/bells" ] && wc -l < "$TV_TMP/bells" || echo 0; }
bells_at_least() { [ "$(bells)" -ge "$1" ]; }
out_has() { out | grep -qxF -- "$1"; }
commands_ran() { [ "$(cat "$TV_TMP/exec-text" 2>/dev/null | wc -l)" = "$1" ]; }
alarm_fail() {
    echo "--- notifier output ---" >&2
    out >&2
    echo "--- notifier window ---" >&2
    tv_tmux capture-pane -p -t "$TV_SESSION:alarm" >&2
    tv_fail "$@"
}

start=$(date +%s.%N)
tv_start
offset=$(tv_clock_offset "$start")

tv_count_bells
{
    echo 'cd /'
    echo 'unset TULVO LC_ALL LANGUAGE DBUS_SESSION_BUS_ADDRESS'
    printf 'export TZ=UTC LANG=C.UTF-8 XDG_STATE_HOME=%q XDG_RUNTIME_DIR=%q\n' "$TV_STATE" "$TV_TMP/no-runtime"
    printf 'export ASAN_OPTIONS=%q UBSAN_OPTIONS=%q\n' "$TV_ASAN_OPTIONS" "$TV_UBSAN_OPTIONS"
    printf 'echo $$ > %q\n' "$TV_TMP/alarm-pid"
    printf 'LD_PRELOAD=%q FAKETIME=%q FAKETIME_DONT_FAKE_MONOTONIC=1 exec %q --exec %q > %q\n' \
        "$TV_FAKETIME_LIB" "$offset" "$ALARM_BIN" "printf '%s\n' \"\$TULVO_ALARM_TEXT\" >> $TV_TMP/exec-text" \
        "$TV_TMP/out"
} > "$TV_TMP/alarm-inner.sh"
tv_tmux new-window -d -t "$TV_SESSION" -n alarm "bash $(printf %q "$TV_TMP/alarm-inner.sh"); sleep 600" ||
    tv_fail "tmux could not open the notifier's window"
tv_poll test -s "$TV_TMP/alarm-pid" || alarm_fail "the notifier did not start"
lock_taken() { grep -q "@tulvo-alarm/$(id -u)$(realpath "$TV_STATE")/tulvo\$" /proc/net/unix; }
tv_poll lock_taken || alarm_fail "the notifier took no lock"

cp "$TV_LIB_DIR/../../data/MODEL.APT" "$TV_DATA/"
tv_open_day_sheet
tv_keys Down Down Down Right Right Right Right Right
tv_wait_cursor 7 9
tv_keys -l 'yFirst one'
tv_wait_row 7 0 " 9:30 am│y│First one"
tv_keys Down Left Left Left Left Left Left Left Left Left Left Left Left Left Left Left
tv_wait_cursor 8 0
tv_keys -l ' 931ayMeeting'
tv_wait_row 8 0 " 9:31 am│y│Meeting"
tv_keys F3
tv_wait_row 0 0 "JUNE 1990 "
tv_poll test -s "$TV_STATE/tulvo/alarm" || tv_fail "saving today's sheet set no alarm"
[ "$(head -n 1 "$TV_STATE/tulvo/alarm")" = "09:30:02" ] ||
    tv_fail "the calendar armed \"$(head -n 1 "$TV_STATE/tulvo/alarm")\""

tv_poll out_has "9:30 am  First one" || alarm_fail "9:30 did not ring"
tv_poll bells_at_least 1 || alarm_fail "no bell on the terminal for 9:30"
out_has "9:31 am  Meeting" && alarm_fail "9:31 rang with 9:30"
TV_TIMEOUT=75 tv_poll out_has "9:31 am  Meeting" || alarm_fail "9:31 did not ring"
tv_poll bells_at_least 2 || alarm_fail "no bell on the terminal for 9:31"
tv_poll commands_ran 2 || alarm_fail "the command did not run twice"
sleep 1
[ "$(cat "$TV_TMP/exec-text")" = "First one
Meeting" ] || alarm_fail "the command got \"$(cat "$TV_TMP/exec-text")\""
[ "$(bells)" = 2 ] || alarm_fail "$(bells) bells for two quiet alarms"
[ "$(out | grep -c "am  ")" = 2 ] || alarm_fail "the notifier rang more than twice"
kill "$(cat "$TV_TMP/alarm-pid")" 2>/dev/null
tv_pass "9:30 First one and 9:31 Meeting, once each, the bell through the terminal"
