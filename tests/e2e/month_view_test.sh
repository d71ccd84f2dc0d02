#!/usr/bin/env bash
# The month view of June 1990 (today is Friday the 15th, the 1st a Friday):
# a note typed into today's cell, saved with F3 and found again by the next
# run, the month file compared byte for byte; leaving with unsaved notes asks
# first (Esc, Ctrl-Right, Ctrl-Left, PgUp), "n" keeps the notes and "y" drops
# them; a month step lands on the 1st going forward and on the last day going
# back.
. "$(dirname "$0")/lib.sh"

highlight="fg=7 bg=3"    # light grey on brown
question="Calendar has not been saved. Exit? (y,n)"
empty_row=$(printf '│          %.0s' 1 2 3 4 5 6 7)│   # a note row of an empty week

# mv_open_june: from the overview, open June with the 15th (cell 19, row 9,
# column 55) highlighted and the cursor on its first note column.
mv_open_june() {
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Enter
    tv_wait_row 0 0 "JUNE 1990       F1 HELP  F3 SAVE  F4 PRINT  F5 COLOR"
    tv_wait_style 9 55 "$highlight"
    tv_wait_cursor 10 56
}

# mv_quit: Esc from an unchanged month, Esc on the overview, status 0.
mv_quit() {
    tv_keys Escape
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Escape
    status=$(tv_wait_exit)
    [ "$status" = 0 ] || tv_fail "exit status $status on $term"
}

for term in tmux-256color xterm-256color; do
    # A note saved with F3 is read back into the screen at once, with the
    # editor started again on the same day.
    tv_start -t "$term"
    mv_open_june
    tv_keys -l "Dentist"
    tv_keys Enter
    tv_keys -l "9:30 am"
    tv_wait_row 11 55 "│9:30 am   │"
    tv_expect_row 10 55 "│Dentist   │"
    tv_wait_cursor 11 63
    tv_keys F3
    tv_wait_file CAL6.90
    tv_wait_cursor 10 56
    tv_expect_row 10 55 "│Dentist   │"
    tv_expect_row 11 55 "│9:30 am   │"
    tv_expect_style 9 55 "$highlight"
    # Saved, so Esc asks nothing.
    mv_quit

    perl "$TV_LIB_DIR/month_files.pl" cal 5 30 "JUNE 1990" \
        "15:1:Dentist" "15:2:9:30 am" > "$TV_TMP/expected"
    cmp "$TV_TMP/expected" "$TV_DATA/CAL6.90" \
        || tv_fail "CAL6.90 differs from the expected 24 lines on $term"
    size=$(wc -c < "$TV_DATA/CAL6.90")
    [ "$size" = 1896 ] || tv_fail "CAL6.90 is $size bytes, not 24 x 79"
    # Week 2, note line 1, cell 5: line 9 of the file, column 55 the rule.
    at=$(dd if="$TV_DATA/CAL6.90" bs=1 skip=$((9 * 79 + 55)) count=8 status=none | od -An -tx1 | tr -d ' \n')
    [ "$at" = "b344656e74697374" ] || tv_fail "offset 766 of CAL6.90 holds $at, not the rule and \"Dentist\""

    # The next run, on the same data directory, loads the month from its file.
    tv_start -r -t "$term"
    mv_open_june
    tv_expect_row 10 55 "│Dentist   │"
    tv_expect_row 11 55 "│9:30 am   │"
    mv_quit

    # Unsaved notes: Esc asks; keys other than y and n are ignored; "n" keeps
    # the note on screen, "y" drops it.
    tv_start -t "$term"
    mv_open_june
    tv_keys -l "x-ray"
    tv_wait_row 10 55 "│x-ray     │"
    tv_keys Escape
    tv_wait_row 24 0 "$question"
    tv_keys q F1 n
    tv_wait_row 24 0 "$empty_row"
    tv_expect_row 10 55 "│x-ray     │"
    tv_expect_row 0 0 "JUNE 1990 "
    tv_expect_style 9 55 "$highlight"
    tv_keys Escape
    tv_wait_row 24 0 "$question"
    tv_keys y
    tv_wait_row 0 15 "Quarle Calendar"
    mv_open_june
    tv_expect_row 10 0 "$empty_row"

    # The same for Ctrl-Right and Ctrl-Left.  Forward lands on the 1st of
    # July (a Sunday, cell 0), back on the 30th of June (cell 34, row 17,
    # column 66) and then on the 31st of May (cell 32, row 17, column 44).
    tv_keys -l "z"
    tv_wait_row 10 55 "│z         │"
    tv_keys C-Right
    tv_wait_row 24 0 "$question"
    tv_keys N
    tv_wait_row 24 0 "$empty_row"
    tv_expect_row 0 0 "JUNE 1990 "
    tv_expect_row 10 55 "│z         │"
    tv_keys C-Right
    tv_wait_row 24 0 "$question"
    tv_keys Y
    tv_wait_row 0 0 "JULY 1990 "
    tv_wait_style 1 0 "$highlight"
    tv_wait_cursor 2 1
    tv_keys -l "a"
    tv_wait_row 2 0 "│a         │"
    tv_keys C-Left
    tv_wait_row 24 0 "$question"
    tv_keys y
    tv_wait_row 0 0 "JUNE 1990 "
    tv_wait_style 17 66 "$highlight"
    tv_wait_cursor 18 67
    tv_expect_row 10 0 "$empty_row"
    tv_keys C-Left
    tv_wait_row 0 0 "MAY 1990 "
    tv_wait_style 17 44 "$highlight"
    tv_wait_cursor 18 45
    # PgUp asks too, rather than drop the notes without a word.
    tv_keys -l "m"
    tv_wait_row 18 44 "│m         │"
    tv_keys PageUp
    tv_wait_row 24 0 "$question"
    tv_keys y
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Escape
    status=$(tv_wait_exit)
    [ "$status" = 0 ] || tv_fail "exit status $status on $term"
    files=$(ls "$TV_DATA")
    [ -z "$files" ] || tv_fail "notes dropped at the question were saved: $files"
done
tv_pass "save and reload, the question on Esc, Ctrl-Right, Ctrl-Left and PgUp, on tmux-256color and xterm-256color"
