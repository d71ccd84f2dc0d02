#!/usr/bin/env bash
# F2 on each of the three screens (today Friday 15 June 1990): a date typed
# on the message row opens its month with that day highlighted, from a day
# sheet that day's sheet; Enter alone is today; a text that is no day is
# said so and changes nothing; unsaved notes and a changed sheet are asked
# about first.  Home in the month and on the overview goes to today.
# 28 February 2031 is a Friday, the 1st a Saturday: its cell is row 17,
# column 55; the 15th of June 1990 is row 9, column 55.
. "$(dirname "$0")/lib.sh"

template=$(dirname "$0")/../../data/MODEL.APT
highlight="fg=7 bg=3"    # light grey on brown
prompt="Go to (YYYY-MM-DD, Enter: today)"
month_question="Calendar has not been saved. Exit? (y,n)"
sheet_question="File has not been saved. Exit? (y,n)"

# go_to TEXT: F2, TEXT typed at the prompt, Enter.
go_to() {
    tv_keys F2
    tv_wait_row 24 0 "$prompt"
    [ -n "$1" ] && { tv_keys -l "$1"; tv_wait_row 24 33 "$1"; }
    tv_keys Enter
}

# on_day TITLE ROW COL: the month TITLE with the cell at ROW, COL highlighted
# and the cursor on its first note column.
on_day() {
    tv_wait_row 0 0 "$1 "
    tv_wait_style "$2" "$3" "$highlight"
    tv_wait_cursor $(($2 + 1)) $(($3 + 1))
}

tv_start
cp "$template" "$TV_DATA/MODEL.APT"
tv_wait_row 0 15 "Quarle Calendar"

# From the overview.
go_to 2031-02-28
on_day "FEBRUARY 2031" 17 55
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
go_to ""
on_day "JUNE 1990" 9 55

# From the month: refused texts first, then the question.
go_to 2031-02-30
tv_wait_row 24 0 "No such day: 2031-02-30  Press any key"
tv_keys Space
tv_wait_row 24 0 "│          │"
on_day "JUNE 1990" 9 55
go_to x
tv_wait_row 24 0 "Not a date (YYYY-MM-DD): x  Press any key"
tv_keys Space
tv_wait_row 24 0 "│          │"
on_day "JUNE 1990" 9 55
tv_keys -l "x-ray"
tv_wait_row 10 55 "│x-ray     │"
go_to 2031-02-28
tv_wait_row 24 0 "$month_question"
tv_keys n
tv_wait_row 24 0 "│          │"
tv_expect_row 0 0 "JUNE 1990 "
tv_expect_row 10 55 "│x-ray     │"
go_to 2031-02-28
tv_wait_row 24 0 "$month_question"
tv_keys y
on_day "FEBRUARY 2031" 17 55
[ -e "$TV_DATA/CAL6.90" ] && tv_fail "the notes dropped at the question were saved"

# Home: back to today.
tv_keys Home
on_day "JUNE 1990" 9 55

# From the day sheet: that day's sheet; a changed sheet asks first.
tv_keys PageDown
tv_wait_row 0 0 "FRIDAY  6-15-90"
tv_keys Right Right Right Right Right Right
tv_keys -l "Dentist"
tv_wait_row 4 11 "Dentist"
go_to 2031-02-28
tv_wait_row 24 0 "$sheet_question"
tv_keys n
tv_wait_gone "$sheet_question"
tv_expect_row 0 0 "FRIDAY  6-15-90"
tv_expect_row 4 11 "Dentist"
go_to 2031-02-28
tv_wait_row 24 0 "$sheet_question"
tv_keys y
tv_wait_row 0 0 "FRIDAY  2-28-131"
[ -e "$TV_DATA/app06-15.90" ] && tv_fail "the sheet dropped at the question was saved"
tv_keys Escape
on_day "FEBRUARY 2031" 17 55

# Home on the overview, after a move: today's month in the centre, and
# Enter opens it on today.
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_expect_row 9 25 "FEBRUARY       2031"
tv_keys Right
tv_wait_style 9 48 "$highlight"
tv_keys Home
tv_wait_row 9 25 "JUNE           1990"
tv_keys Enter
on_day "JUNE 1990" 9 55
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"
tv_pass "F2 from the overview, the month and the day sheet; Enter for today; bad dates refused; the questions; Home"
