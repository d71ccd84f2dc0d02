#!/usr/bin/env bash
# Letters beyond ASCII, typed in a UTF-8 terminal: "Müller café niño" in the
# notes of June 15th 1990 and on its day sheet is saved as the code page 437
# bytes, and read back as those letters by the agenda; "é" sent as e and a
# combining acute is the same letter; the euro sign, which code page 437 has
# not, rings the bell and leaves nothing behind, while the 5 after it is typed.
. "$(dirname "$0")/lib.sh"

template=$(dirname "$0")/../../data/MODEL.APT
[ -f "$template" ] || tv_fail "no day sheet template at $template"
bells() { [ -f "$TV_TMP/bells" ] && wc -l < "$TV_TMP/bells" || echo 0; }
bells_are() { [ "$(bells)" = "$1" ]; }
# holds FILE PERL-STRING: the file's bytes hold that string.
holds() { perl -e 'open my $f, "<:raw", $ARGV[0] or exit 1; local $/; exit(index(<$f>, eval qq("$ARGV[1]")) < 0)' "$@"; }

tv_start
cp "$template" "$TV_DATA/MODEL.APT"
tv_count_bells
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "

# The month: the cursor stands on the first note line of the 15th.  The
# first line takes ten characters, typing runs on into the second.
tv_keys -l "Müller café niño"
tv_wait_for "é niño"
tv_keys -l "€5"
tv_poll bells_are 1 || tv_fail "the euro sign rang $(bells) bells, not one"
tv_wait_for "é niño5"
tv_keys F3
tv_poll holds "$TV_DATA/CAL6.90" '\x{4D}\x{81}ller caf' || tv_fail "the month file lacks the first note line"
holds "$TV_DATA/CAL6.90" '\x{82} ni\x{A4}o5 ' || tv_fail "the month file lacks the second note line"

# The day sheet: the text of the 10:00 line, once with é as e and a
# combining acute.
tv_keys PageDown
tv_wait_row 0 0 "FRIDAY  6-15-90"
tv_keys Down Down Down Down Right Right Right Right Right Right
tv_keys -l "Müller caf"
tv_keys -l $'e\xcc\x81'
tv_keys -l " niño"
tv_wait_row 8 11 "Müller café niño"
tv_keys -l "€5"
tv_poll bells_are 2 || tv_fail "the euro sign on the day sheet rang $(bells) bells in all, not two"
tv_wait_row 8 11 "Müller café niño5"
tv_keys F3
tv_wait_row 0 0 "JUNE 1990 "
tv_poll holds "$TV_DATA/app06-15.90" '\x{4D}\x{81}\x{6C}\x{6C}\x{65}\x{72}\x{20}\x{63}\x{61}\x{66}\x{82}\x{20}\x{6E}\x{69}\x{A4}\x{6F}5 ' ||
    tv_fail "the appointment file lacks the typed line"

tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status"

agenda=$(TZ=UTC LANG=C.UTF-8 TULVO=$TV_DATA LD_PRELOAD=$TV_PRELOAD FAKETIME="@$TV_DATE" \
    ASAN_OPTIONS=$TV_ASAN_OPTIONS UBSAN_OPTIONS=$TV_UBSAN_OPTIONS "$TV_BIN" --agenda 1990-06-15)
expected="FRIDAY 1990-06-15
  Müller café niño5
  10:00 am   Müller café niño5"
[ "$agenda" = "$expected" ] || tv_fail "the agenda reads back \"$agenda\""
tv_pass "typed letters in code page 437"
