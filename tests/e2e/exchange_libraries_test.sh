#!/usr/bin/env bash
# libical, ICU and SQLite are loaded by --import, --sync and --export alone,
# which tulvo runs as tulvo-exchange; the calendar and its other commands
# never load them.  The running full-screen calendar's /proc/PID/maps,
# and the loader's own account (LD_DEBUG=libs) of each short command: the
# heavy libraries appear for the exchange's commands, and for no other.
# The exchange's commands keep the user's command line: an import, an
# export and a sync from the build tree work end to end, with the same
# messages and statuses for a mistake.
. "$(dirname "$0")/lib.sh"

heavy='lib(ical|icu[a-z0-9]*|sqlite3)\.so'
[ -x "$(dirname "$TV_BIN")/tulvo-exchange" ] || tv_fail "no tulvo-exchange beside $TV_BIN"

tv_start
tv_wait_row 0 15 "Quarle Calendar"
maps=$(cat "/proc/$TV_PID/maps") || tv_fail "cannot read the maps of the running calendar"
grep -q 'libncursesw\.so' <<< "$maps" || tv_fail "the calendar's maps do not show its own libraries"
! grep -Eq "$heavy" <<< "$maps" || tv_fail "the calendar maps $(grep -Eo "$heavy[.0-9]*" <<< "$maps" | sort -u | tr '\n' ' ')"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "the calendar ended with status $(cat "$TV_TMP/exit")"

data=$TV_TMP/cli
mkdir -p "$data" "$TV_TMP/vdir"
printf '%s\r\n' BEGIN:VCALENDAR VERSION:2.0 PRODID:-//e2e//EN BEGIN:VEVENT UID:standup@e2e \
    DTSTAMP:19900601T000000Z DTSTART:19900615T100000Z DTEND:19900615T103000Z SUMMARY:Standup END:VEVENT \
    END:VCALENDAR > "$TV_TMP/one.ics"
# cli ARGS...: the command line on the data directory, no terminal, at the
# test's date; its output in TV_TMP/out and TV_TMP/err, the status printed.
cli() {
    ( cd "$TV_TMP" && env -u TULVO_SHARE_DIR TZ=UTC LANG=C.UTF-8 TULVO="$data" XDG_STATE_HOME="$TV_TMP/cli-state" \
        ASAN_OPTIONS="$TV_ASAN_OPTIONS" UBSAN_OPTIONS="$TV_UBSAN_OPTIONS" ${LOADER_DEBUG:+LD_DEBUG=libs} \
        LD_PRELOAD="$TV_PRELOAD" FAKETIME="@$TV_DATE" "$TV_BIN" "$@" < /dev/null > "$TV_TMP/out" 2> "$TV_TMP/err" )
    echo $?
}
loaded() { grep -Eo "calling init: .*$heavy" "$TV_TMP/err" | grep -Eo "$heavy" | sort -u | tr '\n' ' '; }

# command | loads the heavy libraries (1) or not (0) | status
while IFS='|' read -r args heavy_expected status; do
    read -ra words <<< "$args"
    got=$(LOADER_DEBUG=1 cli "${words[@]}")
    [ "$got" = "$status" ] || tv_fail "tulvo $args ended $got: $(grep -v '^ *[0-9]*:' "$TV_TMP/err")"
    grep -q 'calling init: .*libc\.so' "$TV_TMP/err" || tv_fail "LD_DEBUG showed nothing for tulvo $args"
    if [ "$heavy_expected" = 1 ]; then
        [ -n "$(loaded)" ] || tv_fail "tulvo $args ran without libical and SQLite: not through tulvo-exchange?"
    else
        [ -z "$(loaded)" ] || tv_fail "tulvo $args loaded $(loaded)"
    fi
done <<'CASES'
--agenda 1990-06-15|0|0
--next|0|0
--search Standup|0|1
--help|0|0
--export ics|1|0
--import one.ics --dry-run|1|0
CASES

# End to end through the exchange program: the import writes the sheet, the
# export and the agenda read it, the sync writes it to the vdir.
[ "$(cli --import one.ics)" = 0 ] || tv_fail "the import failed: $(cat "$TV_TMP/err")"
grep -qxF "imported 1990-06-15 10:00 am   Standup" "$TV_TMP/out" || tv_fail "the import said: $(cat "$TV_TMP/out")"
[ "$(cli --agenda 1990-06-15)" = 0 ] && grep -qF "10:00 am   Standup" "$TV_TMP/out" ||
    tv_fail "the agenda after the import: $(cat "$TV_TMP/out" "$TV_TMP/err")"
[ "$(cli --export ics)" = 0 ] && grep -qx $'SUMMARY:Standup\r' "$TV_TMP/out" ||
    tv_fail "the export after the import: $(cat "$TV_TMP/out" "$TV_TMP/err")"
[ "$(cli --sync "$TV_TMP/vdir")" = 0 ] || tv_fail "the sync failed: $(cat "$TV_TMP/err")"
grep -lq 'SUMMARY:Standup' "$TV_TMP"/vdir/*.ics || tv_fail "the sync wrote no Standup to the vdir"
# Mistakes are told as before, with the same statuses: no file named, and a
# file that is not there (both 2, a mistake of the command line).
[ "$(cli --import)" = 2 ] && grep -qx "tulvo: option '--import' needs a value" "$TV_TMP/err" ||
    tv_fail "--import without a file: $(cat "$TV_TMP/err")"
[ "$(cli --import missing.ics)" = 2 ] && grep -qx "tulvo: missing.ics: No such file or directory" "$TV_TMP/err" ||
    tv_fail "--import of a missing file: $(cat "$TV_TMP/err")"
tv_pass "the calendar and --agenda, --next, --search, --help load no libical, ICU or SQLite; the exchange does"
