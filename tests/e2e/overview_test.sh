#!/usr/bin/env bash
# The first screen on 15 June 1990 and the keys of the year overview, in the
# terminal types the program is run in most: nine months, scrolling past the
# last block, help and back, Esc ending the program with the terminal given
# back.
. "$(dirname "$0")/lib.sh"

normal="fg=15 bg=4"      # white on blue
highlight="fg=7 bg=3"    # light grey on brown

# title K MONTH: block K (0-8) is titled MONTH 1990.
title() {
    tv_expect_row $(( $1 / 3 * 8 + 1 )) $(( $1 % 3 * 23 + 2 )) "$(printf '%-14s %4d' "$2" 1990)"
}

# highlighted K: block K, and no other, is drawn highlighted.
highlighted() {
    local k row col
    tv_wait_style $(( $1 / 3 * 8 + 1 )) $(( $1 % 3 * 23 + 2 )) "$highlight"
    for k in 0 1 2 3 4 5 6 7 8; do
        row=$(( k / 3 * 8 + 1 )); col=$(( k % 3 * 23 + 2 ))
        if [ "$k" = "$1" ]; then
            tv_expect_style $row $col "$highlight"
            tv_expect_style $((row + 4)) $((col + 3)) "$highlight"
        else
            tv_expect_style $row $col "$normal"
        fi
    done
}

for term in tmux-256color xterm-256color; do
    tv_start -t "$term"
    tv_wait_row 0 15 "Quarle Calendar"
    months=(FEBRUARY MARCH APRIL MAY JUNE JULY AUGUST SEPTEMBER OCTOBER)
    for k in "${!months[@]}"; do title "$k" "${months[$k]}"; done
    tv_expect_row 3 0 "│              1  2  3│"   # 1 February 1990 was a Thursday
    highlighted 4

    tv_keys Tab;  highlighted 5
    tv_keys BTab; highlighted 4
    tv_keys Down; highlighted 7
    tv_keys Right; highlighted 8
    # Right from the last block scrolls a month and keeps the highlight there.
    tv_keys Right
    tv_wait_row 1 2 "MARCH          1990"
    months=(MARCH APRIL MAY JUNE JULY AUGUST SEPTEMBER OCTOBER NOVEMBER)
    for k in "${!months[@]}"; do title "$k" "${months[$k]}"; done
    highlighted 8

    tv_keys F1
    tv_wait_for "Key Help"
    tv_keys x
    tv_wait_row 0 15 "F1 HELP  F9 REG"
    for k in "${!months[@]}"; do title "$k" "${months[$k]}"; done
    highlighted 8

    tv_keys Escape
    status=$(tv_wait_exit)
    [ "$status" = 0 ] || tv_fail "exit status $status after Esc on $term"
    tv_expect_restored
done
tv_pass "tmux-256color and xterm-256color"
