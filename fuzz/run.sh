#!/bin/sh
# Builds and runs the fuzz targets of fuzz/ (see fuzz/README.md).
#
#   sh fuzz/run.sh check [BUILD]   each target once over its seed corpus and
#                                  its regression inputs (part of `make test`)
#   sh fuzz/run.sh fuzz [BUILD]    each target for FUZZ_SECONDS (default 60),
#                                  FUZZ_JOBS at a time (default: the number of
#                                  processors), then executions and crashes;
#                                  FUZZ_FLAGS go to every target (such as
#                                  "-fork=2 -ignore_crashes=1" to go on past
#                                  a crash)
#
# BUILD defaults to build-fuzz.  A fuzzing run grows its corpus under
# BUILD/fuzz-corpus/<target> (the committed seeds stay small) and keeps what
# crashed under BUILD/fuzz-crashes/<target>.
set -eu
mode=${1:-check}
build=${2:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
flags=${FUZZ_FLAGS:-}
targets="month_file special_days day_sheet colours text_file alarm cp437 term_keys run_calendar ical_reader"

cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTULVO_FUZZ=ON -DTULVO_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets >/dev/null

case $mode in
check)
    failed=""
    for t in $targets; do
        # Each input on its own, run once, with no fuzzing, so that every
        # failing one is named.
        n=0
        for input in "$here/corpus/$t"/* "$here/regressions/$t"/*; do
            [ -f "$input" ] || continue
            n=$((n + 1))
            if ! "$build/fuzz/${t}_fuzz" "$input" >"$build/fuzz-$t.log" 2>&1; then
                echo "fuzz check $t: FAILED on ${input#"$top"/}" >&2
                grep -a -A1 '^\*\*\* check\|ERROR: AddressSanitizer\|runtime error\|ERROR: libFuzzer: \(timeout\|out-of-memory\)' \
                    "$build/fuzz-$t.log" | head -n 4 >&2
                failed="$failed ${input#"$top"/}"
            fi
        done
        echo "fuzz check $t: $n inputs"
    done
    [ -z "$failed" ] || { echo "fuzz check failed:$failed" >&2; exit 1; }
    ;;
fuzz)
    for t in $targets; do
        mkdir -p "$build/fuzz-corpus/$t" "$build/fuzz-crashes/$t"
        cp -n "$here/corpus/$t"/* "$build/fuzz-corpus/$t"/ 2>/dev/null || true
    done
    stamp="$build/fuzz-started"
    : >"$stamp"
    echo "fuzzing $(echo $targets | wc -w) targets for $seconds s each, $jobs at a time"
    # -timeout: a key loop that never polls again is a hang, not a slow input.
    echo $targets | tr ' ' '\n' | xargs -P "$jobs" -I{} sh -c '
        t={}; b="$1"; h="$2"; s="$3"; f="$4"
        dict=""; [ -f "$h/$t.dict" ] && dict="-dict=$h/$t.dict"
        "$b/fuzz/${t}_fuzz" $dict $f -max_total_time="$s" -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$b/fuzz-crashes/$t/" "$b/fuzz-corpus/$t" >"$b/fuzz-$t.log" 2>&1 || true
    ' sh "$build" "$here" "$seconds" "$flags"
    printf '%-14s %14s %8s %8s\n' target executions corpus crashes
    total=0
    for t in $targets; do
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$t.log" | tail -n 1)
        # With -fork the log has no final stats: the last status line counts.
        [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$build/fuzz-$t.log" | tail -n 1)
        crashes=$(find "$build/fuzz-crashes/$t" -type f -newer "$stamp" | wc -l)
        corpus=$(find "$build/fuzz-corpus/$t" -type f | wc -l)
        printf '%-14s %14s %8s %8s\n' "$t" "${execs:-?}" "$corpus" "$crashes"
        total=$((total + crashes))
    done
    [ "$total" -eq 0 ] || echo "new crashing inputs are in $build/fuzz-crashes/ (logs: $build/fuzz-<target>.log)"
    ;;
*)
    echo "usage: $0 check|fuzz [build-dir]" >&2
    exit 2
    ;;
esac
