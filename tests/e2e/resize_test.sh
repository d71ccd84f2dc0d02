#!/usr/bin/env bash
# A terminal smaller than 80 x 24 gets a message and the program waits; it
# shows the screen once the terminal is large enough, at the top left of a
# larger one, and repaints it from its own copy on Ctrl-L.
. "$(dirname "$0")/lib.sh"

tv_start -s 60x20
tv_wait_for "tulvo needs at least 80 x 24; this terminal is 60 x 20"
tv_expect_row 2 0 "Enlarge the window to go on."
# Keys are not for a screen nobody sees: this Esc must not end the program.
tv_keys Escape
tv_tmux resize-window -t "$TV_SESSION" -x 80 -y 25
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Tab
tv_wait_style 9 48 "fg=7 bg=3"
[ -e "$TV_TMP/exit" ] && tv_fail "the program ended while the terminal was too small"

tv_tmux resize-window -t "$TV_SESSION" -x 100 -y 30
tv_wait_row 0 15 "Quarle Calendar"
[ "$(tv_screen | wc -l)" = 30 ] || tv_fail "the pane is not 30 rows"
tv_expect_row 17 48 "OCTOBER        1990"
[ -z "$(tv_row 25 | tr -d ' ')" ] || tv_fail "row 25 of a larger terminal is not blank"
[ -z "$(tv_row 1 | cut -c70- | tr -d ' ')" ] || tv_fail "columns 69-99 of a larger terminal are not blank"

tv_tmux resize-window -t "$TV_SESSION" -x 70 -y 25
tv_wait_for "this terminal is 70 x 25"
tv_tmux resize-window -t "$TV_SESSION" -x 80 -y 25
tv_wait_row 0 15 "Quarle Calendar"
tv_expect_style 9 48 "fg=7 bg=3"

# Something else writes over the screen; Ctrl-L brings it back.
printf '\033[2J\033[HSCRIBBLE' > "$(tv_pane '#{pane_tty}')"
tv_wait_for "SCRIBBLE"
tv_keys C-l
tv_wait_row 0 15 "Quarle Calendar"
tv_screen | grep -q SCRIBBLE && tv_fail "Ctrl-L did not repaint the whole screen"
tv_expect_row 17 48 "OCTOBER        1990"
tv_expect_style 9 48 "fg=7 bg=3"

tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status after Esc"
tv_expect_restored
tv_pass "small, larger and scribbled-over terminals"
