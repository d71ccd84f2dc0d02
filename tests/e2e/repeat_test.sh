#!/usr/bin/env bash
# Repeating appointments (today Friday 15 June 1990): a weekly series made
# with F6 on Monday the 18th is written into every Monday's sheet up to a
# year ahead, the files read here as they lie, and --agenda lists it; the
# two Mondays whose sheets are full are reported, each by its date; the line
# of a series carries the mark beside the sheet; "Stop repeating" on 23 July
# clears that Monday and the later ones but for one edited by hand, and
# leaves the earlier ones; the calendar started again writes nothing anew
# and names a line of the file that is no series; a file size limit and a
# FIFO in the file's place are said and change nothing.
. "$(dirname "$0")/lib.sh"

template=$(dirname "$0")/../../data/MODEL.APT
sheet_question="Repeat daily, weekdays, weekly, every 2 weeks, monthly, yearly?"

# full_sheet NAME: the template with text on every appointment line.
full_sheet() {
    perl -e '
        my ($file) = @ARGV;
        open my $in, "<:raw", $file or die "$file: $!";
        my @lines = split /\r\n/, do { local $/; <$in> };
        substr($lines[$_], 11, 4) = "Busy" for 4 .. 24;
        binmode STDOUT;
        print map({ "$_\r\n" } @lines[0 .. 24]), "\x1a";
    ' "$template" > "$TV_DATA/$1"
}

# line_of NAME ROW: line ROW of a day file, without the padding.
line_of() { perl -e 'open my $in, "<:raw", $ARGV[0] or exit 1; my @l = split /\r\n/, do { local $/; <$in> };
                     (my $x = $l[$ARGV[1]]) =~ s/ +$//; print $x' "$TV_DATA/$1" "$2"; }

# mondays FROM-KEY TO-KEY: the appointment file names of the Mondays between.
mondays() {
    perl -MTime::Local -e '
        my ($from, $to) = @ARGV;
        my $t = timegm(0, 0, 12, substr($from, 6, 2), substr($from, 4, 2) - 1, substr($from, 0, 4));
        for (;; $t += 7 * 86400) {
            my @d = gmtime $t;
            my $key = sprintf "%04d%02d%02d", $d[5] + 1900, $d[4] + 1, $d[3];
            last if $key > $to;
            printf "app%02d-%02d.%02d\n", $d[4] + 1, $d[3], $d[5];
        }' "$1" "$2"
}

cli() {
    ( cd "$TV_TMP" && env -u TULVO_SHARE_DIR TZ=UTC LANG=C.UTF-8 TULVO="$TV_DATA" XDG_STATE_HOME="$TV_STATE" \
        ASAN_OPTIONS="$TV_ASAN_OPTIONS" UBSAN_OPTIONS="$TV_UBSAN_OPTIONS" \
        LD_PRELOAD="$TV_PRELOAD" FAKETIME="@$TV_DATE" "$TV_BIN" "$@" < /dev/null > "$TV_TMP/out" 2> "$TV_TMP/err" )
}

meeting=" 9:30 am│ │Team meeting"
blank_930=" 9:30 am│ │"
meeting_cp437=$(printf ' 9:30 am\xb3 \xb3Team meeting')
blank_cp437=$(printf ' 9:30 am\xb3 \xb3')

tv_start
cp "$template" "$TV_DATA/MODEL.APT"
full_sheet app07-09.90
full_sheet app07-16.90
cp "$TV_DATA/app07-16.90" "$TV_TMP/full"
tv_open_day_sheet
tv_keys F2
tv_wait_row 24 0 "Go to (YYYY-MM-DD, Enter: today)"
tv_keys -l 1990-06-18
tv_keys Enter
tv_wait_row 0 0 "MONDAY  6-18-90"

# F6 on a line without text: the bell, no question.
tv_keys F6
tv_expect_row 23 0 "$(sed -n 24p "$template" | tr -d '\r' | iconv -f CP437 -t UTF-8 | sed 's/ *$//')"
tv_keys Down Down Down Right Right Right Right Right Right
tv_keys -l "Team meeting"
tv_wait_row 7 0 "$meeting"
# Esc at either question, or a text that is no day, makes nothing.
tv_keys F6
tv_wait_row 23 0 "$sheet_question"
tv_keys Escape
tv_wait_gone "$sheet_question"
tv_keys F6
tv_wait_row 23 0 "$sheet_question"
tv_keys m
tv_wait_row 24 0 "Until (YYYY-MM-DD, Enter: no end)"
tv_keys -l 1990-02-30
tv_keys Enter
tv_wait_row 24 0 "No such day: 1990-02-30  Press any key"
tv_keys Space
tv_wait_row 7 0 "$meeting"
tv_keys F6
tv_wait_row 23 0 "$sheet_question"
tv_keys y
tv_wait_row 24 0 "Until (YYYY-MM-DD, Enter: no end)"
tv_keys -l 1990-06-17
tv_keys Enter
tv_wait_row 24 0 "The end lies before this day: 1990-06-17  Press any key"
tv_keys Space
tv_wait_row 7 0 "$meeting"
[ -e "$TV_DATA/REPEATS.TXT" ] && tv_fail "a series refused was written"
[ "$(cd "$TV_DATA" && ls | wc -l)" = 3 ] || tv_fail "a refused series wrote sheets: $(ls "$TV_DATA")"
tv_keys F6
tv_wait_row 23 0 "$sheet_question"
tv_wait_row 24 0 "(d,k,w,2,m,y) Esc: no"
tv_keys x
tv_expect_row 23 0 "$sheet_question"
tv_keys w
tv_wait_row 24 0 "Until (YYYY-MM-DD, Enter: no end)"
tv_keys Enter
# 18 June 1990 to 15 June 1991: 51 Mondays after the first, two of them full.
tv_wait_row 24 0 "Repeats weekly: 49 more days written  Press any key"
tv_keys Space
tv_wait_row 23 0 "No room on these days for: Team meeting"
tv_wait_row 24 0 "1990-07-09 1990-07-16  Press any key"
tv_keys Space
tv_wait_row 0 0 "MONDAY  6-18-90"
tv_wait_row 7 78 "≡"
tv_expect_row 6 78 " "
tv_keys F3
tv_wait_row 0 0 "JUNE 1990 "
# The month marks the Monday the series wrote, not only the sheet saved.
tv_wait_row 17 13 "•"
tv_expect_row 13 13 "•"

for name in $(mondays 19900625 19910615); do
    case $name in
        app07-09.90 | app07-16.90) continue ;;
    esac
    [ "$(line_of "$name" 7)" = "$meeting_cp437" ] || tv_fail "$name line 7: $(line_of "$name" 7 | od -c | head -3)"
done
[ -e "$TV_DATA/app06-17.91" ] && tv_fail "a Monday beyond a year ahead was written"
cmp -s "$TV_DATA/app07-16.90" "$TV_TMP/full" || tv_fail "the full sheet was written"
[ "$(line_of app06-18.90 7)" = "$meeting_cp437" ] || tv_fail "the first day was not saved with F3"
grep -qE '^tulvo-[0-9a-f]{16} 1990-06-18 weekly - 09:30 - 1991-06-15 1990-07-09,1990-07-16 Team meeting'$'\r''$' \
    "$TV_DATA/REPEATS.TXT" || tv_fail "the series file: $(cat -A "$TV_DATA/REPEATS.TXT")"

cli --agenda 1990-06-25 --days 14 || tv_fail "--agenda: $(cat "$TV_TMP/err")"
[ "$(grep -c 'Team meeting' "$TV_TMP/out")" = 2 ] && grep -qx "MONDAY 1990-06-25" "$TV_TMP/out" &&
    grep -qx "MONDAY 1990-07-02" "$TV_TMP/out" || tv_fail "--agenda: $(cat "$TV_TMP/out")"

# One Monday edited by hand, then stopped from 23 July on.
perl -i -pe 's/Team meeting/Team mtg moved/' "$TV_DATA/app07-30.90"
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys F2
tv_wait_row 24 0 "Go to (YYYY-MM-DD, Enter: today)"
tv_keys -l 1990-07-23
tv_keys Enter
tv_wait_row 0 0 "JULY 1990 "
tv_keys PageDown
tv_wait_row 0 0 "MONDAY  7-23-90"
tv_wait_row 7 0 "$meeting"
tv_expect_row 7 78 "≡"
tv_keys Down Down Down F6
tv_wait_row 24 0 "Stop repeating from this day? (y,n)"
tv_keys y
# 23 July 1990 to 10 June 1991: 47 Mondays, one of them edited.
tv_wait_row 24 0 "Repeating stopped: 46 days cleared, 1 edited day kept  Press any key"
tv_keys Space
tv_wait_row 7 0 "$blank_930 "
tv_expect_row 7 78 " "
tv_keys F3
tv_wait_row 0 0 "JULY 1990 "
for name in $(mondays 19900723 19910615); do
    case $name in
        app07-30.90) [ "$(line_of "$name" 7)" = "$(printf ' 9:30 am\xb3 \xb3Team mtg moved')" ] ||
            tv_fail "the edited Monday was cleared" ;;
        *) [ "$(line_of "$name" 7)" = "$blank_cp437" ] || tv_fail "$name line 7 not cleared: $(line_of "$name" 7)" ;;
    esac
done
for name in app06-25.90 app07-02.90; do
    [ "$(line_of "$name" 7)" = "$meeting_cp437" ] || tv_fail "an earlier Monday, $name, was cleared"
done
grep -qE ' 1990-06-18 weekly 1990-07-22 09:30 - 1990-07-22 1990-07-09,1990-07-16 Team meeting'$'\r''$' \
    "$TV_DATA/REPEATS.TXT" || tv_fail "the stopped series: $(cat -A "$TV_DATA/REPEATS.TXT")"

# Started again on the same day, with a line mended by hand into no series:
# the line is said and skipped, nothing is written anew.
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"
printf 'tulvo-0000000000000001 1990-06-19 fortnightly - 10:00 - 1990-06-19 - Gym\r\n' >> "$TV_DATA/REPEATS.TXT"
cp "$TV_DATA/REPEATS.TXT" "$TV_TMP/repeats"
before=$(cd "$TV_DATA" && ls -l --time-style=+%s.%N | md5sum)
tv_start -r
tv_wait_row 23 0 "Skipped in the repeating appointments:"
tv_wait_row 24 0 "REPEATS.TXT line 4: no such rule: fortnightly  Press any key"
tv_keys Space
tv_wait_row 0 15 "Quarle Calendar"
[ "$(cd "$TV_DATA" && ls -l --time-style=+%s.%N | md5sum)" = "$before" ] || tv_fail "the start wrote files anew"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"

# A file size limit that no day sheet fits in: F6 says why, and nothing of
# the series is written, neither the file nor a sheet.
tv_start -u 1
cp "$template" "$TV_DATA/MODEL.APT"
tv_open_day_sheet
tv_keys Down Down Down Right Right Right Right Right Right
tv_keys -l "Gym"
tv_wait_row 7 11 "Gym"
tv_keys F6
tv_wait_row 23 0 "$sheet_question"
tv_keys d
tv_wait_row 24 0 "Until (YYYY-MM-DD, Enter: no end)"
tv_keys -l 1990-06-20
tv_keys Enter
tv_wait_row 23 0 "The repeating appointments were not written:"
tv_wait_row 24 0 "File too large  Press any key"
tv_keys Space
tv_wait_row 7 11 "Gym"
[ "$(cd "$TV_DATA" && ls)" = MODEL.APT ] || tv_fail "the failed series left files: $(ls "$TV_DATA")"
tv_keys Escape
tv_wait_row 24 0 "File has not been saved. Exit? (y,n)"
tv_keys y
tv_wait_row 0 0 "JUNE 1990 "
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"

# A FIFO in the series file's place is named at the start, never opened
# for good: the calendar runs on.
tv_start
mkfifo "$TV_DATA/REPEATS.TXT"
tv_start -r
tv_wait_row 23 0 "The repeating appointments were not written:"
tv_wait_row 24 0 "REPEATS.TXT: not a plain file  Press any key"
tv_keys Space
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"
tv_pass "F6 makes a weekly series written a year ahead and listed by --agenda; full days reported; the stop clears the future unedited ones"
