#!/usr/bin/env bash
# A data directory brought from another system as it was: upper-case names
# (SPEC.DAY, CAL7.90, APP06-15.90), the template as model.apt, files with
# LF line ends only, a day file cut short by a Ctrl-Z with bytes after it.
# Everything is found and read; a save writes the DOS form under the name
# the file already had, and leaves no second file.
. "$(dirname "$0")/lib.sh"

template=$(dirname "$0")/../../data/MODEL.APT
[ -f "$template" ] || tv_fail "no day sheet template at $template"

# expect_names NAME...: the data directory holds exactly these files.
expect_names() {
    local got want
    got=$(cd "$TV_DATA" && ls -A | sort | tr '\n' ' ')
    want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$got" = "$want" ] || tv_fail "the data directory holds \"$got\", expected \"$want\""
}

tv_start
cp "$template" "$TV_DATA/model.apt"
printf '0 5 0 0 3 Father'"'"'s  Day\n0 5 20 0 0 Solstice\r\n' > "$TV_DATA/SPEC.DAY"
# July 1990 (the 1st is a Sunday) with a note on the 4th, LF line ends, and
# a Ctrl-Z with bytes after it at the end, as some editors leave it.
perl "$TV_LIB_DIR/month_files.pl" cal 0 31 "JULY 1990" "4:1:Picnic" | perl -pe 's/\r\n/\n/' \
    > "$TV_DATA/CAL7.90"
printf '\x1aleft over\r\n' >> "$TV_DATA/CAL7.90"
# The 15th: the template's first 8 lines, a flagged appointment in line 8,
# LF line ends, then a Ctrl-Z and garbage where lines 9-24 would be.
perl -e '
    open my $in, "<:raw", $ARGV[0] or die "$ARGV[0]: $!";
    my @lines = (split /\r\n/, do { local $/; <$in> })[0 .. 8];
    substr($lines[8], 9, 1) = "Y";
    substr($lines[8], 11, 7) = "Dentist";
    binmode STDOUT;
    print map({ "$_\n" } @lines), "\x1a", "10:30 am\xB3y\xB3 not read\r\n";
' "$template" > "$TV_DATA/APP06-15.90"

tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
# June has no file: the special days come from SPEC.DAY, LF and CR LF alike.
tv_expect_row 14 0 "│Father's  │"
tv_expect_row 15 0 "│Day       │"
tv_expect_row 14 33 "│Solstice  │"

# The day sheet of the 15th from APP06-15.90: the lines before the Ctrl-Z,
# nothing after it.
tv_keys PageDown
tv_wait_row 0 0 "FRIDAY  6-15-90"
tv_expect_row 1 0 " Time│am│A│ Appointment"
tv_expect_row 8 0 "10:00 am│Y│Dentist "
tv_shows_not "not read" || tv_fail "a line after the Ctrl-Z was read"
[ -z "$(tv_row 9 | tr -d ' ')" ] || tv_fail "row 9 is not empty: \"$(tv_row 9)\""
# Saved whole, in the DOS form, under its own name; the alarm is armed.
tv_keys F3
tv_wait_row 0 0 "JUNE 1990 "
tv_wait_file_size APP06-15.90 2001
perl -e '
    open my $in, "<:raw", $ARGV[0] or die "$ARGV[0]: $!";
    my @lines = (split /\r\n/, do { local $/; <$in> })[0 .. 8];
    $lines[0] = "FRIDAY  6-15-90";
    substr($lines[8], 9, 1) = "Y";
    substr($lines[8], 11, 7) = "Dentist";
    binmode STDOUT;
    printf "%-78s\r\n", $_ for @lines, ("") x 16;
    print "\x1a";
' "$template" > "$TV_TMP/expected-day"
tv_expect_bytes "$TV_DATA/APP06-15.90" "$TV_TMP/expected-day" "APP06-15.90"
printf '10:00:02\narmed 1990-06-15\ndata %s\n' "$TV_DATA" > "$TV_TMP/expected-alarm"
tv_poll test -f "$TV_STATE/tulvo/alarm" || tv_fail "saving today's sheet set no alarm"
tv_expect_bytes "$TV_STATE/tulvo/alarm" "$TV_TMP/expected-alarm" "the alarm file"

# A day without a file of its own gets the template model.apt.
tv_keys Tab PageDown
tv_wait_row 0 0 "SATURDAY  6-16-90"
tv_expect_row 4 0 " 8:00 am│ │"
tv_keys Escape
tv_wait_row 0 0 "JUNE 1990 "

# July from CAL7.90; F3 writes it back as 24 CR LF lines under that name.
tv_keys C-Right
tv_wait_row 0 0 "JULY 1990 "
tv_expect_row 2 33 "│Picnic    │"
tv_keys F3
perl "$TV_LIB_DIR/month_files.pl" cal 0 31 "JULY 1990" "4:1:Picnic" > "$TV_TMP/expected-july"
tv_wait_file_size CAL7.90 1896
tv_expect_bytes "$TV_DATA/CAL7.90" "$TV_TMP/expected-july" "CAL7.90"
expect_names APP06-15.90 CAL7.90 SPEC.DAY TULVO.ID model.apt

tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"
tv_pass "upper-case names, LF line ends and Ctrl-Z read; saves keep the names"
