#!/usr/bin/env bash
# The first screen on a long history: the year overview (whose nine months
# read their day sheets for the days with appointments) and the month view
# after Enter, on a data directory of 14,412 files (bench/make_history.py)
# and on an empty one, each the median of RUNS runs (default 15) of the real
# binary on a pseudo terminal.  The clock stands in the middle of the
# history (June 2010, libfaketime preloaded), so that every month shown has
# a sheet for every day.  Goal: the history within 1.5 times the empty one.
#   bench/first_screen.sh path-to-tulvo      (FILES, RUNS)
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo" >&2
    exit 2
fi
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
files=${FILES:-14412}
runs=${RUNS:-15}
here=$(dirname "$0")
faketime_lib=
for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 \
           /usr/local/lib/faketime/libfaketime.so.1; do
    [ -e "$lib" ] && { faketime_lib=$lib; break; }
done
[ -n "$faketime_lib" ] || { echo "first_screen: libfaketime is not installed (package faketime)" >&2; exit 1; }
# Under /tmp: the data paths must stay within the program's 50 characters.
tmp=$(mktemp -d /tmp/tulvo-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/empty" "$tmp/state"
python3 "$here/make_history.py" "$tmp/data" "$files" >/dev/null
# A directory as it lies between uses, not one written this instant: the
# calendar keeps what it learnt of a directory (where its colour file is)
# only once the directory has stood unchanged for two seconds.
sleep 3
"${CXX:-c++}" -std=c++20 -O2 -o "$tmp/first_screen" "$here/first_screen.cpp" -lutil

measure() {  # measure DIR LABEL [DATE TITLE]: the figures, and the two medians in $tmp/LABEL.medians
    LD_PRELOAD=$faketime_lib FAKETIME="@${3:-2010-06-15} 09:10:00" FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 \
        XDG_STATE_HOME=$tmp/state "$tmp/first_screen" "$bin" "$1" "$runs" "$2" "${4:-JUNE 2010}" | tee "$tmp/out"
    sed -n 's/^medians: //p' "$tmp/out" > "$tmp/$2.medians"
}
measure "$tmp/empty" "empty directory"
measure "$tmp/data" "$files files"
# The same directory, the clock where it has no sheets (June 2035): every
# day lacks its sheet, so the directory is listed once, for a name in
# another case.
measure "$tmp/data" "$files files, months without sheets" 2035-06-15 "JUNE 2035"
read -r empty_first empty_month < "$tmp/empty directory.medians"
read -r full_first full_month < "$tmp/$files files.medians"
read -r bare_first bare_month < "$tmp/$files files, months without sheets.medians"
awk -v ef="$empty_first" -v em="$empty_month" -v ff="$full_first" -v fm="$full_month" \
    -v bf="$bare_first" -v bm="$bare_month" -v n="$files" 'BEGIN {
    printf "first screen, %d files / empty: %.2f (goal <= 1.5); month view: %.2f\n", n, ff / ef, fm / em
    printf "first screen, %d files, months without sheets / empty: %.2f; month view: %.2f\n", n, bf / ef, bm / em }'
