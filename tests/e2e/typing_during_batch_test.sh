#!/usr/bin/env bash
# What is typed into the calendar is never lost to an import or a sync
# writing the same files.  The calendar holds an unsaved line (the 10:00 am
# line of today's sheet, or a note of the 15th in the month), a batch
# (`tulvo --import FILE`, then `tulvo --sync VDIR`) starts in the background
# with many events, one of them on that same sheet or month, and F3 is
# pressed at a sweep of delays after the batch's start, one fresh data
# directory a delay: before the batch reads the file, while it stages its
# saves, during its commit, after it.  Whatever the order, the file ends
# holding both the typed text and the batch's event, byte for byte.  A last
# sweep types into the very line the import fills: the typed text stays.
#
# Under a sanitizer build a read of a finished stack frame is reported too
# (the batch's commit settles its conflicts with the chooser of the save
# that staged the file, long after that save returned).
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_stack_use_after_return=1"
. "$(dirname "$0")/lib.sh"

template=$TV_LIB_DIR/../../data/MODEL.APT
typed_line="Typed at ten"   # sheet line 8, 10:00 am
typed_same="Typed at two"   # sheet line 16, 2:00 pm, the batch's own line
typed_note="typed"          # the 15th's first note line
batch_line="Batch event"    # 2:00 pm on the 15th
batch_note="Batch note"     # an all-day event on the 20th
earlier_note="earlier"      # the 1st's, saved before the run
question="Keep mine, theirs or both?"
merged="Merged with changes saved elsewhere"
delays=10                   # F3 at 0, 1/9, ... 9/9 of the batch's length

# make_events KIND N OUT: the batch's input, written by this script's own
# generator: the event on the 15th at 2:00 pm, the all-day event on the
# 20th, then for N days from 1 July 1990 on a 9:00 event and an all-day
# note each, so that the batch writes N day sheets and N/30 months besides
# the two files the calendar has open.  KIND "ics" writes one calendar file
# OUT, "vdir" a directory OUT of one-event files, as vdirsyncer leaves them.
# The two events the calendar shares come first: their files are the first
# the batch stages, so that the time between their staging and the commit
# is the whole staging of the others.
make_events() {
    prepared   # the last copy of the vdir is made before its source goes
    rm -rf "$3"
    perl -e '
        use strict;
        use warnings;
        use POSIX qw(strftime);
        my ($kind, $n, $out) = @ARGV;
        my $all = "";
        mkdir $out or die "$out: $!" if $kind eq "vdir";
        sub event {
            my ($uid, $start, $summary, $all_day) = @_;
            my $e = "BEGIN:VEVENT\r\nUID:$uid\@gen\r\nDTSTAMP:19900601T080000Z\r\n"
                  . ($all_day ? "DTSTART;VALUE=DATE:$start\r\n" : "DTSTART:$start\r\nDURATION:PT30M\r\n")
                  . "SUMMARY:$summary\r\nEND:VEVENT\r\n";
            if ($kind eq "ics") { $all .= $e; return; }
            open my $f, ">:raw", "$out/$uid.ics" or die "$out/$uid.ics: $!";
            print $f "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//gen//EN\r\n$e", "END:VCALENDAR\r\n";
            close $f or die;
        }
        event("shared-day", "19900615T140000", "Batch event", 0);
        event("shared-month", "19900620", "Batch note", 1);
        for my $i (1 .. $n) {
            # Day i: i days after 30 June 1990 (noon UTC, clear of any day change).
            my $day = strftime("%Y%m%d", gmtime(646747200 + 86400 * $i));
            event("t$i", "${day}T090000", "Work $i", 0);
            event("n$i", $day, "Note $i", 1);
        }
        if ($kind eq "ics") {
            open my $f, ">:raw", $out or die "$out: $!";
            print $f "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//gen//EN\r\n$all", "END:VCALENDAR\r\n";
            close $f or die;
        }
    ' "$@" || tv_fail "the events could not be written"
}

# sheet_file LINE...: the sheet of the 15th as the files layer writes it:
# the template under its header, changed by each LINE, "ROW:TEXT" (TEXT
# from column 11 of the template's line ROW) or "ROW=FROM:TEXT" (line ROW
# becomes the template's line FROM first: an appointment moved to a free
# line keeps its time).
sheet_file() {
    perl -e '
        my ($file, @changes) = @ARGV;
        open my $in, "<:raw", $file or die "$file: $!";
        my @model = split /\r\n/, do { local $/; <$in> };
        my @lines = @model;
        $lines[0] = sprintf "%-78s", "FRIDAY  6-15-90";
        for (@changes) {
            my ($row, $from, $text) = /^(\d+)(?:=(\d+))?:(.*)$/ or die "bad line \"$_\"\n";
            $lines[$row] = $model[$from // $row];
            substr($lines[$row], 11, length $text) = $text;
        }
        binmode STDOUT;
        print map({ "$_\r\n" } @lines[0 .. 24]), "\x1a";
    ' "$template" "$@"
}

# month_file NOTE...: June 1990 as the files layer writes it, with the
# DAY:LINE:TEXT notes given.
month_file() { perl "$TV_LIB_DIR/month_files.pl" cal 5 30 "JUNE 1990" "$@"; }

sheet_file "16:$batch_line" > "$TV_TMP/sheet-batch"
sheet_file "8:$typed_line" "16:$batch_line" > "$TV_TMP/sheet-typed"
# Every run starts with the template and a month saved before, so that the
# batch both makes a file (the day sheet: an unnamed file, linked in at the
# commit) and replaces one (the month: a temporary file renamed over it).
month_file "1:1:$earlier_note" > "$TV_TMP/month-before"
month_file "1:1:$earlier_note" "20:1:$batch_note" > "$TV_TMP/month-batch"
month_file "1:1:$earlier_note" "15:1:$typed_note" "20:1:$batch_note" > "$TV_TMP/month-typed"
fresh_files() {
    cp "$template" "$TV_DATA/MODEL.APT"
    cp "$TV_TMP/month-before" "$TV_DATA/CAL6.90"
}
# Typed into the batch's own line: the typed text keeps the line.  The
# batch's event is then kept beside it: in time order, the free line after
# it (2:30 pm) taking its time, when the import read the typed line before
# placing its event; in the first free line (8:00 am, with its own time)
# when the calendar asked and "b" kept both; it is gone when
# the import met the typed line as a conflict, which it settles for the
# calendar's text, as it does for every line a user edited.
sheet_file "16:$typed_same" > "$TV_TMP/same-typed"
sheet_file "16:$typed_same" "17=16:$batch_line" > "$TV_TMP/same-both"
sheet_file "4=16:$batch_line" "16:$typed_same" > "$TV_TMP/same-asked"

# prepare KIND: what the last run left removed and a fresh copy of the
# vdir made, in the background while the next calendar starts (thousands of
# files either way); prepared waits for it, as batch_start does first, so
# that it never runs beside the batch.
prepare_pid=
batch_pid=
# Neither is left to write into the directory that the cleanup removes.
trap 'for pid in $prepare_pid $batch_pid; do wait "$pid"; done 2>/dev/null; tv_cleanup' EXIT
prepared() {
    [ -z "$prepare_pid" ] || wait "$prepare_pid" ||
        tv_fail "the last run's files could not be removed, or the vdir copied"
    prepare_pid=
}
prepare() {
    prepared
    [ -e "$TV_TMP/data" ] && mv "$TV_TMP/data" "$TV_TMP/used"
    (
        rm -rf "$TV_TMP/used" "$TV_TMP/vdir" || exit 1
        [ "$1" != vdir ] || cp -a "$TV_TMP/vdir-source" "$TV_TMP/vdir"
    ) &
    prepare_pid=$!
}

# batch_start KIND: the batch in the background on the calendar's data and
# state directories, under the calendar's environment and clock (a
# sanitizer runtime preloaded ahead of libfaketime, as lib.sh does); its
# exit status goes to TV_TMP/batch-status, the time it ended to
# TV_TMP/batch-end, its output to TV_TMP/batch-out.
batch_start() {
    local -a args=(--import "$TV_TMP/events.ics")
    [ "$1" = vdir ] && args=(--sync "$TV_TMP/vdir")
    prepared
    rm -f "$TV_TMP/batch-status"
    batch_started=$EPOCHREALTIME
    (
        env TULVO="$TV_DATA" XDG_STATE_HOME="$TV_STATE" TULVO_SHARE_DIR= TZ=UTC LANG=C.UTF-8 \
            ASAN_OPTIONS="$TV_ASAN_OPTIONS" UBSAN_OPTIONS="$TV_UBSAN_OPTIONS" \
            FAKETIME="@$TV_DATE" FAKETIME_DONT_FAKE_MONOTONIC=1 LD_PRELOAD="$TV_PRELOAD" \
            "$TV_BIN" "${args[@]}" > "$TV_TMP/batch-out" 2>&1 < /dev/null
        status=$?
        echo "$EPOCHREALTIME" > "$TV_TMP/batch-end"
        echo "$status" > "$TV_TMP/batch-status"
    ) &
    batch_pid=$!
}
batch_running() { [ ! -e "$TV_TMP/batch-status" ]; }
batch_ended() { [ -s "$TV_TMP/batch-status" ]; }
batch_wait() {
    local i
    # Polled more often than tv_poll does: every run waits for its batch.
    for ((i = 0; i < TV_TIMEOUT * 100; i++)); do
        batch_ended && break
        sleep 0.01
    done
    batch_ended || tv_fail "the batch did not end: $(cat "$TV_TMP/batch-out")"
    wait "$batch_pid"
    [ "$(cat "$TV_TMP/batch-status")" = 0 ] ||
        tv_fail "the batch ended with status $(cat "$TV_TMP/batch-status"): $(cat "$TV_TMP/batch-out")"
    batch_seconds_now=$(perl -e 'printf "%.3f", $ARGV[1] - $ARGV[0]' "$batch_started" "$(cat "$TV_TMP/batch-end")")
}

# measure KIND: the batch alone on a fresh directory (no calendar), twice
# (the first warms the caches); the second one's length in seconds goes to
# batch_seconds, and what it wrote to the two shared files must be the
# batch's part alone.
measure() {
    local round
    TV_DATA=$TV_TMP/data TV_STATE=$TV_TMP/state
    for round in 1 2; do
        prepare "$1"
        rm -rf "$TV_STATE"
        mkdir "$TV_DATA" "$TV_STATE"
        fresh_files
        batch_start "$1"
        batch_wait
    done
    batch_seconds=$batch_seconds_now
    tv_expect_bytes "$TV_DATA/app06-15.90" "$TV_TMP/sheet-batch" "the $1 batch's day sheet alone"
    tv_expect_bytes "$TV_DATA/CAL6.90" "$TV_TMP/month-batch" "the $1 batch's month alone"
    prepare "$1"
}

# The outcome of each F3, counted for the summary: sent while the batch
# still ran; merged by the calendar (the batch's commit came first); merged
# by the import at its staging (it read the file before F3 wrote it);
# asked about by the calendar.
landed=0 calendar_merged=0 batch_merged=0 asked=0 asked_same=0 runs=0

# settle ROUND: after the batch ended, until the calendar's save is over.
# A question is answered "b", which keeps both sides' text, so that the
# file still shows what each side wrote.  In the rounds of different lines
# it is counted, and fails the test at the end: the typed line and the
# batch's are different lines (and different days of the month), which a
# merge takes from each side without asking.  Where both wrote the same
# line it is the question to expect.  The merged message is acknowledged.
# The save is over when the day sheet has given way to the month, or the
# month editor has its cursor back on the 15th's first note line with no
# message showing.
settle() {
    local i
    for ((i = 0; i < TV_TIMEOUT * 50; i++)); do
        if tv_shows "$question"; then
            if [ "$1" = same ]; then asked_same=$((asked_same + 1)); else asked=$((asked + 1)); fi
            tv_keys b
            tv_wait_gone "$question"
        elif tv_shows "$merged"; then
            calendar_merged=$((calendar_merged + 1))
            tv_keys Space
            tv_wait_gone "$merged"
        elif [ "$1" != month ] && tv_row_has 0 0 "JUNE 1990 "; then
            return 0
        elif [ "$1" = month ] && tv_cursor_at 10 56 && tv_shows_not "Waiting" && tv_shows_not "$merged"; then
            return 0
        fi
        sleep 0.02
    done
    tv_fail "the calendar's save did not end"
}

# run KIND ROUND DELAY: one run on a fresh directory: the calendar holds the
# typed text unsaved, the batch starts, F3 goes in DELAY seconds later.
# ROUND "day" types at 10:00 am, "same" at 2:00 pm, "month" a note.
run() {
    local kind=$1 round=$2 delay=$3
    tv_start
    fresh_files
    tv_wait_row 0 15 "Quarle Calendar"
    tv_keys Enter
    tv_wait_row 0 0 "JUNE 1990 "
    if [ "$round" = month ]; then
        tv_wait_cursor 10 56
        tv_keys -l "$typed_note"
        tv_wait_row 10 55 "│$typed_note     │"
    else
        local row=8 text=$typed_line
        [ "$round" = same ] && row=16 text=$typed_same
        tv_keys PageDown
        tv_wait_row 0 0 "FRIDAY  6-15-90"
        local i
        for ((i = 4; i < row; i++)); do tv_keys Down; done
        tv_keys Right Right Right Right Right Right
        tv_wait_cursor "$row" 11
        tv_keys -l "$text"
        tv_wait_row "$row" 11 "$text"
    fi
    batch_start "$kind"
    sleep "$delay"
    tv_keys F3
    local outcome=after
    batch_running && landed=$((landed + 1)) && outcome=during
    batch_wait
    grep -q "^merged " "$TV_TMP/batch-out" && batch_merged=$((batch_merged + 1)) && outcome+=", merged by the import"
    local merged_before=$calendar_merged asked_before=$((asked + asked_same))
    settle "$round"
    [ "$calendar_merged" = "$merged_before" ] || outcome+=", merged by the calendar"
    [ $((asked + asked_same)) = "$asked_before" ] || outcome+=", asked by the calendar"
    runs=$((runs + 1))
    echo "$kind $round: F3 at $delay s of $batch_seconds_now, $outcome"
    local what="F3 $delay s after the $kind batch's start"
    case $round in
        day) tv_expect_bytes "$TV_DATA/app06-15.90" "$TV_TMP/sheet-typed" "the day sheet, $what" ;;
        month) tv_expect_bytes "$TV_DATA/CAL6.90" "$TV_TMP/month-typed" "the month, $what" ;;
        same)
            cmp -s "$TV_DATA/app06-15.90" "$TV_TMP/same-both" || cmp -s "$TV_DATA/app06-15.90" "$TV_TMP/same-asked" ||
                tv_expect_bytes "$TV_DATA/app06-15.90" "$TV_TMP/same-typed" "the day sheet typed at 2:00 pm, $what"
            ;;
    esac
    prepare "$kind"
}

# sweep KIND N ROUND...: the batch of N days, made larger or smaller when it
# runs here for less than 0.2 s or more than 0.5 s (a sanitizer build, a
# slow machine), to about 0.3 s; then every delay of the sweep for each
# round.
sweep() {
    local kind=$1 n=$2 input=$TV_TMP/events.ics round i
    shift 2
    [ "$kind" = vdir ] && input=$TV_TMP/vdir-source
    make_events "$kind" "$n" "$input"
    measure "$kind"
    if perl -e 'exit($ARGV[0] < 0.2 || $ARGV[0] > 0.5 ? 0 : 1)' "$batch_seconds"; then
        n=$(perl -e 'my $n = $ARGV[0] * 0.3 / $ARGV[1]; printf "%d", $n < 100 ? 100 : $n > 6000 ? 6000 : $n' \
            "$n" "$batch_seconds")
        make_events "$kind" "$n" "$input"
        measure "$kind"
    fi
    echo "the $kind batch of $((2 * n + 2)) events runs for $batch_seconds s"
    for round; do
        for ((i = 0; i < delays; i++)); do
            run "$kind" "$round" "$(perl -e 'printf "%.3f", $ARGV[0] * $ARGV[1] / $ARGV[2]' "$batch_seconds" "$i" "$((delays - 1))")"
        done
    done
}

sweep ics 1500 day month same
sweep vdir 500 day month

[ "$asked" = 0 ] || tv_fail "the calendar asked $asked times about lines that only one side changed"
# The sweep must have met the batch at work, and spanned its commit: F3
# before it (the batch merged the calendar's file, or read it) and after it
# (the calendar merged the batch's).
[ "$landed" -ge $((runs / 2)) ] || tv_fail "only $landed of $runs F3s were pressed while the batch ran"
if [ "$calendar_merged" = 0 ] || [ "$calendar_merged" = "$runs" ]; then
    tv_fail "the calendar merged in $calendar_merged of $runs runs: the sweep missed the batch's commit"
fi
prepared
tv_pass "$runs runs; F3 while the batch ran $landed, merged by the calendar $calendar_merged, by the import $batch_merged, asked about one line $asked_same"
