#!/usr/bin/env bash
# Terminal types that do not quite fit the terminal in use.  Inside tmux the
# keys arrive as tmux sends them whatever TERM says: with TERM=vt100 (no
# PgUp, PgDn, Shift-Tab, F5 or F9 in its entry), rxvt-unicode-256color (F1
# is ESC [ 11 ~ there) or linux (F1 is ESC [ [ A, Shift-Tab ESC Tab) the keys
# the screens use must still work.  And a 16-colour entry with 256 colour
# pairs, as every *-16color entry has, shows all 16 colours.
. "$(dirname "$0")/lib.sh"

# June 1990 opens on the 15th (cell 19, cursor at row 10, column 56);
# Shift-Tab moves to the 14th (column 45).
month_keys() {
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys PageDown
    tv_wait_row 0 0 "JUNE 1990 "
    tv_wait_cursor 10 56
    tv_keys BTab
    tv_wait_cursor 10 45
    tv_keys F1
    tv_wait_for "Key Help"
    tv_keys x
    tv_wait_row 0 0 "JUNE 1990 "
    tv_keys F5
    tv_wait_row 11 6 "Normal Text"
    tv_keys Escape
    tv_wait_row 0 0 "JUNE 1990 "
    tv_keys F9
    tv_wait_for "TULVO    v. 2.03"
    tv_keys x x
    tv_wait_row 0 0 "JUNE 1990 "
    tv_keys PageUp
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Escape
    status=$(tv_wait_exit)
    [ "$status" = 0 ] || tv_fail "exit status $status on $1"
}

for term in vt100 rxvt-unicode-256color linux; do
    infocmp "$term" >/dev/null 2>&1 || continue
    tv_start -t "$term"
    month_keys "$term"
done

# 16 colours and 256 pairs: a pair for every combination but grey on black,
# which takes the terminal's own pair 0.
command -v tic >/dev/null 2>&1 || tv_fail "tic is not installed (package ncurses-bin)"
printf 'tulvo-16color|16 colours and 256 pairs,\n\tcolors#16, pairs#256, use=xterm-256color,\n' \
    > "$TV_TMP/16color.src"
tic -x -o "$TV_TMP/terminfo" "$TV_TMP/16color.src" || tv_fail "tic could not build the entry"
tv_start -t tulvo-16color -e TERMINFO="$TV_TMP/terminfo"
tv_wait_row 0 15 "Quarle Calendar"
tv_wait_style 1 2 "fg=15 bg=4"      # white on blue, not bold grey
tv_open_picker
palette=$(for ((c = 0; c < 16; c++)); do tv_style 5 $((5 + 3 * c + 1)); done)
[ "$(printf '%s\n' "$palette" | sort -u | wc -l)" = 16 ] ||
    tv_fail "the palette does not show 16 distinct colours: $(printf '%s,' $palette)"
printf '%s\n' "$palette" | grep -q bold && tv_fail "bright colours shown as bold: $(printf '%s,' $palette)"
tv_expect_style 5 $((5 + 3 * 8 + 1)) "fg=8 bg=0"     # dark grey
tv_expect_style 5 $((5 + 3 * 7 + 1)) "fg=7 bg=0"     # grey on black, pair 0
tv_keys Escape
tv_wait_row 11 6 "Normal Text"
tv_keys Escape
tv_wait_row 0 0 "JUNE 1990 "
tv_keys PageUp
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status on the 16-colour entry"
tv_expect_restored
tv_pass "keys on vt100, rxvt-unicode-256color and linux inside tmux; 16 colours on 256 pairs"
