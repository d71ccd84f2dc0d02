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
    rm -rf "$TV_TMP"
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
    exit 1
}

tv_pass() { echo "PASS ($TV_NAME)${1:+: $1}"; }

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

# tv_start [-t TERM] [-s COLSxROWS] [-e NAME=VALUE]... [-r]
# Starts the program in a fresh session: TERM tmux-256color unless given,
# an 80 x 25 pane, LANG=C.UTF-8, TULVO on a new empty directory (TV_DATA),
# XDG_STATE_HOME on another (TV_STATE).  -e adds to the environment (an
# empty value unsets), -r keeps the data and state directories of the last
# run.  When the program ends, its status goes to TV_TMP/exit, "AFTER-EXIT"
# is printed in the pane and a shell `read` takes one line, echoing it as
# "READ:line": what a user would type at the prompt after the program.
tv_start() {
    local term=tmux-256color size=80x25 reuse=0 opt
    local -a env_lines=()
    OPTIND=1
    while getopts "t:s:e:r" opt; do
        case $opt in
            t) term=$OPTARG ;;
            s) size=$OPTARG ;;
            e) env_lines+=("$OPTARG") ;;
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
        echo 'unset LC_ALL LANGUAGE NO_COLOR ESCDELAY TULVO XDG_STATE_HOME'
        echo 'export TZ=UTC LANG=C.UTF-8'
        printf 'export TULVO=%q XDG_STATE_HOME=%q\n' "$TV_DATA" "$TV_STATE"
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
        # writes the program's process id, then becomes the program.
        printf 'LD_PRELOAD=%q FAKETIME=%q FAKETIME_DONT_FAKE_MONOTONIC=1 bash %q\n' \
            "$TV_FAKETIME_LIB" "@$TV_DATE" "$TV_TMP/inner.sh"
        echo "printf 'AFTER-EXIT\\n'"
        echo 'read -r line && printf "READ:%s\\n" "$line"'
    } > "$TV_TMP/run.sh"   # (bash: the values are quoted with printf %q)
    {
        printf 'bash -c %q tulvo %q %q\n' 'echo $$ > "$1"; exec "$2"' "$TV_TMP/pid" "$TV_BIN"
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

# tv_keys KEY...: tmux key names (Right, BTab, F1, Escape, C-Left) or text.
tv_keys() { tv_tmux send-keys -t "$TV_SESSION" "$@" || tv_fail "send-keys $*"; }

tv_screen() { tv_tmux capture-pane -p -N -t "$TV_SESSION"; }
tv_screen_escapes() { tv_tmux capture-pane -p -e -N -t "$TV_SESSION"; }

# tv_row N: row N (0-24) of the screen.
tv_row() { tv_screen | sed -n "$(($1 + 1))p"; }

# tv_poll COMMAND...: runs COMMAND until it succeeds (true) or the time of
# a wait is up (false).
tv_poll() {
    local i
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
tv_style_is() { [ "$(tv_style "$1" "$2")" = "$3" ]; }

# tv_wait_for TEXT: until the screen shows TEXT.
tv_wait_for() { tv_poll tv_shows "$1" || tv_fail "timed out waiting for \"$1\""; }

# tv_wait_gone TEXT: until the screen no longer shows TEXT.
tv_wait_gone() { tv_poll tv_shows_not "$1" || tv_fail "timed out waiting for \"$1\" to go"; }

# tv_wait_row N COL TEXT: until row N shows TEXT from column COL.
tv_wait_row() {
    tv_poll tv_row_has "$@" ||
        tv_fail "timed out waiting for \"$3\" at row $1 column $2; the row reads \"$(tv_row "$1")\""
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

# tv_expect_bytes FILE EXPECTED-FILE WHAT: the two files are the same byte
# for byte; otherwise both are shown.
tv_expect_bytes() {
    cmp -s "$1" "$2" && return 0
    echo "--- expected $3 ---" >&2; od -c "$2" | head -40 >&2
    echo "--- got ---" >&2; od -c "$1" | head -40 >&2
    tv_fail "$3 differs from what was expected"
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
tv_style() { tv_screen_escapes | perl "$TV_LIB_DIR/cell_style.pl" "$1" "$2"; }

# tv_expect_style ROW COL STYLE
tv_expect_style() {
    local got
    got=$(tv_style "$1" "$2")
    [ "$got" = "$3" ] || tv_fail "cell ($1, $2) is shown \"$got\", expected \"$3\""
}

# tv_wait_style ROW COL STYLE: until the cell is shown so (a screen is drawn
# when the program waits for a key, a little after the key went in).
tv_wait_style() {
    tv_poll tv_style_is "$@" ||
        tv_fail "timed out waiting for cell ($1, $2) to be shown \"$3\"; it is \"$(tv_style "$1" "$2")\""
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
