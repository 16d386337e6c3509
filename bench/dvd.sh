#!/usr/bin/env bash
# The DVD page's graph on a DVD-Video volume authored here (tests/fixtures/make-dvd.sh): the CPU of 20 s of
# title 2 in the docked 4:3 picture (560x420) against a bare playbin on dvd:// whose appsink only maps and
# drops the frames; the time from a start to the title menu's first frame painted, and from a next chapter,
# a menu click and a restored bookmark to the first frame of the new place painted (each place known by its
# solid colour), medians, against the bare playbin's time to the frame mapped, and how many chapter jumps
# stalled; the RSS after 10 start/close
# cycles against after the second, also with malloc_trim after each cycle, which tells glibc's per-thread
# arenas from leaks. Everything shows on a private Xvfb screen and sounds on a private sound server's null
# sink.
#
#   bench/dvd.sh [BUILD_DIR]
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh time
bench=$build/program/tonewell-video-bench
[[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja -DTONEWELL_BENCH=ON >/dev/null
# Always built: an older binary may lack the DVD modes.
if ! built=$(cmake --build "$build" --target tonewell-video-bench 2>&1); then
    echo "$built" >&2
    exit 1
fi

# The volume, made again when its script changes.
discs=$build/bench-media/dvd
made=$discs/.made-from-$(sha1sum tests/fixtures/make-dvd.sh | cut -c1-12)
if [[ ! -f $made ]]; then
    rm -rf "$discs"
    tests/fixtures/make-dvd.sh "$discs"
    touch "$made"
fi
disc=$discs/dvd

# The screen and the sound server of this run, stopped by their PIDs on exit.
work=$(mktemp -d)
pulse_dir=$build/bench-dvd-pulse
log=$build/bench-dvd.log
: >"$log"
xvfb=''
finish() {
    local status=$?
    [[ -z $xvfb ]] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true
    tests/tools/pulse-server.sh stop "$pulse_dir"
    rm -rf "$work"
    [[ $status -eq 0 ]] || { echo "bench/dvd.sh failed; the end of $log:" >&2; tail -20 "$log" >&2; }
}
trap finish EXIT
PULSE_SERVER=$(tests/tools/pulse-server.sh start "$pulse_dir")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>>"$log" &
xvfb=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
display=$(cat "$work/display")
[[ -n $display ]] || { echo "Xvfb did not start" >&2; exit 1; }
mkdir -m 700 "$work/runtime"
export PULSE_SERVER DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/runtime

report() {  # name, figure, reference figure, goal
    printf '%-54s dvd %9.2f   reference %9.2f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" \
        "$(awk -v a="$2" -v b="$3" 'BEGIN { print b == 0 ? 0 : a / b }')" "$4"
}
mb() { awk -v kb="$1" 'BEGIN { print kb / 1024 }'; }
# libdvdread prints its notices on stdout too: the figures are the last line.
run() { "$bench" "$@" 2>>"$log" | tail -n 1; }

runs=7
figures=$(run dvd-start "$disc" $runs)
read -r start first <<<"$figures"
figures=$(run bare-dvd-start "$disc" $runs)
read -r bare_start bare_first <<<"$figures"
report "play to title menu painted (ms, median)" "$start" "$bare_start" "under 1000 ms"
report "play to title menu painted, first in process (ms)" "$first" "$bare_first" "report only"

rounds=5
figures=$(run dvd-jump "$disc" $rounds)
read -r chapter click stalls jumps <<<"$figures"
figures=$(run bare-dvd-jump "$disc" $rounds)
read -r bare_chapter bare_click bare_stalls _ <<<"$figures"
report "next chapter to its first frame painted (ms, median)" "$chapter" "$bare_chapter" "under 500 ms"
report "menu click to title's first frame painted (ms, median)" "$click" "$bare_click" "under 500 ms"
# GStreamer's DVD source now and then leaves a chapter jump waiting on the clock for good; the bench counts
# such jumps (nothing new on screen within 3 s), brings the picture back with a time seek and leaves them out
# of the median.
report "chapter jumps stalled, of $jumps" "$stalls" "$bare_stalls" "report only"

figures=$(run dvd-restore "$disc" 5)
read -r restore reported <<<"$figures"
bare_restore=$(run bare-dvd-restore "$disc" 5)
report "restore from start menu to place painted (ms, median)" "$restore" "$bare_restore" "under 1500 ms"
report "restore from start menu to it reported (ms, median)" "$reported" "$bare_restore" "report only"

cycles=10
for trim in '' trim; do
    figures=$(run dvd-memory "$disc" $cycles $trim)
    read -r second last <<<"$figures"
    figures=$(run bare-dvd-memory "$disc" $cycles $trim)
    read -r bare_second bare_last <<<"$figures"
    if [[ -z $trim ]]; then
        report "RSS after $cycles start/close cycles vs after 2 (MB)" "$(mb "$last")" "$(mb "$second")" \
            "ratio <= 1.05"
        report "bare playbin: RSS after $cycles cycles vs after 2 (MB)" "$(mb "$bare_last")" "$(mb "$bare_second")" \
            "report only"
    else
        report "the same with malloc_trim after each cycle (MB)" "$(mb "$last")" "$(mb "$second")" "report only"
        report "bare playbin, malloc_trim after each cycle (MB)" "$(mb "$bare_last")" "$(mb "$bare_second")" \
            "report only"
    fi
done

# User and system seconds of a whole process; the last line it printed is left in $work/out.
cpu() {
    /usr/bin/time -f '%U %S' -o "$work/time" "$@" 2>>"$log" | tail -n 1 >"$work/out"
    awk '{ print $1 + $2 }' "$work/time"
}
seconds=20
bare=$(cpu "$bench" bare-dvd-play "$disc" $seconds)
read -r bare_frames <"$work/out"
ours=$(cpu "$bench" dvd-play "$disc" $seconds)
read -r painted width height <"$work/out"
report "CPU ${seconds} s title 2, ${width}x${height} vs bare playbin (s)" "$ours" "$bare" "ratio <= 1.15"
report "frames painted in ${seconds} s, ${width}x${height} vs mapped" "$painted" "$bare_frames" "report only"
