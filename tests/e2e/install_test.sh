#!/usr/bin/env bash
# The program as a user gets it from `cmake --install`: the files land under
# the prefix and nowhere else, staged by DESTDIR or straight into a prefix
# of a home directory; the installed binary, on an empty data directory,
# reads the day sheet template installed beside it, and its --import,
# --export and --sync run the tulvo-exchange installed beside it (in
# libexec/tulvo); without that program they say so.  The build directory is
# the one that holds the binary under test; nothing is rebuilt.
. "$(dirname "$0")/lib.sh"

build_dir=$(dirname "$TV_BIN")
[ -f "$build_dir/cmake_install.cmake" ] || tv_fail "$build_dir is not a build directory"
source_data=$TV_LIB_DIR/../../data
command -v cmake >/dev/null 2>&1 || tv_fail "cmake is not installed"

# What an install holds, relative to its prefix; the notifier's files where
# this build made the notifier.
expected=(bin/tulvo libexec/tulvo/tulvo-exchange share/man/man1/tulvo.1 share/tulvo/MODEL.APT share/tulvo/spec.day share/doc/tulvo/copyright
          share/tulvo/vdirsyncer.config share/systemd/user/tulvo-sync.service share/systemd/user/tulvo-sync.path
          share/systemd/user/tulvo-sync.timer
          share/bash-completion/completions/tulvo share/bash-completion/completions/tulvo-alarm
          share/zsh/site-functions/_tulvo share/zsh/site-functions/_tulvo-alarm
          share/fish/vendor_completions.d/tulvo.fish share/fish/vendor_completions.d/tulvo-alarm.fish)
if [ -x "$build_dir/tulvo-alarm" ]; then
    expected+=(bin/tulvo-alarm share/man/man1/tulvo-alarm.1 share/systemd/user/tulvo-alarm.service)
fi
expected_list() { printf "$1/%s\n" "${expected[@]}" | sort; }

# A staged install for a package: DESTDIR, prefix /usr.
dest=$TV_TMP/dest
DESTDIR=$dest cmake --install "$build_dir" --prefix /usr > "$TV_TMP/install.log" 2>&1 ||
    { cat "$TV_TMP/install.log" >&2; tv_fail "cmake --install with DESTDIR failed"; }
got=$(cd "$dest" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$got" = "$(expected_list usr)" ] ||
    tv_fail "DESTDIR holds other files than expected:
$(diff <(expected_list usr) <(printf '%s\n' "$got"))"
[ -x "$dest/usr/bin/tulvo" ] || tv_fail "the installed tulvo is not executable"
[ -x "$dest/usr/libexec/tulvo/tulvo-exchange" ] || tv_fail "the installed tulvo-exchange is not executable"
for name in MODEL.APT spec.day; do
    tv_expect_bytes "$dest/usr/share/tulvo/$name" "$source_data/$name" "the installed $name"
    [ "$(stat -c %a "$dest/usr/share/tulvo/$name")" = 644 ] || tv_fail "$name is not installed mode 644"
done
# Each shell's completion where that shell looks, the sources' bytes (one
# bash file serves both commands).
for program in tulvo tulvo-alarm; do
    tv_expect_bytes "$dest/usr/share/bash-completion/completions/$program" "$source_data/completion/tulvo.bash" \
        "the installed bash completion of $program"
    tv_expect_bytes "$dest/usr/share/zsh/site-functions/_$program" "$source_data/completion/_$program" \
        "the installed zsh completion of $program"
    tv_expect_bytes "$dest/usr/share/fish/vendor_completions.d/$program.fish" "$source_data/completion/$program.fish" \
        "the installed fish completion of $program"
done
# The sync unit runs the tulvo of this install.
grep -qx 'ExecStart=/usr/bin/tulvo --sync ${TULVO_VDIR}' "$dest/usr/share/systemd/user/tulvo-sync.service" ||
    tv_fail "tulvo-sync.service does not run the installed tulvo"

# A prefix in a home directory, as a user without root installs: every file
# the install wrote lies under that prefix.
prefix=$TV_TMP/home/.local
cmake --install "$build_dir" --prefix "$prefix" > "$TV_TMP/install.log" 2>&1 ||
    { cat "$TV_TMP/install.log" >&2; tv_fail "cmake --install --prefix $prefix failed"; }
manifest=$(sort "$build_dir/install_manifest.txt")
[ "$manifest" = "$(expected_list "$prefix")" ] ||
    tv_fail "the install into $prefix wrote other files than expected:
$(diff <(expected_list "$prefix") <(printf '%s\n' "$manifest"))"

# The sync's units as systemd reads them, the program where this install put it.
if command -v systemd-analyze >/dev/null 2>&1; then
    units=$prefix/share/systemd/user
    systemd-analyze verify --man=no "$units/tulvo-sync.service" "$units/tulvo-sync.path" \
        "$units/tulvo-sync.timer" > "$TV_TMP/verify.log" 2>&1 ||
        tv_fail "systemd does not take the sync units: $(cat "$TV_TMP/verify.log")"
fi

# The installed tulvo's exchange commands, end to end: they run the
# tulvo-exchange of this install (beside it), not the build tree's.
installed=$prefix/bin/tulvo
exchange_data=$TV_TMP/exchange-data
mkdir -p "$exchange_data" "$TV_TMP/vdir"
printf '%s\r\n' BEGIN:VCALENDAR VERSION:2.0 PRODID:-//e2e//EN BEGIN:VEVENT UID:standup@e2e \
    DTSTAMP:19900601T000000Z DTSTART:19900615T100000Z DTEND:19900615T103000Z SUMMARY:Standup END:VEVENT \
    END:VCALENDAR > "$TV_TMP/one.ics"
installed_cli() {
    env TZ=UTC LANG=C.UTF-8 TULVO="$exchange_data" XDG_STATE_HOME="$TV_TMP/exchange-state" \
        ASAN_OPTIONS="$TV_ASAN_OPTIONS" UBSAN_OPTIONS="$TV_UBSAN_OPTIONS" LD_PRELOAD="$TV_PRELOAD" \
        FAKETIME="@$TV_DATE" "$installed" "$@" < /dev/null > "$TV_TMP/out" 2> "$TV_TMP/err"
    echo $?
}
[ "$(installed_cli --import "$TV_TMP/one.ics")" = 0 ] && grep -qxF "imported 1990-06-15 10:00 am   Standup" "$TV_TMP/out" ||
    tv_fail "the installed tulvo's import: $(cat "$TV_TMP/out" "$TV_TMP/err")"
[ "$(installed_cli --export ics)" = 0 ] && grep -qx $'SUMMARY:Standup\r' "$TV_TMP/out" ||
    tv_fail "the installed tulvo's export: $(cat "$TV_TMP/out" "$TV_TMP/err")"
[ "$(installed_cli --sync "$TV_TMP/vdir")" = 0 ] && grep -lq 'SUMMARY:Standup' "$TV_TMP"/vdir/*.ics ||
    tv_fail "the installed tulvo's sync: $(cat "$TV_TMP/out" "$TV_TMP/err")"
# Which program ran: one that is moved away is missed (unless the prefix
# this build was made for holds one, which is then run instead).
mv "$prefix/libexec/tulvo/tulvo-exchange" "$TV_TMP/moved-exchange"
fallback=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")/libexec/tulvo/tulvo-exchange
if [ ! -e "$fallback" ]; then
    [ "$(installed_cli --export ics)" = 1 ] ||
        tv_fail "the export without tulvo-exchange ended $(installed_cli --export ics): $(cat "$TV_TMP/err")"
    grep -q "^tulvo: cannot run tulvo-exchange (not in $prefix/bin/../libexec/tulvo/tulvo-exchange, $fallback)" \
        "$TV_TMP/err" || tv_fail "without tulvo-exchange the export said: $(cat "$TV_TMP/err")"
    [ ! -s "$TV_TMP/out" ] || tv_fail "without tulvo-exchange the export printed $(cat "$TV_TMP/out")"
fi
mv "$TV_TMP/moved-exchange" "$prefix/libexec/tulvo/tulvo-exchange"

# The staged binary, with no shipped-file directory chosen: it looks beside
# itself, in ../share/tulvo.  That the template is the installed copy shows
# in a line marked there (same length, so the file keeps its shape).
perl -pi -e 's/\(A: y for a quiet alarm, Y for a loud alarm\)/(installed copy of the day sheet template)  /' \
    "$dest/usr/share/tulvo/MODEL.APT"
TV_BIN=$dest/usr/bin/tulvo
tv_start -e TULVO_SHARE_DIR=
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
tv_keys PgDn
tv_wait_row 0 20 "F1 HELP  F3 SAVE  F4 PRINT  F9 REG"
tv_expect_row 1 0 " Time│am│A│ Appointment"
tv_expect_row 2 0 "     │pm│ │ (installed copy of the day sheet template)"
tv_expect_row 4 0 " 8:00 am│ │"
tv_keys Escape
tv_wait_row 0 0 "JUNE 1990 "
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "the installed tulvo ended with status $(cat "$TV_TMP/exit")"
[ -z "$(ls -A "$TV_DATA")" ] || tv_fail "the data directory holds $(ls -A "$TV_DATA")"
tv_pass
