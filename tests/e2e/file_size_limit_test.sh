#!/usr/bin/env bash
# Under a file size limit (ulimit -f 1: 1,024 bytes, less than any month or
# day file) every save and print fails the way a full disk fails: the
# program says "Unable to write to file" and runs on with what was typed,
# leaves no partial file behind, and saves it all once the limit is lifted.
. "$(dirname "$0")/lib.sh"

# The data directory holds nothing but FILES... (hidden names too).
fs_expect_files() {
    local have
    have=$(cd "$TV_DATA" && ls -A | tr '\n' ' ')
    [ "$have" = "$*${*:+ }" ] || tv_fail "the data directory holds \"$have\", not \"$*\""
}

tv_start -u 1
cp "$(dirname "$0")/../../data/MODEL.APT" "$TV_DATA/"
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
tv_wait_cursor 10 56
tv_keys -l "Dentist"
tv_wait_row 10 55 "│Dentist   │"

# The month: F3 fails, the key after the message returns to the notes.
tv_keys F3
tv_wait_row 24 0 "Unable to write to file"
tv_expect_row 24 25 "Press any key"
tv_keys x
tv_wait_gone "Unable to write to file"
tv_expect_row 10 55 "│Dentist   │"
fs_expect_files MODEL.APT

# The month's print file fails the same way.
tv_keys F4
tv_wait_for "Print File Options"
tv_keys Enter
tv_wait_row 23 0 "Unable to write to file"
tv_keys x
tv_wait_gone "Unable to write to file"
fs_expect_files MODEL.APT

# The day sheet: the failed save keeps the sheet open with its edits.
tv_keys PgDn
tv_wait_row 0 20 "F1 HELP  F3 SAVE  F4 PRINT  F9 REG"
tv_keys Right Right Right Right Right Right
tv_keys -l "Lunch"
tv_wait_row 4 11 "Lunch"
tv_keys F3
tv_wait_row 23 0 "Unable to write to file"
tv_expect_row 24 0 "Press any key"
tv_keys x
tv_wait_gone "Unable to write to file"
tv_expect_row 4 11 "Lunch"
tv_wait_cursor 4 16
fs_expect_files MODEL.APT

# The limit lifted, F3 saves the sheet as typed, then the month.
prlimit --pid "$TV_PID" --fsize=unlimited: || tv_fail "prlimit could not lift the limit"
tv_keys F3
tv_wait_file app06-15.90
tv_wait_row 10 55 "│Dentist   │"
tv_keys F3
tv_wait_file CAL6.90
grep -q "Lunch" "$TV_DATA/app06-15.90" || tv_fail "the day sheet was saved without its edit"
grep -q "Dentist" "$TV_DATA/CAL6.90" || tv_fail "the month was saved without its note"
fs_expect_files CAL6.90 MODEL.APT TULVO.ID app06-15.90

tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"
tv_expect_restored
tv_pass
