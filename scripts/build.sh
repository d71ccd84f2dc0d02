#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json, as `make run` and
# `make test` do it: a line before each long step of a first build and
# CMake's progress while it builds; nothing at all when there is nothing to
# do, so a warm `make run` starts the calendar at once.
#   scripts/build.sh PRESET [TARGET...]      (JOBS: parallel jobs, default nproc)
set -euo pipefail
preset=${1:?usage: build.sh PRESET [TARGET...]}
shift
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# Started from make, the generated makefiles would say which directories
# they enter; the jobs are given here.
unset MAKEFLAGS MFLAGS MAKELEVEL
case $preset in
    asan) what="the sanitizer build"; doing="building with the sanitizers" ;;
    *) what="the build"; doing="building" ;;
esac
# The tree the preset builds in, as CMakePresets.json names it.
tree=$(sed -n "/\"name\": \"$preset\"/,/binaryDir/s|.*\"binaryDir\": \"\${sourceDir}/\([^\"]*\)\".*|\1|p" \
    CMakePresets.json | head -n 1)
[ -n "$tree" ] || { echo "build.sh: no configure preset $preset" >&2; exit 2; }

# Configuring again is cheap (it re-applies the preset's cache variables and
# rewrites nothing when they hold); the first time takes a few seconds.
[ -f "$tree/CMakeCache.txt" ] || echo "tulvo: configuring $what (first time)..."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset "$preset" >"$log" 2>&1; then
    cat "$log" >&2
    echo "tulvo: cmake --preset $preset failed" >&2
    exit 1
fi

# The build's own lines pass through as they come, after one line that says
# what is going on; a build with nothing to do says only that its targets
# are built, which is left out.
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build --preset "$preset" -j "$jobs" "${targets[@]}" 2>&1 |
    awk -v doing="$doing" '
        !started && (/Built target / || /^Consolidate compiler generated dependencies/ || /no work to do/ ||
                     /: (Entering|Leaving) directory /) { next }
        !started { print "tulvo: " doing "..."; started = 1 }
        { print; fflush() }'
