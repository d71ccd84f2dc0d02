#!/usr/bin/env bash
# The notifier rings what the calendar arms.  tulvo-alarm waits in a second
# tmux window, under the same running clock as the calendar and not in the
# data directory (the alarm file says where the sheet is).  The calendar, at
# 9:29:35 on 15 June 1990, saves today's sheet with the 9:30 appointment
# flagged loud; the notifier takes up the alarm at once (--status shows it),
# shows nothing before 9:30:02 and then the time and the text, rings the
# bell again a few seconds later until a key is pressed, hands the
# notification to notify-send (a stand-in on PATH that writes down its
# arguments) and the text to the --exec command, marks the alarm as rung,
# and gives the terminal back when it ends.
. "$(dirname "$0")/lib.sh"

ALARM_BIN=$(cd "$(dirname "$TV_BIN")" && pwd)/tulvo-alarm
[ -x "$ALARM_BIN" ] || tv_fail "no tulvo-alarm beside $TV_BIN"

TV_DATE='1990-06-15 09:29:35'
due_after=27   # seconds from the start to 9:30:02

alarm_screen() { tv_tmux capture-pane -p -t "$TV_SESSION:alarm"; }
alarm_shows() { alarm_screen | grep -qF -- "$1"; }
bells() { [ -f "$TV_TMP/bells" ] && wc -l < "$TV_TMP/bells" || echo 0; }
bells_at_least() { [ "$(bells)" -ge "$1" ]; }
alarm_fail() {
    echo "--- notifier window ---" >&2
    alarm_screen >&2
    tv_fail "$@"
}

mkdir -p "$TV_TMP/bin"
cat > "$TV_TMP/bin/notify-send" <<EOF
#!/bin/sh
(IFS='|'; printf '%s\n' "\$*") >> '$TV_TMP/notified'
EOF
chmod 755 "$TV_TMP/bin/notify-send"

start=$(date +%s.%N)
tv_start
# The notifier's clock runs on from the same moment: the same offset from
# the real clock, to the millisecond.
offset=$(tv_clock_offset "$start")

# The notifier starts before anything is armed.  A bell in its window runs
# a hook that counts it.
tv_count_bells
{
    echo 'cd /'
    echo 'unset TULVO LC_ALL LANGUAGE'
    printf 'export TZ=UTC LANG=C.UTF-8 XDG_STATE_HOME=%q PATH=%q\n' "$TV_STATE" "$TV_TMP/bin:$PATH"
    printf 'export DBUS_SESSION_BUS_ADDRESS=%q\n' "unix:path=$TV_TMP/no-bus"
    printf 'export ASAN_OPTIONS=%q UBSAN_OPTIONS=%q\n' "$TV_ASAN_OPTIONS" "$TV_UBSAN_OPTIONS"
    printf 'echo $$ > %q\n' "$TV_TMP/alarm-pid"
    printf 'LD_PRELOAD=%q FAKETIME=%q FAKETIME_DONT_FAKE_MONOTONIC=1 exec %q --exec %q\n' \
        "$TV_FAKETIME_LIB" "$offset" "$ALARM_BIN" "printf %s \"\$TULVO_ALARM_TEXT\" > $TV_TMP/exec-text"
} > "$TV_TMP/alarm-inner.sh"
printf 'bash %q; echo "EXIT:$?"; stty -a | tr " ;" "\\n\\n" | grep -xE "icanon|echo" | tr "\\n" " "; echo\n' \
    "$TV_TMP/alarm-inner.sh" > "$TV_TMP/alarm.sh"
tv_tmux new-window -d -t "$TV_SESSION" -n alarm "bash $(printf %q "$TV_TMP/alarm.sh")" ||
    tv_fail "tmux could not open the notifier's window"
tv_poll test -s "$TV_TMP/alarm-pid" || alarm_fail "the notifier did not start"
tv_poll test -d "$TV_STATE/tulvo" || alarm_fail "the notifier made no state directory to watch"
tv_poll alarm_shows "no alarm ahead" || alarm_fail "the notifier did not say that it waits for nothing yet"

cp "$TV_LIB_DIR/../../data/MODEL.APT" "$TV_DATA/"
tv_open_day_sheet
tv_keys Down Down Down Right Right Right Right Right
tv_wait_cursor 7 9
tv_keys -l 'YDentist'
tv_wait_row 7 0 " 9:30 am│Y│Dentist"
tv_keys F3
tv_wait_row 0 0 "JUNE 1990 "
tv_poll test -s "$TV_STATE/tulvo/alarm" || tv_fail "saving today's sheet set no alarm"
[ "$(head -n 1 "$TV_STATE/tulvo/alarm")" = "09:30:02" ] ||
    tv_fail "the alarm file reads \"$(cat "$TV_STATE/tulvo/alarm")\""
status=$(cd / && env -u TULVO TZ=UTC LANG=C.UTF-8 XDG_STATE_HOME="$TV_STATE" \
    ASAN_OPTIONS="$TV_ASAN_OPTIONS" UBSAN_OPTIONS="$TV_UBSAN_OPTIONS" LD_PRELOAD="$TV_FAKETIME_LIB" \
    FAKETIME="$offset" FAKETIME_DONT_FAKE_MONOTONIC=1 "$ALARM_BIN" --status 2>&1)
[ "$status" = "alarm 09:30:02 on 1990-06-15, loud: waiting
9:30 am  Dentist" ] || alarm_fail "--status says \"$status\""

# Nothing before its time...
wait_until=$(awk -v s="$start" -v d="$due_after" -v now="$(date +%s.%N)" 'BEGIN { w = s + d - 1.5 - now; print (w > 0 ? w : -1) }')
[ "$wait_until" = -1 ] && tv_fail "arming took longer than the time to the alarm"
sleep "$wait_until"
alarm_shows "9:30 am" && alarm_fail "the alarm rang before 9:30:02"
[ "$(bells)" = 0 ] || alarm_fail "a bell before 9:30:02"
# ...then the time and the text, the bell, the notification, the command.
tv_poll alarm_shows "9:30 am  Dentist" || alarm_fail "the alarm did not show at 9:30:02"
tv_poll bells_at_least 1 || alarm_fail "no bell"
tv_poll test -s "$TV_TMP/notified" || alarm_fail "no notification"
[ "$(cat "$TV_TMP/notified")" = "--urgency=critical|--app-name=tulvo-alarm|--|tulvo alarm, 9:30 am|Dentist" ] ||
    alarm_fail "notify-send was given \"$(cat "$TV_TMP/notified")\""
tv_poll test -s "$TV_TMP/exec-text" || alarm_fail "the --exec command did not run"
[ "$(cat "$TV_TMP/exec-text")" = Dentist ] || alarm_fail "the --exec command got \"$(cat "$TV_TMP/exec-text")\""
[ -e "$TV_STATE/tulvo/rung/1990-06-15_09.30_line07" ] && [ -e "$TV_STATE/tulvo/rung/1990-06-15_09.30.02_armed" ] ||
    alarm_fail "the alarm is not marked as rung: $(ls "$TV_STATE/tulvo/rung" 2>&1)"

# Loud: the bell again a few seconds later, until a key.
tv_poll bells_at_least 2 || alarm_fail "a loud alarm rang once only"
tv_tmux send-keys -t "$TV_SESSION:alarm" x
sleep 0.5
rung=$(bells)
sleep 6
[ "$(bells)" = "$rung" ] || alarm_fail "the bell rang on after a key ($rung, then $(bells) bells)"
[ "$(alarm_screen | grep -c "9:30 am")" = 1 ] || alarm_fail "the alarm was shown more than once"

# Ended by Ctrl-C, it leaves the terminal as it found it.
tv_tmux send-keys -t "$TV_SESSION:alarm" C-c
tv_poll alarm_shows "EXIT:0" || alarm_fail "the notifier did not end at Ctrl-C"
tv_poll alarm_shows "icanon echo" || alarm_fail "the terminal was not given back: $(alarm_screen | tail -n 1)"
tv_pass "9:30:02 Dentist, loud, $rung bells until a key"
