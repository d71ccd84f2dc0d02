#!/usr/bin/env bash
# June 1990 with special days and a note: the labels of spec.day on their
# days, the two print files of F4 compared byte for byte, and the labels kept
# in the month file once it is saved, while a month without a file picks up
# what spec.day says now.
. "$(dirname "$0")/lib.sh"

empty_row=$(printf '│          %.0s' 1 2 3 4 5 6 7)│   # a note row of an empty week

# mp_print KEY...: F4, KEY... in the menu; the message of the print file,
# then a key that only ends the message.
mp_print() {
    tv_keys F4
    tv_wait_for "Print File Options"
    tv_keys "$@"
    tv_wait_row 23 0 "Print file created: CAL6-90.prn"
    tv_expect_row 24 0 "Press any key"
    tv_keys x
    tv_wait_row 23 0 "$empty_row"
    tv_expect_row 10 55 "│Print me  │"
}

for term in tmux-256color xterm-256color; do
    tv_start -t "$term"
    tv_wait_row 0 15 "Quarle Calendar"
    # spec.day is read when a month without a file is built, so writing it
    # while the overview is up is as good as before the start.  A DOS file:
    # a fixed date, the third Sunday of June, and a record of another year.
    printf '%s\r\n' "0 5 20 0 0 Solstice Eve" "0 5 0 0 3 Father's  Day" \
        "91 5 1 0 0 Not in 1990" > "$TV_DATA/spec.day"
    tv_keys Enter
    tv_wait_row 0 0 "JUNE 1990 "
    tv_wait_row 14 33 "│Solstice E│"
    tv_expect_row 15 33 "│ve        │"
    tv_expect_row 14 0 "│Father's  │"
    tv_expect_row 15 0 "│Day       │"
    tv_expect_row 2 0 "$empty_row"

    tv_keys -l "Print me"
    tv_wait_row 10 55 "│Print me  │"

    # Esc in the menu writes nothing.
    tv_keys F4
    tv_wait_for "Print File Options"
    tv_keys Escape
    tv_wait_gone "Print File Options"
    tv_expect_row 12 0 "$empty_row"
    [ -e "$TV_DATA/CAL6-90.prn" ] && tv_fail "Esc in the print menu wrote a print file"

    notes=("20:1:Solstice E" "20:2:ve" "17:1:Father's  " "17:2:Day" "15:1:Print me")
    mp_print Enter
    perl "$TV_LIB_DIR/month_files.pl" prn 5 30 "JUNE 1990" "${notes[@]}" > "$TV_TMP/expected"
    cmp "$TV_TMP/expected" "$TV_DATA/CAL6-90.prn" \
        || tv_fail "the print file with box characters differs on $term"
    mp_print Down Enter
    perl "$TV_LIB_DIR/month_files.pl" plain 5 30 "JUNE 1990" "${notes[@]}" > "$TV_TMP/expected"
    perl -0777 -ne 'exit(/[\x80-\xff]/ ? 0 : 1)' "$TV_DATA/CAL6-90.prn" \
        && tv_fail "the print file without box characters holds a byte above 127"
    cmp "$TV_TMP/expected" "$TV_DATA/CAL6-90.prn" \
        || tv_fail "the print file without box characters differs on $term"

    # Saved, the labels are notes of the month file; a changed spec.day no
    # longer reaches June, but reaches July, which has no file.
    tv_keys F3
    tv_wait_file CAL6.90
    perl "$TV_LIB_DIR/month_files.pl" cal 5 30 "JUNE 1990" "${notes[@]}" > "$TV_TMP/expected"
    cmp "$TV_TMP/expected" "$TV_DATA/CAL6.90" || tv_fail "CAL6.90 differs on $term"
    printf '%s\r\n' "0 5 20 0 0 Changed" "0 6 4 0 0 Independ- ence Day" > "$TV_DATA/spec.day"
    tv_keys Escape
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Enter
    tv_wait_row 0 0 "JUNE 1990 "
    tv_wait_row 14 33 "│Solstice E│"
    tv_keys C-Right
    tv_wait_row 0 0 "JULY 1990 "
    tv_wait_row 2 33 "│Independ- │"
    tv_expect_row 3 33 "│ence Day  │"
    tv_keys Escape
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Escape
    status=$(tv_wait_exit)
    [ "$status" = 0 ] || tv_fail "exit status $status on $term"
done
tv_pass "special days, both print files and saved labels, on tmux-256color and xterm-256color"
