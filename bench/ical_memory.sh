#!/usr/bin/env bash
# Peak memory of reading a mixed calendar of 10,000 and of 100,000 events
# (bench/make_ics.py): the iCalendar reader alone, as a stream (built here
# from src/ical and src/calendar into bench/ical_read.cpp), and beside it the
# whole `tulvo --import --dry-run` of the same file.  The reader's peak at
# 100,000 events is to stay within 1.5 times its peak at 10,000.
#   bench/ical_memory.sh path-to-tulvo
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo" >&2
    exit 2
fi
tulvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2046
"${CXX:-c++}" -std=c++20 -O2 -I"$top/src" -o "$tmp/ical_read" "$here/ical_read.cpp" \
    "$top/src/ical/ical_reader.cpp" "$top/src/ical/ical_input.cpp" "$top/src/ical/ical_recurrence.cpp" \
    "$top/src/calendar/cal_date.cpp" $(pkg-config --cflags --libs libical)
peak() {  # the peak resident memory of a command, in KB (status 1, a day without room, is fine)
    status=0
    /usr/bin/time -f "%M" -o "$tmp/peak" "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
    if [ "$status" -gt 1 ]; then
        echo "$0: $1 failed ($status):" >&2
        cat "$tmp/err" >&2
        exit 1
    fi
    tail -n 1 "$tmp/peak"
}
printf '%-8s %9s %16s %22s\n' events "file MB" "reader peak KB" "import --dry-run KB"
for n in 10000 100000; do
    /usr/bin/python3 "$here/make_ics.py" "$n" "$tmp/$n.ics"
    reader=$(peak "$tmp/ical_read" "$tmp/$n.ics")
    mkdir "$tmp/data-$n"
    [ -f "$top/data/MODEL.APT" ] && cp "$top/data/MODEL.APT" "$tmp/data-$n/"
    import=$(TULVO="$tmp/data-$n" XDG_STATE_HOME="$tmp/state-$n" peak "$tulvo" --import "$tmp/$n.ics" --dry-run)
    size=$(du -m "$tmp/$n.ics" | cut -f1)
    printf '%-8s %9s %16s %22s\n' "$n" "$size" "$reader" "$import"
    eval "reader_$n=$reader"
done
# shellcheck disable=SC2154
awk -v a="$reader_10000" -v b="$reader_100000" \
    'BEGIN { printf "reader peak at 100,000 events: %.2f times its peak at 10,000 (goal: at most 1.5)\n", b / a }'
