#!/usr/bin/env bash
# Where the calendar lives when TULVO is not set: the current directory
# when it holds the calendar's files (a directory brought from DOS and
# entered with cd), else ~/.tulvo, made by the first save.  The full-screen
# calendar, --agenda, --where, --import, --sync and tulvo-alarm all follow
# that one rule, from any directory, under a home whose path is far longer
# than the 50 characters a named directory may have.
. "$(dirname "$0")/lib.sh"

ALARM_BIN=$(cd "$(dirname "$TV_BIN")" && pwd)/tulvo-alarm
[ -x "$ALARM_BIN" ] || tv_fail "no tulvo-alarm beside $TV_BIN"

# A home of 120 characters, fresh, and two working directories: an empty
# one and one that holds a DOS calendar.
home=$TV_TMP/home
while [ ${#home} -lt 120 ]; do home=$home/deeper; done
home=${home:0:120}
mkdir -p "$home" "$TV_TMP/empty" "$TV_TMP/dos"
chmod 755 "$TV_TMP"
perl "$TV_LIB_DIR/month_files.pl" cal 5 30 "JUNE 1990" "15:1:DOSNOTE" > "$TV_TMP/dos/CAL6.90"
calendar=$home/.tulvo

# run_cli DIR ARGS...: the command line in DIR, TULVO unset, at the test's
# date, the state directory the harness gives.
run_cli() {
    local dir=$1
    shift
    (cd "$dir" && env -u TULVO HOME="$home" XDG_STATE_HOME="$TV_TMP/state" TULVO_SHARE_DIR= TZ=UTC \
        ASAN_OPTIONS="$TV_ASAN_OPTIONS" UBSAN_OPTIONS="$TV_UBSAN_OPTIONS" LD_PRELOAD="$TV_PRELOAD" \
        FAKETIME="@$TV_DATE" FAKETIME_DONT_FAKE_MONOTONIC=1 "$TV_BIN" "$@")
}

# --where names the directory the rule picks, before anything exists.
[ "$(run_cli "$TV_TMP/empty" --where)" = "$calendar" ] || tv_fail "--where in an empty directory: $(run_cli "$TV_TMP/empty" --where)"
[ "$(run_cli "$TV_TMP/dos" --where)" = "$TV_TMP/dos" ] || tv_fail "--where in the DOS calendar"
[ ! -e "$calendar" ] || tv_fail "--where made the calendar"
# An empty calendar is silent, for a login script.
out=$(run_cli "$TV_TMP/empty" --agenda 2>&1) && [ -z "$out" ] || tv_fail "--agenda before the first save: \"$out\""

# The calendar started in the empty directory saves into ~/.tulvo.
tv_start -c "$TV_TMP/empty" -e TULVO= -e HOME="$home"
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
tv_keys -l "HOMENOTE"
tv_wait_for "HOMENOTE"
tv_keys F3
tv_poll test -s "$calendar/CAL6.90" || tv_fail "no CAL6.90 in ~/.tulvo after F3"
[ "$(stat -c %a "$calendar")" = 700 ] || tv_fail "~/.tulvo has mode $(stat -c %a "$calendar"), not 700"
[ -z "$(ls -A "$TV_TMP/empty")" ] || tv_fail "the working directory got files: $(ls -A "$TV_TMP/empty")"
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status"

# Started again from /, it shows the note.
tv_start -r -c / -e TULVO= -e HOME="$home"
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_for "HOMENOTE"
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
tv_wait_exit >/dev/null

# Started in the DOS calendar's directory, it uses that one.
tv_start -r -c "$TV_TMP/dos" -e TULVO= -e HOME="$home"
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_for "DOSNOTE"
tv_shows_not "HOMENOTE" || tv_fail "the DOS calendar shows the home's note"
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
tv_wait_exit >/dev/null

# --agenda follows the same rule from either directory.
run_cli "$TV_TMP/empty" --agenda 1990-06-15 | grep -q "HOMENOTE" || tv_fail "--agenda elsewhere does not read ~/.tulvo"
run_cli "$TV_TMP/dos" --agenda 1990-06-15 | grep -q "DOSNOTE" || tv_fail "--agenda in the DOS directory"

# --import from an empty directory writes into ~/.tulvo, never where it runs.
cat > "$TV_TMP/event.ics" <<'ICS'
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//test//where//EN
BEGIN:VEVENT
UID:where-1@test
DTSTART:19900615T150000
DTEND:19900615T153000
SUMMARY:Imported here
BEGIN:VALARM
ACTION:DISPLAY
TRIGGER:-PT0M
DESCRIPTION:Imported here
END:VALARM
END:VEVENT
END:VCALENDAR
ICS
run_cli "$TV_TMP/empty" --import "$TV_TMP/event.ics" >/dev/null || tv_fail "--import failed"
grep -q "Imported here" "$calendar"/app06-15.90 || tv_fail "--import did not write ~/.tulvo/app06-15.90"
[ -z "$(ls -A "$TV_TMP/empty")" ] || tv_fail "--import wrote into the working directory"

# --sync from an empty directory keeps ~/.tulvo in step, not a new calendar.
mkdir -p "$TV_TMP/vdir"
run_cli "$TV_TMP/empty" --sync "$TV_TMP/vdir" >/dev/null || tv_fail "--sync failed"
grep -lq "Imported here" "$TV_TMP/vdir"/*.ics || tv_fail "--sync did not carry ~/.tulvo's appointment"
[ -z "$(ls -A "$TV_TMP/empty")" ] || tv_fail "--sync made a calendar in the working directory"

# tulvo-alarm reads the same calendar: the flagged 3:00 pm appointment is
# the one ahead, from either working directory.
alarm_status() {
    (cd "$1" && env -u TULVO HOME="$home" XDG_STATE_HOME="$TV_TMP/state" TZ=UTC \
        ASAN_OPTIONS="$TV_ASAN_OPTIONS" UBSAN_OPTIONS="$TV_UBSAN_OPTIONS" LD_PRELOAD="$TV_FAKETIME_LIB" \
        FAKETIME="@$TV_DATE" FAKETIME_DONT_FAKE_MONOTONIC=1 "$ALARM_BIN" --status 2>&1)
}
status=$(alarm_status "$TV_TMP/empty")
grep -q "Imported here" <<<"$status" || tv_fail "tulvo-alarm elsewhere does not read ~/.tulvo: $status"
status=$(alarm_status "$TV_TMP/dos")
grep -q "Imported here" <<<"$status" && tv_fail "tulvo-alarm in the DOS directory reads ~/.tulvo: $status"

tv_pass
