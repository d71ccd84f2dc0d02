#!/usr/bin/env bash
# A data directory that leaves room for the short names but not for the
# day sheet's: the month view works and saves, and the program ends with the
# message and status 1 only when the day sheet is opened.  One character
# less, the day sheet's path is exactly 50 characters and it opens and saves.
. "$(dirname "$0")/lib.sh"

template=$(dirname "$0")/../../data/MODEL.APT
[ -f "$template" ] || tv_fail "no day sheet template at $template"

# data_dir LENGTH: a directory in the test's temporary directory whose path
# is LENGTH characters long.
data_dir() {
    local prefix="$TV_TMP/d" dir
    dir=$prefix$(printf '%*s' $(($1 - ${#prefix})) '' | tr ' ' x)
    mkdir -p "$dir"
    cp "$template" "$dir/MODEL.APT"
    echo "$dir"
}

# + "/app06-15.90": 51 characters; "/CAL6.90" and "/TULVO.CFG" fit.
long=$(data_dir 39)
tv_start -e "TULVO=$long"
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
tv_keys -l "note"
tv_keys F3
tv_poll test -s "$long/CAL6.90" || tv_fail "the month was not saved"
tv_wait_cursor 10 56
tv_keys PageDown
tv_wait_for "Maximum path length exceeded"
status=$(tv_wait_exit)
[ "$status" = 1 ] || tv_fail "exit status $status when the day sheet's path is too long"
tv_expect_restored
[ -e "$long/app06-15.90" ] && tv_fail "a day sheet was written over the limit"

# + "/app06-15.90": exactly 50 characters.
fits=$(data_dir 38)
tv_start -e "TULVO=$fits/"
tv_open_day_sheet
tv_expect_row 4 0 " 8:00 am│ │"
tv_keys x F3
tv_wait_row 0 0 "JUNE 1990 "
tv_poll test -s "$fits/app06-15.90" || tv_fail "the day sheet was not saved"
[ "$(stat -c %s "$fits/app06-15.90")" = 2001 ] || tv_fail "app06-15.90 is not 2,001 bytes"
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status with a 50-character path"
tv_pass "the limit is met only by the name being opened"
