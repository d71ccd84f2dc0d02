#!/usr/bin/env bash
# The day sheet, opened with PgDn from the month view on 15 June 1990 at
# 9:10: the template's lines under the day's header, the cursor skipping the
# fixed columns, F3 writing the appointment file byte for byte and, for today
# only, the alarm file; Esc after a change asking first; F4 writing the print
# file with and without box characters.
. "$(dirname "$0")/lib.sh"

template=$(dirname "$0")/../../data/MODEL.APT
[ -f "$template" ] || tv_fail "no day sheet template at $template"
normal="fg=15 bg=4"      # white on blue
highlight="fg=7 bg=3"    # light grey on brown
key_bar="F1 HELP  F3 SAVE  F4 PRINT  F9 REG"
alarm_file() { echo "$TV_STATE/tulvo/alarm"; }

# print_file MODE APPOINTMENT-FILE HEADER: the print file of that sheet:
# each line, then the line that carries the column separators on.
print_file() {
    perl -e '
        my ($mode, $file, $header) = @ARGV;
        open my $in, "<:raw", $file or die "$file: $!";
        my @lines = (split /\r\n/, do { local $/; <$in> })[0 .. 24];
        $lines[0] = $header;
        binmode STDOUT;
        for my $i (0 .. 24) {
            my $between = $i == 0 ? "" : $i <= 2 ? "     \xB3  \xB3 \xB3" : "        \xB3 \xB3";
            my $line = $lines[$i];
            if ($mode == 2) {
                tr/\xB3\xC4\xB4\xBF\xC0\xC1\xC2\xC3\xC5\xD9\xDA/|\-+++++++++/ for $line, $between;
            }
            print "$line\r\n$between\r\n";
        }
    ' "$@"
}

tv_start
cp "$template" "$TV_DATA/MODEL.APT"
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "

# The sheet of the 15th: header, key bar, the template, the cursor on the
# first appointment line.  Esc without a change leaves at once.
tv_keys PageDown
tv_wait_row 0 0 "FRIDAY  6-15-90"
tv_expect_row 0 20 "$key_bar"
tv_expect_row 1 0 " Time│am│A│ Appointment"
tv_expect_row 4 0 " 8:00 am│ │"
tv_expect_row 24 0 " 6:00 pm│ │"
tv_expect_style 4 20 "$normal"
tv_wait_cursor 4 0
tv_keys Escape
tv_wait_row 0 0 "JUNE 1990 "
[ -e "$TV_DATA/app06-15.90" ] && tv_fail "Esc without a change wrote the sheet"

# Another day with a flagged appointment: saved, but no alarm.
tv_keys Tab PageDown
tv_wait_row 0 0 "SATURDAY  6-16-90"
tv_keys Down Down Down Down Down Right Right Right Right Right
tv_wait_cursor 9 9
tv_keys -l "yTomorrow"
tv_wait_row 9 0 "10:30 am│y│Tomorrow"
tv_keys F3
tv_wait_row 0 0 "JUNE 1990 "
tv_sheet_file "SATURDAY  6-16-90" 9 y Tomorrow > "$TV_TMP/expected-16"
tv_wait_file app06-16.90
tv_expect_bytes "$TV_DATA/app06-16.90" "$TV_TMP/expected-16" "app06-16.90"
[ -e "$(alarm_file)" ] && tv_fail "saving the sheet of another day set the alarm: $(cat "$(alarm_file)")"

# Today's sheet: the cursor skips the fixed columns, the flag goes into
# column 9 and the text from column 11; F3 saves and arms 10:00:02.
tv_keys BTab PageDown
tv_wait_row 0 0 "FRIDAY  6-15-90"
tv_keys Down Down Down Down
tv_wait_cursor 8 0
tv_keys Right
tv_wait_cursor 8 1
tv_keys Right
tv_wait_cursor 8 3     # over the ":"
tv_keys Right Right
tv_wait_cursor 8 6     # over the space before "am"
tv_keys Right
tv_wait_cursor 8 9     # over the "m" and the separator
tv_keys y
tv_wait_cursor 8 11    # over the other separator
tv_keys -l "Dentist"
tv_wait_cursor 8 18
tv_expect_row 8 0 "10:00 am│y│Dentist "
tv_keys F3
tv_wait_row 0 0 "JUNE 1990 "
tv_sheet_file "FRIDAY  6-15-90" 8 y Dentist > "$TV_TMP/expected-15"
tv_wait_file app06-15.90
[ "$(stat -c %s "$TV_DATA/app06-15.90")" = 2001 ] || tv_fail "app06-15.90 is not 2,001 bytes"
tv_expect_bytes "$TV_DATA/app06-15.90" "$TV_TMP/expected-15" "app06-15.90"
[ -f "$(alarm_file)" ] || tv_fail "saving today's sheet set no alarm"
printf '10:00:02\narmed 1990-06-15\ndata %s\n' "$TV_DATA" > "$TV_TMP/expected-alarm"
tv_expect_bytes "$(alarm_file)" "$TV_TMP/expected-alarm" "the alarm file"

# Print files of the saved sheet: with box characters, then without.
tv_keys PageDown
tv_wait_row 0 0 "FRIDAY  6-15-90"
tv_expect_row 8 0 "10:00 am│y│Dentist "
tv_keys F4
tv_wait_for "Print File Options"
tv_keys Enter
tv_wait_row 23 0 "Print file created: app6-15.prn"
tv_expect_row 24 0 "Press any key"
print_file 1 "$TV_DATA/app06-15.90" "FRIDAY  6-15-90" > "$TV_TMP/expected-prn1"
tv_expect_bytes "$TV_DATA/app6-15.prn" "$TV_TMP/expected-prn1" "app6-15.prn with box characters"
tv_keys x
tv_wait_row 23 0 " 5:30 pm│ │"
tv_expect_row 0 0 "FRIDAY  6-15-90     $key_bar"
tv_keys F4
tv_wait_for "Print File Options"
tv_keys Down Enter
tv_wait_row 23 0 "Print file created: app6-15.prn"
print_file 2 "$TV_DATA/app06-15.90" "FRIDAY  6-15-90" > "$TV_TMP/expected-prn2"
tv_expect_bytes "$TV_DATA/app6-15.prn" "$TV_TMP/expected-prn2" "app6-15.prn without box characters"
tv_keys x
tv_wait_row 23 0 " 5:30 pm│ │"
# The screen keeps its box characters, and printing changed nothing: Esc
# leaves without a question and the appointment file is as saved.
tv_expect_row 8 0 "10:00 am│y│Dentist "
tv_keys Escape
tv_wait_row 0 0 "JUNE 1990 "
tv_expect_bytes "$TV_DATA/app06-15.90" "$TV_TMP/expected-15" "app06-15.90 after printing"

# Esc after a change asks; n keeps the edit, y leaves without saving.
tv_keys BTab PageDown
tv_wait_row 0 0 "THURSDAY  6-14-90"
tv_keys Right Right Right Right Right Right
tv_wait_cursor 4 11
tv_keys -l "Lunch"
tv_wait_cursor 4 16
tv_keys Escape
tv_wait_row 24 0 "File has not been saved. Exit? (y,n)"
tv_expect_style 24 0 "$highlight"
tv_keys x F1     # neither answers the question
tv_keys n
tv_wait_row 24 0 " 6:00 pm│ │"
tv_expect_row 4 0 " 8:00 am│ │Lunch "
tv_expect_row 0 0 "THURSDAY  6-14-90   $key_bar"
tv_wait_cursor 4 16
tv_keys Escape
tv_wait_row 24 0 "File has not been saved. Exit? (y,n)"
tv_keys y
tv_wait_row 0 0 "JUNE 1990 "
[ -e "$TV_DATA/app06-14.90" ] && tv_fail "the sheet left with y was saved"
tv_expect_bytes "$(alarm_file)" "$TV_TMP/expected-alarm" "the alarm file at the end"

tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"
tv_pass "sheet, save, alarm, question, print files"
