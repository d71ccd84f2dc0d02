#!/usr/bin/env bash
# How the screen looks on different terminals: monochrome with NO_COLOR or a
# terminal without colours, bold for bright on an 8-colour terminal, and
# line drawing and plain look-alikes in a locale that is not UTF-8.
. "$(dirname "$0")/lib.sh"

# NO_COLOR: the monochrome set, highlighted as reverse video.
tv_start -e NO_COLOR=1
tv_wait_row 0 15 "Quarle Calendar"
tv_wait_style 9 25 "fg=d bg=d reverse"
tv_expect_style 1 2 "fg=d bg=d"
tv_expect_style 3 0 "fg=d bg=d"
tv_screen_escapes | grep -q $'\e\\[[349][0-7]m' && tv_fail "colours shown with NO_COLOR"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status after Esc with NO_COLOR"

# A terminal type without colours is monochrome too.
tv_start -t xterm-mono
tv_wait_row 0 15 "Quarle Calendar"
tv_wait_style 9 25 "fg=d bg=d reverse"
tv_expect_style 1 2 "fg=d bg=d"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status after Esc on xterm-mono"

# Eight colours: white is bold light grey.
tv_start -t screen
tv_wait_row 0 15 "Quarle Calendar"
tv_wait_style 1 2 "fg=7 bg=4 bold"
tv_expect_style 9 25 "fg=7 bg=3"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status after Esc on screen"

# The C locale: rules from the alternate character set, arrows as ASCII.
# (capture-pane shows such a cell as its letter: x is the vertical rule.)
tv_start -e LANG=C
tv_wait_row 0 15 "Quarle Calendar"
tv_expect_row 3 0 "x              1  2  3x"
tv_expect_style 3 0 "fg=15 bg=4 acs"
tv_expect_style 3 1 "fg=15 bg=4"
tv_keys F1
tv_wait_for "Key Help"
tv_screen | grep -q "TAB >" || tv_fail "the arrow of the help screen is not shown as >"
tv_screen | grep -q "<qj" || tv_fail "the Enter symbol of the help screen is not <qj"
tv_keys x
tv_wait_row 0 15 "F1 HELP  F9 REG"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status after Esc in the C locale"
tv_pass "monochrome, 8 colours, C locale"
