#!/usr/bin/env bash
# A data directory that leaves no room for the colour file's name within the
# 50-character path limit ends the program at start with the message and
# status 1, and the terminal given back; one character less starts normally.
. "$(dirname "$0")/lib.sh"

dir40=$(printf '/tulvo-e2e-%029d' 0)   # + "/TULVO.CFG" = 50 characters
dir41=$(printf '/tulvo-e2e-%030d' 0)   # 51

tv_start -e "TULVO=$dir41"
tv_wait_for "Maximum path length exceeded"
status=$(tv_wait_exit)
[ "$status" = 1 ] || tv_fail "exit status $status for a path that is too long"
tv_expect_restored

tv_start -e "TULVO=$dir40"
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
status=$(tv_wait_exit)
[ "$status" = 0 ] || tv_fail "exit status $status with a 50-character path"
tv_pass "51 characters refused, 50 accepted"
