# Helpers for the end-to-end tests: the real binary in a detached tmux
# session on a server of its own, at a fixed date (faketime, TZ=UTC), with a
# fresh data directory and state directory, read back with capture-pane.
#
# A test script sources this file with the binary's path as its first
# argument, starts the program with tv_start, drives it with tv_keys, waits
# for screen text with tv_wait_for (never a fixed sleep) and ends with tv_pass.
# Every failure goes through tv_fail, which shows the screen.

set -u

if [ $# -lt 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 path-to-tulvo" >&2
    exit 2
fi
for tool in tmux perl; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done
TV_FAKETIME_LIB=
for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 \
           /usr/local/lib/faketime/libfaketime.so.1; do
    [ -e "$lib" ] && { TV_FAKETIME_LIB=$lib; break; }
done
[ -n "$TV_FAKETIME_LIB" ] || { echo "FAIL: libfaketime is not installed (package faketime)" >&2; exit 1; }

TV_BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
TV_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TV_NAME=$(basename "$0" .sh)
# Under /tmp whatever TMPDIR says: the data paths must stay within the
# program's 50-character limit.
TV_TMP=$(mktemp -d /tmp/tulvo-e2e.XXXXXX)
TV_SOCKET="tulvo-e2e-$$-$RANDOM"
TV_SESSION=e2e
TV_DATE='1990-06-15 09:10:00'   # the clock starts here and runs on
TV_TIMEOUT=${TV_TIMEOUT:-10}     # seconds a wait may take before it fails
# A sanitizer build of the program runs under the same harness.  Its ASan
# runtime is preloaded ahead of libfaketime: behind it, ASan starts only
# with verify_asan_link_order=0 (still set, for a runtime that ldd does not
# name), and a leak found at exit ends in "The futex facility returned an
# unexpected error code" instead of a report, libfaketime having let go of
# its lock by then.  Leak checking stays on: ncurses keeps its memory at
# exit, but reachable from its globals, which LeakSanitizer does not report.
# Reports go to files in TV_SANITIZER (open to all: the read-only test runs
# the program as nobody); tv_fail shows them and tv_pass fails on them, as
# in the pane the program's next screen would hide them.  Settings from the
# environment are kept; the harness's come last, so they win.
TV_PRELOAD=$TV_FAKETIME_LIB
TV_ASAN_LIB=$(ldd "$TV_BIN" 2>/dev/null | awk '$1 ~ /^libasan\.so/ { print $3 }')
[ -n "$TV_ASAN_LIB" ] && TV_PRELOAD=$TV_ASAN_LIB:$TV_PRELOAD
TV_SANITIZER=$TV_TMP/sanitizer
mkdir -m 1777 "$TV_SANITIZER"
TV_ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:log_path=$TV_SANITIZER/asan"
TV_UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:log_path=$TV_SANITIZER/ubsan"
# The test's own shell counts characters, not bytes, in what it reads back.
export LC_ALL=C.UTF-8
unset TMUX   # a server of its own even when run from inside tmux

tv_tmux() { tmux -L "$TV_SOCKET" -f /dev/null "$@"; }

# tv_stop_server: ends this script's tmux server and waits until it is gone:
# a server started while the old one is still exiting answers its first
# client with "server exited unexpectedly".
tv_server_gone() { tv_tmux has-session 2>&1 | grep -qE "no server running|error connecting"; }
tv_stop_server() {
    tv_tmux kill-server >/dev/null 2>&1
    tv_poll tv_server_gone || tv_fail "the old tmux server does not end"
}

tv_cleanup() {
    kill "$TV_WATCHDOG" 2>/dev/null
    tv_tmux kill-server >/dev/null 2>&1
    # The pane's shell may still write the program's exit status while the
    # directory goes, and the directory then stays: removed again, briefly.
    local i
    for ((i = 0; i < 20; i++)); do
        rm -rf "$TV_TMP" ${TV_WRAP:+"$TV_WRAP"} 2>/dev/null
        [ -e "$TV_TMP" ] || break
        sleep 0.05
    done
}
trap tv_cleanup EXIT
trap 'exit 130' INT TERM
# Should this script be killed outright (a test runner's timeout), the tmux
# server and the program in it still go, a little later: one process that
# sleeps and then becomes `tmux kill-server`.
perl -e 'sleep shift; exec @ARGV' "${TV_WATCHDOG_SECONDS:-600}" \
    tmux -L "$TV_SOCKET" -f /dev/null kill-server >/dev/null 2>&1 &
TV_WATCHDOG=$!

tv_fail() {
    echo "FAIL ($TV_NAME): $*" >&2
    if tv_tmux has-session -t "$TV_SESSION" 2>/dev/null; then
        echo "--- screen ---" >&2
        tv_tmux capture-pane -p -t "$TV_SESSION" >&2
        echo "--------------" >&2
    fi
    local report
    for report in "$TV_SANITIZER"/*; do
        [ -e "$report" ] || continue
        echo "--- $(basename "$report") ---" >&2
        cat "$report" >&2
    done
    exit 1
}

tv_pass() {
    [ -z "$(ls -A "$TV_SANITIZER")" ] || tv_fail "a sanitizer reported an error"
    echo "PASS ($TV_NAME)${1:+: $1}"
}

# libfaketime keeps a semaphore and a shared memory object named after each
# process in /dev/shm and removes them at a normal exit; a program that a
# test kills leaves them behind, and a later process that gets the same pid
# may then fail to start.  Those of processes that are gone are removed.
tv_clear_stale_faketime() {
    local f pid
    for f in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
        [ -e "$f" ] || continue
        pid=${f##*_}
        case $pid in *[!0-9]*|'') continue ;; esac
        kill -0 "$pid" 2>/dev/null || rm -f "$f"
    done
}

# tv_run_as_nobody: from now on tv_start runs the program as the user
# nobody; false, with the reason in TV_SKIP, where that cannot be done.
# nobody runs a copy of the binary: the build tree may lie where nobody
# cannot enter (a clone in root's home, mode 0700).  The copy lives in a
# fresh directory under /tmp, open to all; the shared libraries, libfaketime
# among them, are system-wide.  TV_TMP is opened too, for the data and state
# directories and the sanitizer reports.  libfaketime is loaded only once
# the process is nobody: it keeps a semaphore named after the process, which
# the same process could no longer open after the change of user.
TV_WRAP=
TV_AS_USER=()
tv_run_as_nobody() {
    local -a as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null 2>&1 || ! id nobody >/dev/null 2>&1; then
        TV_SKIP="needs root, setpriv and the user nobody"
        return 1
    fi
    TV_WRAP=$(mktemp -d /tmp/tulvo-wrap.XXXXXX)
    cp "$TV_BIN" "$TV_WRAP/tulvo" || tv_fail "cannot copy $TV_BIN"
    chmod 755 "$TV_WRAP" "$TV_WRAP/tulvo" "$TV_TMP"
    if ! "${as_nobody[@]}" test -x "$TV_WRAP/tulvo"; then
        TV_SKIP="the user nobody cannot run a program in $TV_WRAP"
        return 1
    fi
    TV_BIN=$TV_WRAP/tulvo
    TV_AS_USER=("${as_nobody[@]}")
}

# tv_start [-t TERM] [-s COLSxROWS] [-e NAME=VALUE]... [-u BLOCKS] [-r] [-c DIR]
# Starts the program in a fresh session: TERM tmux-256color unless given,
# an 80 x 25 pane, LANG=C.UTF-8, TULVO on a new empty directory (TV_DATA),
# XDG_STATE_HOME on another (TV_STATE).  -e adds to the environment (an
# empty value unsets), -u runs it under `ulimit -S -f BLOCKS`, -r keeps the
# data and state directories of the last run, -c starts it in DIR (else
# where the test runs).  When the program ends, its
# status goes to TV_TMP/exit, "AFTER-EXIT" is printed in the pane and a shell
# `read` takes one line, echoing it as "READ:line": what a user would type
# at the prompt after the program.
tv_start() {
    local term=tmux-256color size=80x25 reuse=0 fsize= cwd= opt
    local -a env_lines=()
    OPTIND=1
    while getopts "t:s:e:u:rc:" opt; do
        case $opt in
            c) cwd=$OPTARG ;;
            t) term=$OPTARG ;;
            s) size=$OPTARG ;;
            e) env_lines+=("$OPTARG") ;;
            u) fsize=$OPTARG ;;
            r) reuse=1 ;;
            *) tv_fail "tv_start: bad option" ;;
        esac
    done
    tv_stop_server
    tv_clear_stale_faketime
    TV_DATA=$TV_TMP/data
    TV_STATE=$TV_TMP/state
    if [ $reuse = 0 ]; then
        rm -rf "$TV_DATA" "$TV_STATE"
        mkdir -p "$TV_DATA" "$TV_STATE"
    fi
    rm -f "$TV_TMP/exit" "$TV_TMP/pid"
    TV_TERM=$term
    {
        echo 'ulimit -c 0'
        [ -n "$fsize" ] && printf 'ulimit -S -f %q\n' "$fsize"
        echo 'unset LC_ALL LANGUAGE NO_COLOR ESCDELAY TULVO XDG_STATE_HOME'
        # No shipped template or spec.day: a test's data directory holds all
        # it reads (-e TULVO_SHARE_DIR= looks them up as an installed program does).
        echo 'export TULVO_SHARE_DIR='
        echo 'export TZ=UTC LANG=C.UTF-8'
        printf 'export TULVO=%q XDG_STATE_HOME=%q\n' "$TV_DATA" "$TV_STATE"
        printf 'export ASAN_OPTIONS=%q UBSAN_OPTIONS=%q\n' "$TV_ASAN_OPTIONS" "$TV_UBSAN_OPTIONS"
        local line
        for line in ${env_lines[@]+"${env_lines[@]}"}; do
            if [ -z "${line#*=}" ]; then
                printf 'unset %s\n' "${line%%=*}"
            else
                printf 'export %s=%q\n' "${line%%=*}" "${line#*=}"
            fi
        done
        # The fixed date comes from libfaketime loaded directly: the faketime
        # wrapper keeps shared memory that it leaves behind in /dev/shm when
        # it is killed with the program (a failed test), and a later wrapper
        # whose pid is reused then refuses to start.  The innermost shell
        # writes the program's process id, then becomes the program (through
        # setpriv and env, which keep the process); only the program gets
        # the preload, so that a sanitizer runtime checks nothing else.
        printf 'export FAKETIME=%q FAKETIME_DONT_FAKE_MONOTONIC=1\n' "@$TV_DATE"
        [ -n "$cwd" ] && printf 'cd %q || exit\n' "$cwd"
        printf 'bash %q\n' "$TV_TMP/inner.sh"
        echo "printf 'AFTER-EXIT\\n'"
        echo 'read -r line && printf "READ:%s\\n" "$line"'
    } > "$TV_TMP/run.sh"   # (bash: the values are quoted with printf %q)
    {
        printf 'bash -c %q tulvo %q' 'echo $$ > "$1"; shift; exec "$@"' "$TV_TMP/pid"
        printf ' %q' ${TV_AS_USER[@]+"${TV_AS_USER[@]}"} env "LD_PRELOAD=$TV_PRELOAD" "$TV_BIN"
        printf '\n'
        printf 'echo "$?" > %q\n' "$TV_TMP/exit"
    } > "$TV_TMP/inner.sh"
    local cols=${size%x*} rows=${size#*x}
    tv_tmux start-server \; \
        set -g status off \; set -g escape-time 0 \; set -g remain-on-exit on \; \
        set -g default-terminal "$term" \; \
        new-session -d -s "$TV_SESSION" -x "$cols" -y "$rows" "bash $(printf %q "$TV_TMP/run.sh")" \
        || tv_fail "tmux could not start"
    tv_poll test -s "$TV_TMP/pid" || tv_fail "the program did not start"
    TV_PID=$(cat "$TV_TMP/pid")
}

# tv_start_another NAME: a second program beside the one the last tv_start
# began, in a session NAME of the same tmux server: the same data and state
# directories, environment and clock, its own process id and exit status
# (TV_TMP/pid-NAME, TV_TMP/exit-NAME).  Two calendars on one directory.
# Every helper drives the session TV_SESSION names: set TV_SESSION=NAME to
# drive this one, TV_SESSION=e2e for the first.
tv_start_another() {
    local name=$1
    sed -e "s#$TV_TMP/pid#$TV_TMP/pid-$name#; s#$TV_TMP/exit#$TV_TMP/exit-$name#" \
        "$TV_TMP/inner.sh" > "$TV_TMP/inner-$name.sh"
    sed -e "s#$TV_TMP/inner.sh#$TV_TMP/inner-$name.sh#" "$TV_TMP/run.sh" > "$TV_TMP/run-$name.sh"
    rm -f "$TV_TMP/pid-$name" "$TV_TMP/exit-$name"
    tv_tmux new-session -d -s "$name" -x 80 -y 25 "bash $(printf %q "$TV_TMP/run-$name.sh")" \
        || tv_fail "tmux could not start the session $name"
    tv_poll test -s "$TV_TMP/pid-$name" || tv_fail "the program of $name did not start"
}

# tv_keys KEY...: tmux key names (Right, BTab, F1, Escape, C-Left) or text.
# Each call counts in TV_KEYS_SENT (see tv_style).
TV_KEYS_SENT=0
tv_keys() {
    TV_KEYS_SENT=$((TV_KEYS_SENT + 1))
    tv_tmux send-keys -t "$TV_SESSION" "$@" || tv_fail "send-keys $*"
}

tv_screen() { tv_tmux capture-pane -p -N -t "$TV_SESSION"; }
tv_screen_escapes() { tv_tmux capture-pane -p -e -N -t "$TV_SESSION"; }

# tv_row N: row N (0-24) of the screen.
tv_row() { tv_screen | sed -n "$(($1 + 1))p"; }

# tv_poll COMMAND...: runs COMMAND until it succeeds (true) or the time of
# a wait is up (false).  COMMAND runs afresh on every poll, but its words
# were fixed when tv_poll was called: `tv_poll test "$(stat -c %s F)" = 9`
# compares one size, read once, for the whole wait.  A condition made of
# its words alone (test or [ without a file operator, true, false) cannot
# change however long it is polled, so tv_poll fails the test on it at once;
# a wait names a helper that reads afresh (tv_file_size_is, tv_row_has, ...)
# or a file test.  Anything else is taken as reading the world, which is
# what a helper is for.
tv_poll_frozen() {
    case $1 in
        true | false | :) return 0 ;;
        test | \[) ;;
        *) return 1 ;;
    esac
    shift
    local word
    for word; do
        case $word in
            -[abcdefghkprstuwxGLNOS] | -nt | -ot | -ef) return 1 ;;
        esac
    done
    return 0
}
tv_poll() {
    local i
    tv_poll_frozen "$@" &&
        tv_fail "tv_poll $*: the condition is fixed by its words and cannot change; poll a helper that reads it again"
    for ((i = 0; i < TV_TIMEOUT * 20; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

tv_shows() { tv_screen | grep -qF -- "$1"; }
tv_shows_not() { ! tv_shows "$1"; }
tv_row_has() { local row; row=$(tv_row "$1"); [ "${row:$2:${#3}}" = "$3" ]; }
tv_cursor_at() { [ "$(tv_pane '#{cursor_y} #{cursor_x}')" = "$1 $2" ]; }
tv_style_is() { [ "$(tv_cell_style "$1" "$2")" = "$3" ]; }
tv_style_is_not() { ! tv_style_is "$@"; }
tv_file_size_is() { [ "$(stat -c %s -- "$1" 2>/dev/null)" = "$2" ]; }

# tv_wait_for TEXT: until the screen shows TEXT.
tv_wait_for() { tv_poll tv_shows "$1" || tv_fail "timed out waiting for \"$1\""; }

# tv_wait_gone TEXT: until the screen no longer shows TEXT.
tv_wait_gone() { tv_poll tv_shows_not "$1" || tv_fail "timed out waiting for \"$1\" to go"; }

# tv_wait_row N COL TEXT: until row N shows TEXT from column COL.
tv_wait_row() {
    tv_poll tv_row_has "$@" ||
        tv_fail "timed out waiting for \"$3\" at row $1 column $2; the row reads \"$(tv_row "$1")\""
}

# tv_count_bells: from now on every bell of the server's panes adds a line
# "bell" to $TV_TMP/bells (a tmux hook), however the program rings it.
tv_count_bells() {
    tv_tmux set-option -g monitor-bell on \; set-option -g bell-action any \; \
        set-hook -g alert-bell "run-shell $(printf %q "echo bell >> $TV_TMP/bells")"
}

# tv_clock_offset STARTED: the FAKETIME offset ("+-S.mmm") that runs a
# second program's clock on from the calendar's, for a tv_start begun at the
# real time STARTED (date +%s.%N): both clocks then agree to the millisecond.
tv_clock_offset() {
    awk -v fake="$(date -u -d "$TV_DATE" +%s)" -v real="$1" 'BEGIN { printf "%+.3f", fake - real }'
}

# tv_expect_row N COL TEXT: row N shows TEXT from column COL now.
tv_expect_row() {
    tv_row_has "$@" || tv_fail "expected \"$3\" at row $1 column $2; the row reads \"$(tv_row "$1")\""
}

# tv_wait_cursor ROW COL: until the terminal's cursor stands there.
tv_wait_cursor() {
    tv_poll tv_cursor_at "$@" ||
        tv_fail "timed out waiting for the cursor at ($1, $2); it is at ($(tv_pane '#{cursor_y} #{cursor_x}'))"
}

# tv_wait_file NAME: until the data directory holds NAME.
tv_wait_file() { tv_poll test -e "$TV_DATA/$1" || tv_fail "timed out waiting for the file $1"; }

# tv_wait_file_size NAME BYTES: until the file NAME of the data directory
# holds BYTES bytes (written whole: a file the program replaces, or one that
# only grows while it is written).
tv_wait_file_size() {
    tv_poll tv_file_size_is "$TV_DATA/$1" "$2" ||
        tv_fail "timed out waiting for $1 to hold $2 bytes; it holds $(stat -c %s -- "$TV_DATA/$1" 2>&1)"
}

# tv_expect_bytes FILE EXPECTED-FILE WHAT: the two files are the same byte
# for byte; otherwise both are shown.
tv_expect_bytes() {
    cmp -s "$1" "$2" && return 0
    echo "--- expected $3 ---" >&2; od -c "$2" | head -40 >&2
    echo "--- got ---" >&2; od -c "$1" | head -40 >&2
    tv_fail "$3 differs from what was expected"
}

# tv_sheet_file HEADER ROW FLAG TEXT: the shipped template as an appointment
# file: the header padded to 78 characters, FLAG in column 9 and TEXT from
# column 11 of line ROW.
tv_sheet_file() {
    perl -e '
        my ($file, $header, $row, $flag, $text) = @ARGV;
        open my $in, "<:raw", $file or die "$file: $!";
        my @lines = split /\r\n/, do { local $/; <$in> };
        $lines[0] = sprintf "%-78s", $header;
        substr($lines[$row], 9, 1) = $flag;
        substr($lines[$row], 11, length $text) = $text;
        binmode STDOUT;
        print map({ "$_\r\n" } @lines[0 .. 24]), "\x1a";
    ' "$TV_LIB_DIR/../../data/MODEL.APT" "$@"
}

# tv_open_day_sheet: from the first screen to the day sheet of June 15th
# 1990, the day the tests' clock stands at.
tv_open_day_sheet() {
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Enter
    tv_wait_row 0 0 "JUNE 1990 "
    tv_keys PageDown
    tv_wait_row 0 0 "FRIDAY  6-15-90"
}

# tv_open_picker: from the first screen to the colour picker on the normal
# text of June 1990.
tv_open_picker() {
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Enter
    tv_wait_row 0 0 "JUNE 1990 "
    tv_keys F5
    tv_wait_row 11 6 "Normal Text"
    tv_keys Enter
    tv_wait_row 4 53 "Foreground Color"
}

# tv_style ROW COL: how tmux shows that cell, as "fg=N bg=N" (terminal
# colour numbers, d for the default) and the flags bold, reverse, underline.
# The read is noted with the count of tv_keys calls so far: a wait for the
# style just read from the same cell, with no key since, can only pass at
# once, or fail when the redraw of an earlier key lands between the read and
# the wait.  tv_wait_style and tv_wait_style_change refuse such a wait.
tv_cell_style() { tv_screen_escapes | perl "$TV_LIB_DIR/cell_style.pl" "$1" "$2"; }
tv_style() {
    local style
    style=$(tv_cell_style "$1" "$2") || return
    printf '%s %s %s %s\n' "$TV_KEYS_SENT" "$1" "$2" "$style" > "$TV_TMP/style-read"
    printf '%s\n' "$style"
}
tv_refuse_style_just_read() { # ROW COL STYLE WAIT-NAME
    [ "$(cat "$TV_TMP/style-read" 2>/dev/null)" = "$TV_KEYS_SENT $1 $2 $3" ] &&
        tv_fail "$4 $1 $2 \"$3\": that style was read from this cell after the last key, so the wait cannot wait; give the style expected, or read it before the key"
}

# tv_expect_style ROW COL STYLE
tv_expect_style() {
    local got
    got=$(tv_cell_style "$1" "$2")
    [ "$got" = "$3" ] || tv_fail "cell ($1, $2) is shown \"$got\", expected \"$3\""
}

# tv_wait_style ROW COL STYLE: until the cell is shown so (a screen is drawn
# when the program waits for a key, a little after the key went in).
tv_wait_style() {
    tv_refuse_style_just_read "$@" tv_wait_style
    tv_poll tv_style_is "$@" ||
        tv_fail "timed out waiting for cell ($1, $2) to be shown \"$3\"; it is \"$(tv_cell_style "$1" "$2")\""
}

# tv_wait_style_change ROW COL BEFORE: until the cell is shown other than
# BEFORE, a style read before the keys that change it.
tv_wait_style_change() {
    tv_refuse_style_just_read "$@" tv_wait_style_change
    tv_poll tv_style_is_not "$@" ||
        tv_fail "timed out waiting for cell ($1, $2) to change from \"$3\""
}

# tv_wait_exit: until the program has ended; prints its exit status.
tv_wait_exit() {
    tv_poll test -s "$TV_TMP/exit" || tv_fail "the program did not end"
    cat "$TV_TMP/exit"
}

# tv_pane FORMAT: a tmux format of the pane (alternate_on, cursor_flag, ...).
tv_pane() { tv_tmux display-message -p -t "$TV_SESSION" "$1"; }

# tv_expect_restored: after the program ended, the terminal is as it was:
# no alternate screen, a visible cursor, no keypad mode, and a line typed at
# the prompt is echoed and read as a whole line.
tv_expect_restored() {
    tv_wait_for "AFTER-EXIT"
    [ "$(tv_pane '#{alternate_on}')" = 0 ] || tv_fail "the alternate screen is still on"
    [ "$(tv_pane '#{cursor_flag}')" = 1 ] || tv_fail "the cursor is still hidden"
    [ "$(tv_pane '#{keypad_cursor_flag}')" = 0 ] || tv_fail "the cursor keys are still in keypad mode"
    tv_keys -l "echo-check"
    tv_keys Enter
    tv_wait_for "READ:echo-check"
    tv_screen | grep -q "^echo-check *$" || tv_fail "the typed line was not echoed"
}
