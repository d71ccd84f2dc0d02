#!/usr/bin/env bash
# Runs every benchmark against the given binary and prints their figures.
#   bench/run.sh path-to-tulvo
set -eu
if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo" >&2
    exit 2
fi
here=$(dirname "$0")
bash "$here/idle_cpu.sh" "$1"
bash "$here/key_latency.sh" "$1"
/usr/bin/python3 "$here/screen_bytes.py" "$1"
/usr/bin/python3 "$here/memory.py" "$1"
bash "$here/alarm_idle.sh" "$(dirname "$1")/tulvo-alarm"
bash "$here/command_line.sh" "$1"
bash "$here/export.sh" "$1"
bash "$here/first_screen.sh" "$1"
bash "$here/import.sh" "$1"
bash "$here/sync.sh" "$1"
bash "$here/ical_memory.sh" "$1"
