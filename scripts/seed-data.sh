#!/bin/sh
# Creates the data directory of `make run` and gives it the day sheet
# template and the sample special days, never replacing a user's file (a
# file of the same name in other case counts as the user's).
set -eu
dir=$1
src=$(dirname "$0")/../data
mkdir -p "$dir"
for name in MODEL.APT spec.day; do
    [ -f "$src/$name" ] || continue
    if ! ls -1 "$dir" 2>/dev/null | grep -qix "$name"; then
        cp "$src/$name" "$dir/$name"
    fi
done
