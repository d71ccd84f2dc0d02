#!/usr/bin/env bash
# Files and a data directory that the user may not write, as an ordinary
# user (run as root, the test takes the user nobody; otherwise it is
# skipped): a read-only month file is reported and the month stays as typed;
# in a read-only directory a day sheet save and a print file are reported,
# nothing is written and no alarm is set.
. "$(dirname "$0")/lib.sh"
tv_run_as_nobody || { echo "PASS ($TV_NAME): skipped, $TV_SKIP"; exit 0; }

template=$(dirname "$0")/../../data/MODEL.APT
[ -f "$template" ] || tv_fail "no day sheet template at $template"

# The data and state directories belong to nobody; then the program is
# started again on them.
tv_start
cp "$template" "$TV_DATA/MODEL.APT"
perl "$TV_LIB_DIR/month_files.pl" cal 5 30 "JUNE 1990" "15:1:old" > "$TV_DATA/CAL6.90"
chown -R 65534:65534 "$TV_DATA" "$TV_STATE"
chmod 444 "$TV_DATA/CAL6.90"
cp "$TV_DATA/CAL6.90" "$TV_TMP/CAL6.90.before"
tv_start -r
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
tv_expect_row 10 55 "│old       │"

# The month file cannot be replaced.
tv_keys Right Right Right
tv_keys -l "new"
tv_wait_row 10 55 "│oldnew    │"
tv_keys F3
tv_wait_row 24 0 "Unable to write to file  Press any key"
tv_keys x
tv_wait_gone "Unable to write to file"
tv_expect_row 10 55 "│oldnew    │"
cmp -s "$TV_DATA/CAL6.90" "$TV_TMP/CAL6.90.before" || tv_fail "the read-only CAL6.90 was changed"

# Nothing can be created in the directory.
chmod 555 "$TV_DATA"
tv_keys PageDown
tv_wait_row 0 0 "FRIDAY  6-15-90"
tv_keys Down Down Down Down Right Right Right Right Right Y F3
tv_wait_row 23 0 "Unable to write to file"
tv_expect_row 24 0 "Press any key"
tv_keys x
# The sheet stays open with its edit; leaving it asks first.
tv_wait_gone "Unable to write to file"
tv_expect_row 8 9 "Y"
tv_keys Escape
tv_wait_row 24 0 "File has not been saved. Exit? (y,n)"
tv_keys y
tv_wait_row 0 0 "JUNE 1990 "
[ -e "$TV_DATA/app06-15.90" ] && tv_fail "a day sheet was written into a read-only directory"
[ -e "$TV_STATE/tulvo/alarm" ] && tv_fail "the alarm was set for a sheet that was not saved"
tv_keys F4
tv_wait_for "Print File Options"
tv_keys Enter
tv_wait_row 23 0 "Unable to write to file"
tv_expect_row 24 0 "Press any key"
tv_keys x
tv_wait_gone "Unable to write to file"
# The month still holds the note that was not saved: leaving asks.
tv_keys Escape
tv_wait_row 24 0 "Calendar has not been saved. Exit? (y,n)"
tv_keys y
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"
[ "$(cd "$TV_DATA" && ls -A | tr '\n' ' ')" = "CAL6.90 MODEL.APT " ] \
    || tv_fail "the data directory holds $(cd "$TV_DATA" && ls -A | tr '\n' ' ')"
tv_pass "read-only file and directory reported, nothing lost"
