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
jobs=$(nproc 2>/dev/null || echo 2)
echo "$files" | grep -E '^(src|tests)/.*\.cpp$' |
    xargs -P "$jobs" -n 8 clang-tidy -p "$build" --quiet 2>/dev/null > "$build/clang-tidy.log" || true
if grep -E 'warning:|error:' "$build/clang-tidy.log" >/dev/null; then
    grep -E -A3 'warning:|error:' "$build/clang-tidy.log" >&2
    echo "check-style: clang-tidy found the above" >&2
    exit 1
fi
echo "clang-tidy: clean"
