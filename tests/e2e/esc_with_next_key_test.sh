#!/usr/bin/env bash
# Esc with another key close behind it (typed quickly, or arriving in one
# piece) is both keys, in order; Esc with a character is Alt with it, which
# does nothing, and in particular does not end the program as Esc would.
. "$(dirname "$0")/lib.sh"

tv_start
tv_wait_row 0 15 "Quarle Calendar"
tv_keys M-x Enter
tv_wait_row 0 0 "JUNE 1990 "

# Back to the overview, a month on and into it: three keys in one piece.
tv_keys Escape Right Enter
tv_wait_row 0 0 "JULY 1990 "

# The print menu closed, twice, and the cursor moved on in the month.
before=$(tv_pane '#{cursor_y} #{cursor_x}')
tv_keys F4
tv_wait_for "Print File Options"
tv_keys Escape F4 Escape Right
tv_wait_gone "Print File Options"
tv_wait_cursor "${before% *}" "$((${before#* } + 1))"

tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status after Esc"
tv_pass "Alt with a character, Esc with a cursor key, a function key and Enter behind it"
