#!/bin/sh
# The man pages format without a single warning, as man shows them on an
# 80-column terminal: groff with every warning on (-ww), output thrown away
# (-z); anything it says is a fault of the page.
#   man_lint.sh PAGE...
set -u
[ $# -gt 0 ] || { echo "usage: $0 page..." >&2; exit 2; }
command -v groff >/dev/null 2>&1 || { echo "FAIL: groff is not installed (package groff-base)" >&2; exit 1; }
status=0
for page; do
    said=$(LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -t -Tutf8 -rLL=78n -ww -z "$page" 2>&1) || status=1
    if [ -n "$said" ]; then
        printf 'FAIL (%s):\n%s\n' "$page" "$said" >&2
        status=1
    fi
done
[ $status = 0 ] && echo "PASS: $# man page(s) format without warnings"
exit $status
