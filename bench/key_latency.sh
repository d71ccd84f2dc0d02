#!/usr/bin/env bash
# Builds bench/key_latency.cpp and runs it: the time from a key to the
# program's reaction, on a pseudo terminal, for the terminal types whose
# screen bytes bench/screen_bytes.py counts.
#   bench/key_latency.sh path-to-tulvo [runs]
set -eu
bin=$1
runs=${2:-20}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -o "$tmp/key_latency" "$(dirname "$0")/key_latency.cpp" -lutil
for term in xterm-256color tmux-256color screen linux; do
    "$tmp/key_latency" "$bin" "$runs" "$term"
done
