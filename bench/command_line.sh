#!/usr/bin/env bash
# The command line on a long history: `--export ics` of a data directory of
# 14,412 files (goal: under 1 s) and `--agenda --days 366` in it (goal: under
# 0.1 s), each the best of RUNS runs (default 5) of the real binary, its
# output thrown away.
#   bench/command_line.sh path-to-tulvo      (FILES, RUNS)
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo" >&2
    exit 2
fi
bin=$1
files=${FILES:-14412}
runs=${RUNS:-5}
# Under /tmp: the data paths must stay within the program's 50 characters.
dir=$(mktemp -d /tmp/tulvo-bench.XXXXXX)
state=$(mktemp -d /tmp/tulvo-bench-state.XXXXXX)
trap 'rm -rf "$dir" "$state"' EXIT
python3 "$(dirname "$0")/make_history.py" "$dir/data" "$files" >/dev/null

best_of() {  # best_of ARGS...: the fastest of the runs, in seconds
    local best= i t0 t1
    for ((i = 0; i < runs; i++)); do
        t0=$(date +%s%N)
        TZ=UTC LC_ALL=C.UTF-8 TULVO=$dir/data XDG_STATE_HOME=$state "$bin" "$@" >/dev/null 2>&1 || true
        t1=$(date +%s%N)
        if [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); fi
    done
    awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

echo "command line, export of $files files: $(best_of --export ics) s (goal < 1 s)"
echo "command line, --agenda 2000-01-01 --days 366 in $files files: $(best_of --agenda 2000-01-01 --days 366) s (goal < 0.1 s)"
