#!/bin/sh
# Checks what `make run` (or `make test`) needs and installs what is missing
# with apt-get when run as root; otherwise prints the one command that would.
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
need pkg-config have pkg-config
need libncurses-dev test -e /usr/include/ncursesw/curses.h -o -e /usr/include/curses.h
if [ "$what" = test ]; then
    need libgtest-dev test -e /usr/include/gtest/gtest.h
    need tmux have tmux
    need faketime have faketime
    need ncurses-term test -e /usr/share/terminfo/t/tmux-256color -o -e /lib/terminfo/t/tmux-256color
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
