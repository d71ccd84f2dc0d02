#!/usr/bin/env bash
# Saving today's day sheet sets the alarm to its next flagged appointment:
# the alarm file in the state directory holds that one time of day, the
# date it was set on and the data directory.
. "$(dirname "$0")/lib.sh"

alarm_file() { head -n 1 "$TV_STATE/tulvo/alarm" 2>/dev/null; }
alarm_rest() { tail -n +2 "$TV_STATE/tulvo/alarm" 2>/dev/null; }

# flag ROW LETTER: on the open day sheet (cursor on row 4, column 0), flag
# the appointment of ROW with LETTER and save.
flag() {
    local i
    for ((i = 4; i < $1; i++)); do tv_keys Down; done
    tv_keys Right Right Right Right Right "$2" F3
}

tv_start
cp "$TV_LIB_DIR/../../data/MODEL.APT" "$TV_DATA/"
tv_open_day_sheet
[ -e "$TV_STATE/tulvo/alarm" ] && tv_fail "an alarm file before anything was saved"

flag 8 Y   # 10:00 am, loud; the clock stands at 9:10
tv_wait_row 0 0 "JUNE 1990 "
[ "$(alarm_file)" = "10:00:02" ] || tv_fail "alarm file reads \"$(alarm_file)\", expected 10:00:02"
[ "$(alarm_rest)" = "armed 1990-06-15
data $TV_DATA" ] || tv_fail "after the time the alarm file reads \"$(alarm_rest)\""
[ "$(stat -c %a "$TV_STATE/tulvo")" = 700 ] || tv_fail "the state directory is not private"

tv_keys PageDown
tv_wait_row 8 0 "10:00 am│Y│"
flag 7 y   # 9:30 am, quiet: the first flagged one after now
tv_wait_row 0 0 "JUNE 1990 "
[ "$(alarm_file)" = "09:30:02" ] || tv_fail "alarm file reads \"$(alarm_file)\", expected 09:30:02"

tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status after Esc"
tv_pass "10:00:02, then 09:30:02"
