#!/usr/bin/env bash
# Pictures of the three screens for the README: the real program in tmux at
# a fixed date on a sample data directory, each screen read back with
# `tmux capture-pane -e`, turned into HTML by aha and into a PNG by headless
# Chromium in DejaVu Sans Mono (which has the box-drawing glyphs).
#
#   scripts/screenshots.sh [BINARY [OUTPUT-DIR]]     (default build/tulvo, docs)
#
# `make screenshots` builds the program, installs what this needs and runs
# it.  The same machine gives the same pictures byte for byte: a fixed
# date (no screen shown shows the time of day), a fixed window and font
# size, no cursor in the capture.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
bin=${1:-$top/build/tulvo}
out=${2:-$top/docs}
[ -x "$bin" ] || { echo "screenshots: no program at $bin (make build first)" >&2; exit 1; }
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
mkdir -p "$out"
out=$(cd "$out" && pwd)

fail() { echo "screenshots: $*" >&2; exit 1; }
for tool in tmux aha perl; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/prereqs.sh screenshots)"
done
browser=
for name in chromium-headless-shell chromium chromium-browser; do
    command -v "$name" >/dev/null 2>&1 && { browser=$name; break; }
done
[ -n "$browser" ] || fail "headless Chromium is not installed (scripts/prereqs.sh screenshots)"
fc-list 2>/dev/null | grep -q 'DejaVu Sans Mono' || fail "the font DejaVu Sans Mono is not installed"
faketime_lib=
for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    [ -e "$lib" ] && { faketime_lib=$lib; break; }
done
[ -n "$faketime_lib" ] || fail "libfaketime is not installed (package faketime)"

# Under /tmp: the program's data paths are limited to 50 characters.
work=$(mktemp -d /tmp/tulvo-shots.XXXXXX)
socket="tulvo-shots-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    tm kill-server >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# --- The sample data directory -------------------------------------------
mkdir -p "$work/data" "$work/state"
cp "$top/data/spec.day" "$work/data/spec.day"
# The day sheet of Friday 15 June 1990, in the program's own format: the
# template's 25 lines of 78 characters (CR LF) and the closing Ctrl-Z, with
# an alarm flag in column 9 and the text from column 12 of a few lines.
perl -e '
    local $/; my $sheet = <STDIN>;
    my @lines = split /\r\n/, $sheet, -1;
    my %entries = (   # line => [flag, text]
        5  => [" ", "Post office: parcel for Ben"],
        8  => ["Y", "Quarterly review, room 204"],
        9  => [" ", "  slides and budget figures"],
        13 => ["y", "Lunch with Sara"],
        16 => [" ", "Call the printer about the proofs"],
        21 => ["y", "Pick up the dry cleaning"],
        23 => [" ", "Swimming"],
    );
    for my $n (keys %entries) {
        my ($flag, $text) = @{$entries{$n}};
        substr($lines[$n], 9, 1) = $flag;
        substr($lines[$n], 12, length $text) = $text;
    }
    print join "\r\n", @lines;
' < "$top/data/MODEL.APT" > "$work/data/app06-15.90"
[ "$(stat -c %s "$work/data/app06-15.90")" = 2001 ] || fail "the sample day sheet is not 2001 bytes"

# --- The program in tmux ---------------------------------------------------
cat > "$work/run.sh" <<EOF
unset LC_ALL LANGUAGE NO_COLOR ESCDELAY TULVO_SHARE_DIR
export TERM=tmux-256color LANG=C.UTF-8 TZ=UTC
export TULVO=$(printf %q "$work/data") XDG_STATE_HOME=$(printf %q "$work/state")
LD_PRELOAD=$(printf %q "$faketime_lib") FAKETIME='@1990-06-15 09:10:00' FAKETIME_DONT_FAKE_MONOTONIC=1 \\
    exec $(printf %q "$bin")
EOF
tm start-server \; set -g status off \; set -g escape-time 0 \; \
    set -g default-terminal tmux-256color \; \
    new-session -d -s shots -x 80 -y 25 "bash $(printf %q "$work/run.sh")"

screen() { tm capture-pane -p -N -t shots; }
keys() { tm send-keys -t shots "$@"; }
text() { tm send-keys -t shots -l "$1"; }
# wait_row ROW COL TEXT: until the screen shows TEXT there.
wait_row() {
    local i line
    for ((i = 0; i < 200; i++)); do
        line=$(screen | sed -n "$(($1 + 1))p")
        [ "${line:$2:${#3}}" = "$3" ] && return 0
        sleep 0.05
    done
    screen >&2
    fail "timed out waiting for \"$3\" at row $1"
}
# settled: until two reads a little apart show the same screen, colours
# included, so that no redraw is caught half done.
settled() {
    local i before after
    before=$(tm capture-pane -p -e -N -t shots)
    for ((i = 0; i < 50; i++)); do
        sleep 0.2
        after=$(tm capture-pane -p -e -N -t shots)
        [ "$after" = "$before" ] && return 0
        before=$after
    done
    fail "the screen does not settle"
}

# The state of every style change written out in full, with a bright
# foreground last: aha forgets the brightness of 90-97 at the next escape
# sequence, which is how tmux writes a background after a foreground.  aha
# has no bright backgrounds; the default colours use none.
full_sgr() {
    perl -pe '
        BEGIN { our ($fg, $bg, $bold, $ul, $rev) = (-1, -1, 0, 0, 0); our $shown = "" }
        sub apply {
            my @p = map { $_ eq "" ? 0 : $_ } split /;/, $_[0], -1;
            @p = (0) unless @p;
            while (@p) {
                my $n = shift @p;
                if ($n == 0) { ($fg, $bg, $bold, $ul, $rev) = (-1, -1, 0, 0, 0) }
                elsif ($n == 1) { $bold = 1 } elsif ($n == 22) { $bold = 0 }
                elsif ($n == 4) { $ul = 1 } elsif ($n == 24) { $ul = 0 }
                elsif ($n == 7) { $rev = 1 } elsif ($n == 27) { $rev = 0 }
                elsif ($n >= 30 && $n <= 37) { $fg = $n - 30 } elsif ($n == 39) { $fg = -1 }
                elsif ($n >= 40 && $n <= 47) { $bg = $n - 40 } elsif ($n == 49) { $bg = -1 }
                elsif ($n >= 90 && $n <= 97) { $fg = $n - 82 }
                elsif ($n >= 100 && $n <= 107) { $bg = $n - 92 }
                elsif (($n == 38 || $n == 48) && @p >= 2 && $p[0] == 5) {
                    shift @p; my $c = shift @p;
                    if ($n == 38) { $fg = $c < 16 ? $c : 7 } else { $bg = $c < 16 ? $c : 0 }
                }
            }
        }
        sub state {
            my @c = (0);
            push @c, 1 if $bold; push @c, 4 if $ul; push @c, 7 if $rev;
            push @c, 40 + ($bg & 7) if $bg >= 0;
            push @c, ($fg < 8 ? 30 + $fg : 82 + $fg) if $fg >= 0;
            my $s = "\e[" . join(";", @c) . "m";
            return "" if $s eq $shown;
            $shown = $s;
            return $s;
        }
        s{((?:\e\[[0-9;]*m)+)}{ my $run = $1; apply($_) for $run =~ /\e\[([0-9;]*)m/g; state() }ge;
    '
}

# 80 x 25 cells of DejaVu Sans Mono at 16 px: 0.602 em a cell, 18 px a row
# (a shade under the font's height, so that vertical lines join).
font_px=16 row_px=18 pad=8
width=$((80 * 1233 * font_px / 2048 + 1 + 2 * pad))
height=$((25 * row_px + 2 * pad))
# The PC text palette, by the class names aha gives the ANSI colours; a
# "highlighted" colour is the bright one.
css='
html, body { margin: 0; padding: 0; background: #000; }
pre { margin: 0; padding: '"$pad"'px; font: '"$font_px"'px/'"$row_px"'px "DejaVu Sans Mono", monospace;
      color: #aaa; background: #000; }
.dimgray { color: #000; } .red { color: #a00; } .green { color: #0a0; } .yellow { color: #a50; }
.blue { color: #00a; } .purple { color: #a0a; } .cyan { color: #0aa; } .white { color: #aaa; }
.highlighted.dimgray { color: #555; } .highlighted.red { color: #f55; } .highlighted.green { color: #5f5; }
.highlighted.yellow { color: #ff5; } .highlighted.blue { color: #55f; } .highlighted.purple { color: #f5f; }
.highlighted.cyan { color: #5ff; } .highlighted.white { color: #fff; }
.bg-black { background: #000; } .bg-red { background: #a00; } .bg-green { background: #0a0; }
.bg-yellow { background: #a50; } .bg-blue { background: #00a; } .bg-purple { background: #a0a; }
.bg-cyan { background: #0aa; } .bg-white { background: #aaa; }
.inverted { color: #000; } .bg-inverted { background: #aaa; }
.bold { font-weight: bold; } .underline { text-decoration: underline; }
'

# shot NAME: the screen as it stands, into OUTPUT-DIR/NAME.png.
shot() {
    settled
    tm capture-pane -p -e -N -t shots > "$work/$1.ansi"
    {
        printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><style>%s</style></head><body><pre>' "$css"
        full_sgr < "$work/$1.ansi" | aha --no-header --stylesheet
        printf '</pre></body></html>\n'
    } > "$work/$1.html"
    rm -f "$out/$1.png"
    "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars \
        --force-device-scale-factor=1 --font-render-hinting=none --disable-lcd-text \
        --user-data-dir="$work/browser" --window-size="$width,$height" \
        --screenshot="$out/$1.png" "file://$work/$1.html" > "$work/browser.log" 2>&1 || true
    [ -s "$out/$1.png" ] || { cat "$work/browser.log" >&2; fail "$browser made no $1.png"; }
    echo "screenshots: $out/$1.png"
}

# The year overview as the program starts.
wait_row 0 15 "Quarle Calendar"
shot overview

# June with a few notes typed in: the 15th, today, is highlighted.
keys Enter
wait_row 0 0 "JUNE 1990 "
day=15
# note DAY LINE...: up to three note lines of ten characters into that day.
note() {
    local target=$1 line first=1
    shift
    while [ "$day" -lt "$target" ]; do keys Tab; day=$((day + 1)); done
    while [ "$day" -gt "$target" ]; do keys BTab; day=$((day - 1)); done
    for line; do
        [ $first = 1 ] || keys Enter
        text "$line"
        first=0
    done
}
note 1 "Rent due"
note 4 "Book club" "7:30 pm"
note 8 "Dentist" "2:15 pm"
note 12 "Car to" "the garage"
note 20 "Mia's" "birthday"
note 26 "Flight to" "Lisbon" "8:05 am"
note 29 "Payday"
note 15 "Quarterly" "review" "10:00 am"
keys F3
for ((i = 0; i < 200; i++)); do [ -s "$work/data/CAL6.90" ] && break; sleep 0.05; done
[ -s "$work/data/CAL6.90" ] || fail "the month was not saved"
wait_row 10 56 "Quarterly"
shot month

# The day sheet of the 15th.
keys PgDn
wait_row 1 0 " Time│am│A│ Appointment"
wait_row 8 12 "Quarterly review"
shot day-sheet

keys Escape
wait_row 0 0 "JUNE 1990 "
keys Escape
wait_row 0 15 "Quarle Calendar"
keys Escape
