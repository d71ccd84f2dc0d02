#!/bin/sh
# The tree's style, as `make test` holds it: every C++ file formatted as
# .clang-format says, and clang-tidy (.clang-tidy) clean over the program and
# its tests, read from the compile commands of the build tree given.
#   scripts/check-style.sh BUILD_DIR    check
#   scripts/check-style.sh --fix        format in place
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests fuzz bench -name '*.cpp' -o -name '*.h')
if [ "${1:-}" = --fix ]; then
    # shellcheck disable=SC2086
    clang-format -i $files
    exit 0
fi
build=${1:?usage: check-style.sh BUILD_DIR | --fix}
[ -f "$build/compile_commands.json" ] || { echo "check-style: no $build/compile_commands.json" >&2; exit 1; }
# shellcheck disable=SC2086
clang-format --dry-run --Werror $files || { echo "check-style: run 'make format'" >&2; exit 1; }
echo "clang-format: clean"
# Only the sources the build compiles (the fuzz targets need clang's fuzzer).
# clang-tidy must have run, not only found nothing: a check .clang-tidy names
# that this clang-tidy does not know, a config it cannot read, a compile
# database it cannot load or a crash fails the check with clang-tidy's own
# words, apart from the findings.
tidy=${CLANG_TIDY:-clang-tidy}
command -v "$tidy" >/dev/null 2>&1 || { echo "check-style: $tidy is not installed" >&2; exit 1; }
config_words=$("$tidy" --dump-config 2>&1 >/dev/null) || config_words="$config_words (status $?)"
[ -z "$config_words" ] || { echo "check-style: $tidy cannot read .clang-tidy:" >&2; echo "$config_words" >&2; exit 1; }
checks=$("$tidy" --dump-config | sed -n "s/^Checks: *[\"']\(.*\)[\"']\$/\1/p" | sed 's/\\n//g')
unknown=""
for glob in $(echo "$checks" | tr ',' ' '); do
    glob=${glob#-}
    case $glob in '*' | clang-diagnostic-*) continue ;; esac
    "$tidy" --list-checks -checks="-*,$glob" 2>/dev/null | grep -q '^    ' || unknown="$unknown $glob"
done
[ -z "$unknown" ] || { echo "check-style: $tidy $("$tidy" --version | sed -n 's/.*version //p') knows no check$unknown (.clang-tidy)" >&2; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)
out=$build/clang-tidy
rm -rf "$out"
mkdir -p "$out"
# One run for eight files, its findings, its other words and its status in
# files of its own.
echo "$files" | grep -E '^(src|tests)/.*\.cpp$' |
    xargs -P "$jobs" -n 8 sh -c 'run=$(mktemp "$1/run.XXXXXX") && db=$2 && shift 2 &&
        echo "$*" >"$run.files" &&
        { "$0" -p "$db" --quiet "$@" >"$run.out" 2>"$run.err"; echo $? >"$run.status"; }' "$tidy" "$out" "$build" || true
failed=0
for files_file in "$out"/run.*.files; do
    [ -f "$files_file" ] || { echo "check-style: $tidy was not started" >&2; exit 1; }
    run=${files_file%.files}
    status=$(cat "$run.status" 2>/dev/null || echo "none: the run did not end")
    touch "$run.out" "$run.err"
    # What clang-tidy says besides its counts: a compile error names its
    # file ("Error while processing"), anything else is clang-tidy failing.
    grep -v -E '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? (generated|treated as errors)\.$|^Suppressed [0-9]+ warnings|^Error while processing ' \
        "$run.err" >"$run.words" || true
    if [ -s "$run.words" ] || { [ "$status" != 0 ] && ! grep -q -E 'warning:|error:' "$run.out"; } ||
        { [ "$status" != 0 ] && [ "$status" != 1 ]; }; then
        echo "check-style: $tidy failed (status $status) on $(cat "$run.files")" >&2
        # The first failure in full, of the others only the files.
        if [ "$failed" = 0 ]; then
            cat "$run.words" >&2
            head -n 20 "$run.out" >&2
        fi
        failed=1
    fi
done
[ "$failed" = 0 ] || { echo "check-style: clang-tidy did not run through (above)" >&2; exit 1; }
cat "$out"/run.*.out >"$build/clang-tidy.log"
if grep -E 'warning:|error:' "$build/clang-tidy.log" >/dev/null; then
    grep -E -A3 'warning:|error:' "$build/clang-tidy.log" >&2
    echo "check-style: clang-tidy found the above" >&2
    exit 1
fi
echo "clang-tidy: clean"
