#!/usr/bin/env bash
# A program stopped behind ncurses' back (SIGSTOP, as a debugger or a job
# manager sends it) finds the terminal as the shell left it when it goes on:
# the shell's modes (echo, whole lines, Ctrl-C as a signal) and the shell's
# text on the screen.  It takes its own modes and its screen back, so that
# keys act at once and a Ctrl-C does not end it.
. "$(dirname "$0")/lib.sh"

highlight="fg=7 bg=3"

is_stopped() { case $(ps -o stat= -p "$TV_PID" 2>/dev/null) in T*) return 0 ;; esac; return 1; }

tv_start
tv_wait_row 0 15 "Quarle Calendar"
tv_wait_style 9 25 "$highlight"
kill -STOP "$TV_PID"
tv_poll is_stopped || tv_fail "the program did not stop"
tty=$(tv_pane '#{pane_tty}')
stty sane < "$tty" || tv_fail "stty on the pane"
printf '\033[2J\033[H$ fg\r\n' > "$tty"
tv_wait_for '$ fg'
kill -CONT "$TV_PID"
tv_wait_row 0 15 "Quarle Calendar"
tv_shows '$ fg' && tv_fail "the shell's text stays on the screen"
tv_expect_row 9 25 "JUNE           1990"
tv_expect_style 9 25 "$highlight"

tv_keys C-c
tv_keys Right
tv_wait_style 9 48 "$highlight"
[ -e "$TV_TMP/exit" ] && tv_fail "Ctrl-C ended the program"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status after Esc"
tv_expect_restored
tv_pass "stopped and continued"
