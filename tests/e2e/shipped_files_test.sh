#!/usr/bin/env bash
# An empty data directory on first start: the program, run from its build
# tree, reads the day sheet template and spec.day that ship in data/, and
# writes neither into the data directory; a file of the data directory wins.
. "$(dirname "$0")/lib.sh"

tv_start -e TULVO_SHARE_DIR=
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 0 0 "JUNE 1990 "
# Father's Day, the third Sunday (the 17th: cell 16, row 14, column 0).
tv_wait_row 14 0 "│Father's  │"
tv_expect_row 15 0 "│Day       │"
tv_keys PgDn
tv_wait_row 0 20 "F1 HELP  F3 SAVE  F4 PRINT  F9 REG"
tv_expect_row 1 0 " Time│am│A│ Appointment"
tv_expect_row 4 0 " 8:00 am│ │"
tv_keys Escape
tv_wait_row 0 0 "JUNE 1990 "
[ -z "$(ls -A "$TV_DATA")" ] || tv_fail "the data directory holds $(ls -A "$TV_DATA")"
tv_keys Escape
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Escape
tv_wait_exit >/dev/null

# The data directory's own spec.day, in another case, wins.
tv_start -e TULVO_SHARE_DIR=
printf '0 5 17 0 0 Own label\r\n' > "$TV_DATA/SPEC.DAY"
tv_wait_row 0 15 "Quarle Calendar"
tv_keys Enter
tv_wait_row 14 0 "│Own label │"
tv_pass
