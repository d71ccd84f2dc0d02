#!/usr/bin/env bash
# Ctrl-Z stops the calendar as it would any program of the shell's job, and
# fg brings it back, repainted; where no shell could bring it back (the
# program run directly by the terminal) Ctrl-Z does nothing.
. "$(dirname "$0")/lib.sh"

highlight="fg=7 bg=3"

tv_start
tv_wait_row 0 15 "Quarle Calendar"
tv_keys C-z
tv_keys Right
tv_wait_style 9 48 "$highlight"
[ -e "$TV_TMP/exit" ] && tv_fail "Ctrl-Z ended the program"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status after Esc"

# Under an interactive shell, as a user runs it.
tv_stop_server
tv_tmux start-server \; set -g status off \; set -g escape-time 0 \; \
    set -g default-terminal tmux-256color \; \
    new-session -d -s "$TV_SESSION" -x 80 -y 25 \
    "env -i PATH=$(printf %q "$PATH") TERM=tmux-256color LANG=C.UTF-8 HOME=$(printf %q "$TV_TMP") HISTFILE=/dev/null PS1='PROMPT\$ ' ASAN_OPTIONS=$(printf %q "$TV_ASAN_OPTIONS") UBSAN_OPTIONS=$(printf %q "$TV_UBSAN_OPTIONS") bash --norc --noprofile -i" ||
    tv_fail "tmux could not start"
tv_wait_for 'PROMPT$'
tv_keys -l "TULVO=$TV_DATA $TV_BIN"
tv_keys Enter
tv_wait_row 0 15 "Quarle Calendar"
tv_keys C-z
tv_wait_for "Stopped"
tv_shows "Quarle Calendar" && tv_fail "the calendar stays on the shell's screen"
tv_keys -l "fg"
tv_keys Enter
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Right
tv_wait_style 9 48 "$highlight"
tv_keys Escape
tv_wait_gone "Quarle Calendar"
tv_keys -l 'echo STATUS:$?'
tv_keys Enter
tv_wait_for "STATUS:0"
tv_pass "Ctrl-Z and fg"
