#!/usr/bin/env bash
# The colour configuration from the month view: the normal text's background
# changed in the picker, saved to TULVO.CFG, the month redrawn in it after
# Quit, and the next run starting in it.
. "$(dirname "$0")/lib.sh"

normal="fg=15 bg=4"        # white on blue
new_normal="fg=15 bg=6"    # white on cyan: background colour 3
highlight="fg=7 bg=3"      # light grey on brown
popup="fg=0 bg=7"          # black on light grey
popup_selected="fg=7 bg=0" # light grey on black

# menu_item N: until item N (1-7) of the configuration menu is the selected one.
menu_item() {
    tv_wait_style $((10 + $1)) 6 "$popup_selected"
}

tv_start
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
tv_wait_style 2 1 "$normal"
tv_expect_style 10 56 "$highlight"    # the 15th

tv_keys F5
tv_wait_row 10 5 "┌──── Configuration ────┐"
tv_expect_row 11 6 "Normal Text"
tv_expect_row 17 6 "Quit"
menu_item 1
tv_expect_style 12 6 "$popup"

# The picker on the normal text: Down selects the background row, each Right
# the next colour; the sample shows the colours at once.
tv_keys Enter
tv_wait_row 4 53 "Foreground Color"
tv_expect_row 3 5 "Normal Text"
tv_expect_style 3 5 "$normal"
tv_expect_row 6 9 "▲"                # under blue
tv_keys Down Right Right
tv_wait_row 6 15 "▲"                 # under cyan
tv_wait_style 3 5 "$new_normal"
tv_expect_row 6 9 " "
tv_expect_row 4 51 "▼"               # the foreground stays white
tv_keys Enter

# Save (item 5), then Quit (item 7).
tv_wait_row 11 6 "Normal Text"
menu_item 1
tv_keys Down Down Down Down
menu_item 5
tv_expect_row 15 6 "Save"
tv_keys Enter
tv_wait_file TULVO.CFG
[ "$(od -An -tx1 "$TV_DATA/TULVO.CFG" | tr -d ' \n')" = 077007703f677007 ] \
    || tv_fail "TULVO.CFG holds $(od -An -tx1 "$TV_DATA/TULVO.CFG")"
menu_item 1
tv_keys Down Down Down Down Down Down
menu_item 7
tv_keys Enter

# The month again, in the new normal colour; the 15th still highlighted.
tv_wait_row 0 0 "JUNE 1990 "
tv_wait_style 2 1 "$new_normal"
for cell in "0 0" "1 0" "9 0" "11 40" "24 79"; do
    tv_expect_style ${cell% *} ${cell#* } "$new_normal"
done
tv_expect_style 10 56 "$highlight"
tv_screen_escapes | grep -q $'\e\\[[0-9;]*44[m;]' && tv_fail "the month still shows the old blue background"
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"

# A new run with the same data directory reads the colour file.
tv_start -r
tv_wait_row 0 15 "Quarle Calendar"
tv_wait_style 1 2 "$new_normal"     # the title of the February block
tv_expect_style 0 15 "$new_normal"
tv_expect_style 9 25 "$highlight"   # the June block
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status in the second run"
tv_pass "picker, save, redraw, next run"
