#!/usr/bin/env bash
# The waveform gauge: the scan of a 60-minute MP3 against ffmpeg decoding
# the same file on one thread; a 10-minute MP3 playing with its scan beside
# it under CPU load (silent 5 ms windows in what the sink played, and how
# long the gauge took to fill); and the gauge's share of the 500 ms tick.
#
#   bench/gauge.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh time bc stress-ng
[[ -x $build/program/tonewell-gauge-bench && -x $build/bench/engine_bench ]] ||
    scripts/build.sh "$build" -DTONEWELL_BENCH=ON
bench=$build/program/tonewell-gauge-bench
media=$build/bench-media
source bench/media.sh
[[ -f $media/60min.mp3 ]] || ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop 5 -i "$media/long.wav" \
    -c:a libmp3lame -b:a 192k "$media/60min.mp3"
[[ -f $media/10min.mp3 ]] || ffmpeg -nostdin -hide_banner -loglevel error -y -i "$media/long.wav" \
    -c:a libmp3lame -b:a 192k "$media/10min.mp3"

source bench/program_session.sh

report() {  # name, gauge figure, reference figure, ratio, goal
    printf '%-40s gauge %8.3f   reference %8.3f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}
cpu_seconds() {  # user + system seconds of a command
    { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null; } | tail -1 | awk '{print $1 + $2}'
}

ours=$("$bench" scan "$media/60min.mp3" 2>/dev/null)
theirs=$(cpu_seconds ffmpeg -nostdin -threads 1 -i "$media/60min.mp3" -f null -)
report "scan 60-min MP3 (CPU s)" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "under 5 s, at most 1.2x ffmpeg"

# Playing with the scan beside it, under load: what the sink played is
# captured; the scan runs at idle priority, so under full load it gets only
# what the processor has spare.
max_seconds=120
capture=$build/bench-capture.raw
stress-ng --cpu 2 --timeout $((max_seconds + 10)) >/dev/null 2>&1 &
stress=$!
parec -d tonewell_null.monitor --raw --format=float32le --rate=44100 --channels=2 >"$capture" &
recorder=$!
sleep 0.5
read -r filled columns < <("$bench" while-playing "$media/10min.mp3" $max_seconds 2>/dev/null)
kill $recorder $stress && wait $recorder $stress 2>/dev/null || true
silent=$("$build/bench/engine_bench" silences "$capture")
rm -f "$capture"
report "silent 5 ms windows, scan beside, load" "$silent" 0 "$(echo "$silent + 1" | bc -l)" "0 windows: ratio 1"
report "gauge filled under load (s; -1: not yet)" "$filled" "$max_seconds" "$(echo "$columns / 394" | bc -l)" \
    "report only (ratio: share of columns)"
read -r filled columns < <("$bench" while-playing "$media/10min.mp3" $max_seconds 2>/dev/null)
report "gauge filled, no load (s)" "$filled" "$max_seconds" "$(echo "$columns / 394" | bc -l)" \
    "report only (ratio: share of columns)"

read -r median p99 < <("$bench" draw "$media/20s.mp3" 400 2>/dev/null)
report "tick's gauge work (ms, median)" "$median" 1 "$(echo "$median / 1" | bc -l)" "under 1 ms: ratio < 1"
report "tick's gauge work (ms, p99)" "$p99" 1 "$(echo "$p99 / 1" | bc -l)" "report only"
