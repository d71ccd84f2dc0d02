#!/usr/bin/env bash
# The harness itself: a wait that cannot wait is refused at once, the waits
# for files and styles read afresh on every poll, the sanitizer settings
# reach the program in the pane, and the program runs as nobody from a build
# tree that nobody may enter.
. "$(dirname "$0")/lib.sh"

# expect_failure WORD COMMAND...: COMMAND, run in a subshell, fails the test
# before a wait's time is up and says why with WORD.
expect_failure() {
    local word=$1 out start=$SECONDS
    shift
    out=$( ("$@") 2>&1) && tv_fail "passed: $*"
    ((SECONDS - start < TV_TIMEOUT)) || tv_fail "failed only after a wait's time: $*"
    grep -qF -- "$word" <<<"$out" || tv_fail "failed without saying \"$word\": $*: $out"
}

tv_start
tv_wait_row 0 15 "Quarle Calendar"
file=$TV_DATA/growing
printf 'abc' > "$file"

# Conditions made of their words alone.
expect_failure "cannot change" tv_poll test "$(stat -c %s "$file")" = 9
expect_failure "cannot change" tv_poll [ -n "$(cat "$file")" ]
expect_failure "cannot change" tv_poll false

# A file test and a size helper read afresh: the file grows while they wait.
(sleep 0.3; printf 'abcdefghi' > "$file.new"; mv "$file.new" "$file") &
writer=$!
tv_wait_file_size growing 9
wait "$writer"
tv_poll test -s "$file" || tv_fail "a file test was not polled"
expect_failure "holds 9" eval 'TV_TIMEOUT=1 tv_wait_file_size growing 10'

# A style read from the cell after the last key is no thing to wait for; one
# read before the key is.
expect_failure "cannot wait" tv_wait_style 9 25 "$(tv_style 9 25)"
expect_failure "cannot wait" tv_wait_style_change 9 25 "$(tv_style 9 25)"
before=$(tv_style 9 25)
tv_keys Right
tv_wait_style_change 9 25 "$before"
tv_wait_style 9 48 "$before"     # the highlight moved one month on

# What the program gets for a sanitizer build.
environment=$(tr '\0' '\n' < "/proc/$TV_PID/environ")
for want in "ASAN_OPTIONS=.*verify_asan_link_order=0" "ASAN_OPTIONS=.*log_path=$TV_SANITIZER/asan" \
            "UBSAN_OPTIONS=.*log_path=$TV_SANITIZER/ubsan"; do
    grep -q "^$want" <<<"$environment" || tv_fail "the program's environment lacks $want"
done
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status"

# As nobody, from a directory that only root may enter.
private=$TV_TMP/private
mkdir -m 700 "$private"
cp "$TV_BIN" "$private/tulvo"
TV_BIN=$private/tulvo
if ! tv_run_as_nobody; then
    tv_pass "running as nobody skipped: $TV_SKIP"
    exit 0
fi
tv_start
tv_wait_row 0 15 "Quarle Calendar"
uid=$(awk '/^Uid:/ { print $2 }' "/proc/$TV_PID/status")
[ "$uid" = 65534 ] || tv_fail "the program runs as uid \"$uid\", not nobody"
tv_keys Escape
[ "$(tv_wait_exit)" = 0 ] || tv_fail "exit status as nobody"
tv_pass "frozen waits refused, live waits wait, sanitizer settings passed, nobody runs a private build"
