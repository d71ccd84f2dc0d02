#!/usr/bin/env bash
# Ctrl-Left and Ctrl-Right step the month view a month back and forth, on
# entries that name the keys (tmux-256color, xterm-256color) and on one that
# does not (screen-256color, where the common sequences are bound by hand).
. "$(dirname "$0")/lib.sh"

for term in tmux-256color xterm-256color screen-256color; do
    tv_start -t "$term"
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Enter
    tv_wait_row 0 0 "JUNE 1990 "
    tv_keys C-Right
    tv_wait_row 0 0 "JULY 1990 "
    tv_keys C-Left
    tv_wait_row 0 0 "JUNE 1990 "
    tv_keys C-Left
    tv_wait_row 0 0 "MAY 1990 "
    # Plain Left and Right stay inside the month.
    tv_keys Right Left
    tv_keys PageUp
    tv_wait_row 0 15 "Quarle Calendar"
    tv_expect_row 9 25 "MAY            1990"
    tv_keys Escape
    status=$(tv_wait_exit)
    [ "$status" = 0 ] || tv_fail "exit status $status on $term"
done
tv_pass "tmux-256color, xterm-256color and screen-256color"
