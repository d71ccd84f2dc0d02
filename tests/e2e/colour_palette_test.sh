#!/usr/bin/env bash
# What the colour picker shows is what the terminal shows: the palette row
# and the sample read back from tmux.  On a 256-colour terminal all 16
# foregrounds and 16 backgrounds are distinct; on an 8-colour terminal a
# bright foreground is bold and a bright background its dark twin; on a
# monochrome display the picker still works, in the monochrome way.
. "$(dirname "$0")/lib.sh"

# palette_styles: how each of the 16 palette blocks is shown, one a line.
palette_styles() {
    local c
    for ((c = 0; c < 16; c++)); do tv_style 5 $((5 + 3 * c + 1)); done
}

# background_styles: steps the background through all 16 colours and prints
# how the sample is shown at each (the background starts at blue, 1).
background_styles() {
    local step bg before
    # The marker of the background row takes another style once that row
    # has the focus.
    before=$(tv_style 6 9)
    tv_keys Down
    tv_wait_style_change 6 9 "$before"
    for ((step = 0; step < 16; step++)); do
        bg=$(((1 + step) % 16))
        tv_wait_row 6 $((3 * bg + 6)) "▲"
        tv_style 3 5
        tv_keys Right
    done
}

# 16 colours and more.
tv_start -t tmux-256color
tv_open_picker
distinct=$(palette_styles | sort -u | wc -l)
[ "$distinct" = 16 ] || tv_fail "the palette shows $distinct distinct foregrounds, not 16: $(palette_styles | tr '\n' ',')"
palette_styles | grep -q "bold" && tv_fail "a 16-colour terminal needs no bold for bright colours"
[ "$(tv_style 5 $((5 + 3 * 9 + 1)))" = "fg=12 bg=0" ] || tv_fail "PC colour 9 (light blue) is not terminal colour 12"
distinct=$(background_styles | sed 's/.*bg=\([0-9d]*\).*/\1/' | sort -u | wc -l)
[ "$distinct" = 16 ] || tv_fail "the sample shows $distinct distinct backgrounds, not 16"
tv_keys Escape
tv_wait_row 11 6 "Normal Text"

# 8 colours: bright foregrounds bold over their dark twin, bright backgrounds
# shown as the dark twin.
tv_start -t screen
tv_open_picker
for c in 1 2 4 7; do
    dark=$(tv_style 5 $((5 + 3 * c + 1)))
    bright=$(tv_style 5 $((5 + 3 * (c + 8) + 1)))
    [ "$bright" = "$dark bold" ] || tv_fail "PC colour $((c + 8)) is \"$bright\", expected \"$dark bold\""
done
backgrounds=$(background_styles | sed 's/.*bg=\([0-9d]*\).*/\1/' | tr '\n' ' ')
# Backgrounds 2..15 then 0 and 1 (the walk starts on blue): each bright one
# equals the dark one eight before it.
read -r -a bg <<<"$backgrounds"
for ((i = 0; i < 16; i++)); do
    pc=$(((1 + i) % 16))
    if ((pc >= 8)); then
        twin=$(((pc - 8 - 1 + 16) % 16))
        [ "${bg[$i]}" = "${bg[$twin]}" ] || tv_fail "background $pc is ${bg[$i]}, its dark twin ${bg[$twin]}"
    fi
done
distinct=$(printf '%s\n' "${bg[@]}" | sort -u | wc -l)
[ "$distinct" = 8 ] || tv_fail "an 8-colour terminal should show 8 backgrounds, it shows $distinct"

# Monochrome: the picker still moves and stores, and no colour reaches the
# terminal; white on black (0x0F) is bold, black on light grey (0x70) reverse.
tv_start -t tmux-256color -e NO_COLOR=1
tv_open_picker
tv_expect_row 4 27 "▼"      # light grey, the monochrome normal text's foreground
tv_keys Left
tv_wait_row 4 24 "▼"
tv_wait_style 3 5 "fg=d bg=d"           # 0x06: plain
for ((i = 0; i < 9; i++)); do tv_keys Right; done
tv_wait_row 4 51 "▼"
tv_wait_style 3 5 "fg=d bg=d bold"      # 0x0F: bright is bold
tv_keys Down
for ((i = 0; i < 7; i++)); do tv_keys Right; done
tv_wait_row 6 27 "▲"
tv_wait_style 3 5 "fg=d bg=d reverse"   # a light grey background: reverse video
tv_screen_escapes | grep -qE $'\e\\[[0-9;]*(3[0-7]|4[0-7]|9[0-7]|38;5)' && tv_fail "a colour code reached a monochrome display"
tv_keys Enter
tv_wait_row 11 6 "Normal Text"
tv_pass "16-colour, 8-colour and monochrome palettes"
