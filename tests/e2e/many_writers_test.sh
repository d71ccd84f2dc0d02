#!/usr/bin/env bash
# Two calendars on one data directory, under one clock (today Friday 15
# June 1990; the 15th's first note line at row 10, column 56, the 16th's at
# column 67): what both type into different days or lines reaches the file
# and both screens; a day both change is asked about, and every answer does
# what it says; a month file rewritten by a script while the month is open
# is merged, not overwritten.
. "$(dirname "$0")/lib.sh"

merged="Merged with changes saved elsewhere  Press any key"
question="Day 15 changed elsewhere. Keep mine, theirs or both? (m,t,b)"

# mw_start: the first calendar in session e2e, the second in session two,
# on a data directory with the shipped day sheet template.
mw_start() {
    TV_SESSION=e2e
    tv_start
    cp "$(dirname "$0")/../../data/MODEL.APT" "$TV_DATA/MODEL.APT"
    tv_start_another two
}

# mw_on NAME: the helpers drive that calendar from now on.
mw_on() { TV_SESSION=$1; }

# mw_open_june: from the overview, June with the 15th's cell highlighted.
mw_open_june() {
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Enter
    tv_wait_row 0 0 "JUNE 1990 "
    tv_wait_cursor 10 56
}

# mw_expect_month NOTE...: CAL6.90 holds exactly these DAY:LINE:TEXT notes
# now; mw_wait_month: until it does.
mw_expect_month() {
    perl "$TV_LIB_DIR/month_files.pl" cal 5 30 "JUNE 1990" "$@" > "$TV_TMP/expected"
    tv_expect_bytes "$TV_DATA/CAL6.90" "$TV_TMP/expected" "CAL6.90"
}
mw_wait_month() {
    perl "$TV_LIB_DIR/month_files.pl" cal 5 30 "JUNE 1990" "$@" > "$TV_TMP/expected"
    tv_poll cmp -s "$TV_DATA/CAL6.90" "$TV_TMP/expected"
    tv_expect_bytes "$TV_DATA/CAL6.90" "$TV_TMP/expected" "CAL6.90"
}

# --- Two days of one month, saved in turn ---
mw_start
mw_on e2e; mw_open_june
mw_on two; mw_open_june
mw_on e2e; tv_keys -l alpha; tv_wait_row 10 55 "│alpha     │"
mw_on two; tv_keys Tab; tv_wait_cursor 10 67; tv_keys -l bravo; tv_wait_row 10 66 "│bravo     │"
mw_on e2e; tv_keys F3; mw_wait_month 15:1:alpha; tv_wait_cursor 10 56
tv_shows "Merged" && tv_fail "the first save found nothing to merge with"
mw_on two; tv_keys F3
tv_wait_row 24 0 "$merged"
tv_expect_row 10 55 "│alpha     │bravo     │"
mw_expect_month 15:1:alpha 16:1:bravo
tv_keys Space
tv_wait_gone "Merged"
tv_expect_row 10 55 "│alpha     │bravo     │"
tv_wait_cursor 10 67   # F3 shows the month again on the day it was on, the 16th
# The first calendar's next F3 brings the other's day to its screen.
mw_on e2e; tv_keys F3
tv_wait_row 24 0 "$merged"
tv_expect_row 10 55 "│alpha     │bravo     │"
tv_keys Space
tv_wait_gone "Merged"
mw_expect_month 15:1:alpha 16:1:bravo

# --- Two lines of one day sheet ---
mw_on e2e; tv_keys PageDown; tv_wait_row 0 0 "FRIDAY  6-15-90"
mw_on two; tv_keys BTab; tv_wait_cursor 10 56; tv_keys PageDown; tv_wait_row 0 0 "FRIDAY  6-15-90"
# 10:00 am is line 8, 11:00 am line 10; the text starts at column 11.
mw_on e2e; tv_keys Down Down Down Down Right Right Right Right Right Right; tv_keys -l alpha; tv_wait_row 8 11 "alpha"
mw_on two; tv_keys Down Down Down Down Down Down Right Right Right Right Right Right; tv_keys -l bravo; tv_wait_row 10 11 "bravo"
mw_on e2e; tv_keys F3; tv_wait_row 0 0 "JUNE 1990 "
mw_on two; tv_keys F3
tv_wait_row 23 0 "Merged with changes saved elsewhere"
tv_expect_row 24 0 "Press any key"
tv_expect_row 8 11 "alpha"
tv_expect_row 10 11 "bravo"
tv_keys Space
tv_wait_row 0 0 "JUNE 1990 "
sheet=$(tr -d '\r' < "$TV_DATA/app06-15.90")
[ "$(sed -n 9p <<< "$sheet" | cut -c12-16)" = alpha ] || tv_fail "app06-15.90 lost alpha"
[ "$(sed -n 11p <<< "$sheet" | cut -c12-16)" = bravo ] || tv_fail "app06-15.90 lost bravo"
mw_on e2e; tv_keys PageDown; tv_wait_row 0 0 "FRIDAY  6-15-90"
tv_expect_row 8 11 "alpha"
tv_expect_row 10 11 "bravo"

# --- One day changed by both: the question and each answer ---
# mw_conflict KEY: both type into the 15th, the first saves, the second
# saves and answers KEY at the question.
mw_conflict() {
    mw_start
    mw_on e2e; mw_open_june
    mw_on two; mw_open_june
    mw_on e2e; tv_keys -l alpha; tv_wait_row 10 55 "│alpha"
    mw_on two; tv_keys -l bravo; tv_wait_row 10 55 "│bravo"
    mw_on e2e; tv_keys F3; tv_wait_file CAL6.90; tv_wait_cursor 10 56
    mw_on two; tv_keys F3
    tv_wait_row 24 0 "$question"
    mw_expect_month 15:1:alpha   # nothing written before the answer
    tv_keys "$1"
}
mw_conflict m
mw_wait_month 15:1:bravo
tv_wait_gone "$question"
tv_wait_cursor 10 56
tv_expect_row 10 55 "│bravo     │"
tv_shows "Merged" && tv_fail "keeping mine merged nothing"

mw_conflict t
tv_wait_row 24 0 "$merged"
tv_expect_row 10 55 "│alpha     │"
mw_expect_month 15:1:alpha

mw_conflict b
tv_wait_row 24 0 "$merged"
tv_expect_row 10 55 "│bravo     │"
tv_expect_row 11 55 "│alpha     │"
mw_expect_month 15:1:bravo 15:2:alpha

mw_conflict Escape
tv_wait_gone "$question"
tv_expect_row 10 55 "│bravo     │"
mw_expect_month 15:1:alpha
# Still unsaved: leaving asks.
tv_keys Escape
tv_wait_row 24 0 "Calendar has not been saved. Exit? (y,n)"

# --- A month file rewritten by a script while the month is open ---
TV_SESSION=e2e
tv_start
mw_open_june
tv_keys -l alpha
tv_wait_row 10 55 "│alpha"
perl "$TV_LIB_DIR/month_files.pl" cal 5 30 "JUNE 1990" "20:1:script" > "$TV_DATA/CAL6.90.new"
mv "$TV_DATA/CAL6.90.new" "$TV_DATA/CAL6.90"
tv_keys F3
tv_wait_row 24 0 "$merged"
tv_expect_row 10 55 "│alpha     │"
tv_expect_row 14 33 "│script    │"
mw_expect_month 15:1:alpha 20:1:script

tv_pass
