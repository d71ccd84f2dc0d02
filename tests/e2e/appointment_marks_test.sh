#!/usr/bin/env bash
# The days whose day sheet holds an appointment, on a data directory with
# some sheets (June 1990, the 1st a Friday; today the 15th): the month view
# marks exactly those days after the number, the days being worked out here
# from the files themselves, and the overview shows them in the block's other
# colour; a sheet saved from the month marks its day at once (with a time
# typed as it reads); the month file saved with the marks on the screen is
# byte for byte the one saved in a directory without sheets.
. "$(dirname "$0")/lib.sh"

template=$(dirname "$0")/../../data/MODEL.APT
[ -f "$template" ] || tv_fail "no day sheet template at $template"
normal="fg=15 bg=4"      # white on blue
highlight="fg=7 bg=3"    # light grey on brown

# sheet NAME ROW COLUMN TEXT: the template as the sheet NAME, TEXT written
# over line ROW from COLUMN (code page 437 bytes as given).
sheet() {
    perl -e '
        my ($file, $row, $col, $text) = @ARGV;
        open my $in, "<:raw", $file or die "$file: $!";
        my @lines = split /\r\n/, do { local $/; <$in> };
        substr($lines[$row], $col, length $text) = $text;
        binmode STDOUT;
        print map({ "$_\r\n" } @lines[0 .. 24]), "\x1a";
    ' "$template" "$2" "$3" "$4" > "$TV_DATA/$1"
}

# marked_days: the days of June 1990 whose sheet in the data directory has
# text after the alarm column on an appointment line (lines 4-24, columns
# 11-77), read from the files as they lie, one number a line.
marked_days() {
    perl -e '
        my $dir = shift;
        opendir my $d, $dir or die "$dir: $!";
        my %days;
        for my $name (readdir $d) {
            next unless $name =~ /^app06-(\d\d)\.90$/i;
            my $day = $1 + 0;
            open my $in, "<:raw", "$dir/$name" or die "$name: $!";
            my $text = do { local $/; <$in> };
            $text =~ s/\x1a.*//s;
            my @lines = split /\r?\n/, $text;
            $days{$day} = 1 if grep { length($_) > 11 && substr($_, 11) =~ /[^ ]/ } @lines[4 .. 24];
        }
        print "$_\n" for sort { $a <=> $b } keys %days;
    ' "$TV_DATA"
}

# expect_marks: on the month view of June 1990, each day carries the mark
# right after its number exactly when marked_days names it.
expect_marks() {
    local want day cell row col got screen
    want=" $(marked_days | tr '\n' ' ') "
    [ "$want" != "  " ] || tv_fail "the test's sheets mark no day"
    screen=$(tv_screen)
    for day in $(seq 1 30); do
        cell=$((day - 1 + 5))
        row=$((cell / 7 * 4 + 1)); col=$((cell % 7 * 11 + 2))
        got=$(sed -n "$((row + 1))p" <<< "$screen")
        got=${got:$col:1}
        case $want in
            *" $day "*) [ "$got" = "•" ] || tv_fail "day $day has appointments but shows \"$got\" after its number" ;;
            *) [ "$got" = "─" ] || tv_fail "day $day has no appointment but shows \"$got\" after its number" ;;
        esac
    done
}

# The overview's June (block 4, highlighted) and July (block 5): day D's
# field in block K of a month whose 1st falls on weekday FIRST.
field_row() { echo $(( $1 / 3 * 8 + 1 + ($3 - 1 + $2) / 7 + 2 )); }
field_col() { echo $(( $1 % 3 * 23 + 3 * (($3 - 1 + $2) % 7 + 1) - 1 )); }

tv_start
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
tv_wait_exit > /dev/null
cp "$template" "$TV_DATA/MODEL.APT"
sheet app06-03.90 6 11 "Dentist"
sheet app06-04.90 4 0 " 8:00 am"                  # the template's time: no appointment
sheet app06-05.90 4 0 " 7:45 am"$'\xb3'"y"         # a time and a flag, no text
sheet app06-12.90 24 77 "x"                        # one character, in the last column
sheet APP06-20.90 12 11 "Caf"$'\x82'" with Ann"    # a DOS name, in upper case
sheet app06-30.90 4 11 "Board"
sheet app07-01.90 9 11 "July"

tv_start -r
tv_wait_row 0 15 "Quarle Calendar"
# In the highlighted June a marked day is drawn normal, in July highlighted.
for day in 3 12 20 30; do tv_expect_style "$(field_row 4 5 "$day")" "$(field_col 4 5 "$day")" "$normal"; done
for day in 4 5 15; do tv_expect_style "$(field_row 4 5 "$day")" "$(field_col 4 5 "$day")" "$highlight"; done
tv_expect_style "$(field_row 5 0 1)" "$(field_col 5 0 1)" "$highlight"
tv_expect_style "$(field_row 5 0 2)" "$(field_col 5 0 2)" "$normal"
tv_expect_row "$(field_row 4 5 20)" "$(field_col 4 5 20)" "20"

tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
tv_wait_cursor 10 56
expect_marks
tv_keys -l "Dentist"
tv_wait_row 10 55 "│Dentist   │"
tv_keys F3
tv_wait_file CAL6.90
tv_wait_cursor 10 56
expect_marks
cp "$TV_DATA/CAL6.90" "$TV_TMP/with-marks"

# The 15th's sheet, its first line typed as it reads; back in the month the
# day is marked at once.
tv_keys PageDown
tv_wait_row 0 0 "FRIDAY  6-15-90"
tv_keys -l " 7:15 pmyLunch"
tv_wait_row 4 0 " 7:15 pm│y│Lunch"
tv_keys F3
tv_wait_row 0 0 "JUNE 1990 "
tv_wait_file app06-15.90
tv_wait_row 9 55 "15•"
expect_marks
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_expect_style "$(field_row 4 5 15)" "$(field_col 4 5 15)" "$normal"
tv_keys Escape
tv_wait_exit > /dev/null

# The same note saved where there is no sheet: the same bytes.
tv_start
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
tv_wait_cursor 10 56
tv_keys -l "Dentist"
tv_wait_row 10 55 "│Dentist   │"
tv_keys F3
tv_wait_file CAL6.90
tv_wait_cursor 10 56
tv_expect_bytes "$TV_TMP/with-marks" "$TV_DATA/CAL6.90" "CAL6.90 saved with marks on the screen"
perl "$TV_LIB_DIR/month_files.pl" cal 5 30 "JUNE 1990" "15:1:Dentist" > "$TV_TMP/expected"
tv_expect_bytes "$TV_TMP/with-marks" "$TV_TMP/expected" "CAL6.90 saved with marks on the screen"
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
tv_wait_exit > /dev/null
tv_pass "marks on exactly the days with appointments, in the month and the overview; the month file as without them"
