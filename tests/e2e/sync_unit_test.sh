#!/usr/bin/env bash
# From F3 in the calendar to the CalDAV server: an appointment typed into
# today's sheet and saved, then the commands of the sync's systemd unit
# (data/tulvo-sync.service) run by hand in its order, as the path unit
# would start them when the sheet changed.  The server is a real Radicale on
# 127.0.0.1 at a free port (storage in a temporary directory, no auth),
# stopped by its pid; vdirsyncer carries the vdir to it; the event is read
# back with a CalDAV REPORT, in under 5 seconds from F3.
. "$(dirname "$0")/lib.sh"

servers=$TV_LIB_DIR/../sync/servers.py
unit=$TV_LIB_DIR/../../data/tulvo-sync.service
template=$TV_LIB_DIR/../../data/MODEL.APT
for tool in radicale vdirsyncer curl; do
    command -v "$tool" >/dev/null 2>&1 || tv_fail "$tool is not installed"
done

RADICALE_PID=
stop_radicale() {
    [ -n "$RADICALE_PID" ] || return 0
    kill "$RADICALE_PID" 2>/dev/null
    local i
    for ((i = 0; i < 100; i++)); do
        kill -0 "$RADICALE_PID" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -9 "$RADICALE_PID" 2>/dev/null
}
trap 'stop_radicale; tv_cleanup' EXIT

assignments=$(/usr/bin/python3 "$servers" start "$TV_TMP/world") || tv_fail "the CalDAV server did not start"
eval "$assignments"   # RADICALE_PID CALENDAR_URL VDIR VDIRSYNCER_CONFIG, quoted by the helper
[ -n "$RADICALE_PID" ] || tv_fail "no server pid"

tv_start
cp "$template" "$TV_DATA/MODEL.APT"
tv_open_day_sheet
tv_keys Down Down Down Down
tv_wait_cursor 8 0
tv_keys Right Right Right Right Right y
tv_wait_cursor 8 11
tv_keys -l "Dentist"
tv_wait_row 8 0 "10:00 am│y│Dentist "
start=$EPOCHREALTIME
tv_keys F3
tv_wait_row 0 0 "JUNE 1990 "
tv_wait_file app06-15.90

# The unit's commands, each as systemd runs it: its words, the program's
# path put in as the install does, ${TULVO_VDIR} from the environment that
# `systemctl --user edit` gives it, a leading "-" letting it fail.
mkdir -p "$TV_TMP/home"
run_unit() {
    local line command ignore word
    local -a words argv
    while IFS= read -r line; do
        case $line in ExecStart=*) command=${line#ExecStart=} ;; *) continue ;; esac
        ignore=0
        if [ "${command#-}" != "$command" ]; then ignore=1; command=${command#-}; fi
        read -r -a words <<< "$command"
        argv=()
        for word in "${words[@]}"; do
            case $word in
                @TULVO_PROGRAM@) argv+=("$TV_BIN") ;;
                '${TULVO_VDIR}') argv+=("$VDIR") ;;
                *) argv+=("$word") ;;
            esac
        done
        env -i PATH=/usr/bin:/bin HOME="$TV_TMP/home" LC_ALL=C.UTF-8 TZ=UTC TULVO="$TV_DATA" TULVO_VDIR="$VDIR" \
            XDG_STATE_HOME="$TV_STATE" VDIRSYNCER_CONFIG="$VDIRSYNCER_CONFIG" TULVO_SHARE_DIR= \
            "${argv[@]}" > "$TV_TMP/unit.out" 2>&1 ||
            [ $ignore = 1 ] || tv_fail "the unit's command failed: ${argv[*]}: $(cat "$TV_TMP/unit.out")"
    done < "$unit"
}
run_unit
/usr/bin/python3 "$servers" events "$CALENDAR_URL" > "$TV_TMP/events" || tv_fail "the REPORT failed"
elapsed=$(perl -e 'printf "%.2f", $ARGV[1] - $ARGV[0]' "$start" "$EPOCHREALTIME")
grep -q '^SUMMARY:Dentist' "$TV_TMP/events" || tv_fail "the event is not on the server: $(cat "$TV_TMP/events")"
grep -q '^DTSTART:19900615T100000' "$TV_TMP/events" || tv_fail "the event's start is not 10:00: $(cat "$TV_TMP/events")"
grep -q '^ACTION:DISPLAY' "$TV_TMP/events" || tv_fail "the event has no display alarm"
perl -e 'exit($ARGV[0] < 5 ? 0 : 1)' "$elapsed" || tv_fail "F3 to the server took $elapsed s, not under 5 s"

# Run again with nothing changed: nothing written in the data directory.
before=$(ls -l --time-style=full-iso "$TV_DATA" "$VDIR")
run_unit
after=$(ls -l --time-style=full-iso "$TV_DATA" "$VDIR")
[ "$after" = "$before" ] || tv_fail "a second run wrote: $(diff <(echo "$before") <(echo "$after")); $(cat "$TV_TMP/unit.out")"
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "tulvo ended with status $(cat "$TV_TMP/exit")"
tv_pass "F3 to the server in $elapsed s"
