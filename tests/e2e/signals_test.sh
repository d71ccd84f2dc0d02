#!/usr/bin/env bash
# The terminal is given back when the program is ended by a signal (the end
# of a session, kill, a crash) while it waits for a key, and the signal is
# what ends it.
# The program hands a crash signal on to the handler that was there before
# its own; in a sanitizer build that is ASan's, which would report the
# SIGSEGV sent from outside as a crash.  Here the program's own handling is
# under test, so ASan leaves that signal alone.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0
. "$(dirname "$0")/lib.sh"

for sig in TERM HUP INT QUIT SEGV ABRT; do
    tv_start
    tv_wait_row 0 15 "Quarle Calendar"
    kill -s "$sig" "$TV_PID"
    status=$(tv_wait_exit)
    expected=$((128 + $(kill -l "$sig")))
    [ "$status" = "$expected" ] || tv_fail "exit status $status after SIG$sig, expected $expected"
    tv_expect_restored
done
tv_pass "TERM HUP INT QUIT SEGV ABRT"
