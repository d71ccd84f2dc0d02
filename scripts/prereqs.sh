#!/bin/sh
# Checks what `make run` (or `make test`, `make fuzz`, `make bench`, `make screenshots`)
# needs and installs what is missing with apt-get when run as root;
# otherwise prints the one command that would.
set -u
what=${1:-run}
missing=""
need() { # package, test command...
    pkg=$1; shift
    if ! "$@" >/dev/null 2>&1; then missing="$missing $pkg"; fi
}
have() { command -v "$1"; }
need g++ have g++
need cmake have cmake
need make have make
need libncurses-dev test -e /usr/include/ncursesw/curses.h -o -e /usr/include/curses.h
need pkg-config have pkg-config
# --import: iCalendar through libical, its records in SQLite.
need libical-dev pkg-config --exists libical
need libsqlite3-dev pkg-config --exists sqlite3
if [ "$what" = test ]; then
    need libgtest-dev test -e /usr/include/gtest/gtest.h
    need tmux have tmux
    need procps have ps
    need faketime have faketime
    need ncurses-term test -e /usr/share/terminfo/t/tmux-256color -o -e /lib/terminfo/t/tmux-256color
    need perl have perl          # the e2e helpers
    need groff-base have groff   # the man page lint
    need clang-format have clang-format  # the style checks
    need clang-tidy have clang-tidy
    # The export's independent iCalendar parser, for the system's own python.
    need python3-icalendar /usr/bin/python3 -c 'import icalendar'
    # The terminal emulator that the screen writer's replay test draws in.
    need python3-pyte /usr/bin/python3 -c 'import pyte'
    # The sync's end-to-end tests: a CalDAV server and the carrier between it
    # and the vdir; khal reads the vdir (and writes the import's real
    # consumer's calendar).
    need radicale have radicale
    need vdirsyncer have vdirsyncer
    need khal have khal
    need curl have curl
    # The shell completion's tests: each shell completes from its file.
    need zsh have zsh
    need fish have fish
fi
if [ "$what" = screenshots ]; then
    need tmux have tmux
    need faketime have faketime
    need ncurses-term test -e /usr/share/terminfo/t/tmux-256color -o -e /lib/terminfo/t/tmux-256color
    need perl have perl
    need aha have aha
    browser() { have chromium-headless-shell || have chromium; }
    need chromium-headless-shell browser
    need fonts-dejavu-core test -e /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
    need fontconfig have fc-list
fi
if [ "$what" = bench ]; then
    need python3 have python3    # the notifier's start, timed on a pseudo-terminal
    need calcurse have calcurse  # the import's time beside another calendar's
fi
if [ "$what" = test ] || [ "$what" = fuzz ]; then
    # The fuzz targets: clang and its libFuzzer runtime (which clang's
    # package recommends, so it comes along when clang is installed here).
    need clang have clang++
    fuzzer_runtime() { ls "$(clang++ -print-resource-dir)"/lib/*/libclang_rt.fuzzer*.a; }
    if have clang++ >/dev/null 2>&1; then need libclang-rt-dev fuzzer_runtime; fi
fi
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null || true
    # shellcheck disable=SC2086
    apt-get install -y -qq $missing >/dev/null || { echo "apt-get install failed:$missing" >&2; exit 1; }
else
    echo "Missing:$missing" >&2
    echo "Install them with: sudo apt-get install$missing" >&2
    exit 1
fi
