#!/usr/bin/env bash
# A terminal of 80 x 24, the default size of most terminals: the 25-row
# screen is shown through a window of 24 rows, its rows 0-23, or rows 1-24
# while the cursor or a message is on the last row.  Every screen is used
# there as on a full-size terminal: the overview's bottom months, a note
# typed into the sixth week's last line and the question on leaving it, the
# day sheet's last appointment line, each saved and read back byte for
# byte; with the own writer and with ncurses drawing.  At 80 x 23 the
# program asks for a larger terminal.
. "$(dirname "$0")/lib.sh"

question="Calendar has not been saved. Exit? (y,n)"
# to_the_30th: from the 1st of September 1990 to its 30th, the sixth week's
# first day, in the window's rows 0-23.
to_the_30th() {
    tv_wait_cursor 2 67
    local i
    for ((i = 0; i < 29; i++)); do tv_keys Tab; done
    tv_wait_cursor 22 1
}
for output in own curses; do
    env=()
    [ $output = curses ] && env=(-e TULVO_OUTPUT=curses)
    tv_start -s 80x24 "${env[@]}"
    cp "$TV_LIB_DIR/../../data/MODEL.APT" "$TV_DATA/MODEL.APT"
    [ "$(tv_screen | wc -l)" = 24 ] || tv_fail "$output: the pane is not 24 rows"

    # The overview: the title on top; a month of the bottom row highlighted
    # (the cursor on the last row) shows that row, and the title again on
    # the way back up.
    tv_wait_row 0 15 "Quarle Calendar"
    tv_expect_row 23 0 "│ 26 27 28 29 30 31   │"
    tv_keys Down
    tv_wait_row 0 2 "FEBRUARY       1990"
    tv_expect_row 23 0 "│                     ││ 30  "
    tv_wait_cursor 23 23
    tv_keys Up
    tv_wait_row 0 15 "Quarle Calendar"
    tv_wait_cursor 16 23

    # The month: September 1990, whose 30th is in the sixth week; its last
    # note line typed into, shown while the cursor is there.
    tv_keys Enter
    tv_wait_row 0 0 "JUNE 1990 "
    tv_keys C-Right C-Right C-Right
    tv_wait_row 0 0 "SEPTEMBER 1990 "
    to_the_30th
    tv_expect_row 21 0 "30─────────"
    tv_keys Down Down
    tv_wait_cursor 23 1
    tv_wait_row 20 0 "30─────────"
    tv_keys -l "Last line!"
    tv_wait_row 23 0 "│Last line!│"
    tv_expect_row 0 0 "  ─────────  ─────────  ─────────  ─────────  ─────────  ───────── 1─────────┐"
    # Leaving asks on that row; n goes back to the note; up shows the top.
    tv_keys Escape
    tv_wait_row 23 0 "$question"
    tv_keys n
    tv_wait_row 23 0 "│Last line!│"
    tv_wait_cursor 23 10
    tv_keys Up
    tv_wait_row 0 0 "SEPTEMBER 1990 "
    tv_wait_cursor 23 10
    tv_keys F3
    tv_wait_file CAL9.90
    perl "$TV_LIB_DIR/month_files.pl" cal 6 30 "SEPTEMBER 1990" "30:3:Last line!" > "$TV_TMP/expected-month"
    tv_poll cmp -s "$TV_DATA/CAL9.90" "$TV_TMP/expected-month"
    tv_expect_bytes "$TV_DATA/CAL9.90" "$TV_TMP/expected-month" "CAL9.90 ($output)"

    # The day sheet of the 30th (the month shown again as saved keeps the
    # 30th highlighted): its last appointment line, 6:00 pm, typed into and
    # saved.
    tv_wait_cursor 22 1
    tv_keys PageDown
    tv_wait_row 0 0 "SUNDAY  9-30-90"
    tv_expect_row 23 0 " 5:30 pm│ │"
    for ((i = 0; i < 20; i++)); do tv_keys Down; done
    tv_wait_row 23 0 " 6:00 pm│ │"
    tv_wait_cursor 23 0
    tv_keys Right Right Right Right Right
    tv_wait_cursor 23 9
    tv_keys -l "yLast of the day"
    tv_wait_row 23 0 " 6:00 pm│y│Last of the day"
    tv_keys F3
    tv_wait_row 0 0 "SEPTEMBER 1990 "
    tv_wait_file app09-30.90
    tv_sheet_file "SUNDAY  9-30-90" 24 y "Last of the day" > "$TV_TMP/expected-sheet"
    tv_poll cmp -s "$TV_DATA/app09-30.90" "$TV_TMP/expected-sheet"
    tv_expect_bytes "$TV_DATA/app09-30.90" "$TV_TMP/expected-sheet" "app09-30.90 ($output)"

    # One row less is too small; back at 24 rows the month is there again.
    tv_tmux resize-window -t "$TV_SESSION" -x 80 -y 23
    tv_wait_for "tulvo needs at least 80 x 24; this terminal is 80 x 23"
    tv_tmux resize-window -t "$TV_SESSION" -x 80 -y 24
    tv_wait_row 0 0 "SEPTEMBER 1990 "

    tv_keys Escape
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Escape
    [ "$(tv_wait_exit)" = 0 ] || tv_fail "$output: exit status after Esc"
    # The terminal given back (the line typed after it is the other tests'
    # to check: here the pane was just resized, and its redraw races it).
    tv_wait_for "AFTER-EXIT"
    [ "$(tv_pane '#{alternate_on}')" = 0 ] || tv_fail "$output: the alternate screen is still on"
    [ "$(tv_pane '#{cursor_flag}')" = 1 ] || tv_fail "$output: the cursor is still hidden"
done
tv_pass "overview, month and day sheet at 80 x 24, own writer and ncurses; 80 x 23 refused"
