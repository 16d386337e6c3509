#!/usr/bin/env bash
# The plug-in host end to end on a playing MP3: the pace of Render at
# delayMs 25 (stamped in the fixture plug-in) for SECONDS beside
# stress-ng --cpu 2, against a 35 ms timer kept the way the built-in
# visualizers' GUI timer is, in the same run, against the 5 ms goal; then
# vis_Quillmere's RunPlugin to its first Render (350 ms goal, 250 of them
# the first expiry) and StopPlugin (100 ms goal), medians of RUNS.
#
#   bench/vis_feed.sh [BUILD_DIR] [SECONDS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seconds=${2:-60}
runs=${3:-10}
scripts/install-deps.sh bc stress-ng
if [[ -f $build/build.ninja ]]; then
    cmake --build "$build" --target vis_feed_bench >/dev/null
else
    scripts/build.sh "$build" -DTONEWELL_BENCH=ON
fi
media=$build/bench-media
source bench/media.sh
bench=$build/bench/vis_feed_bench
engine=$build/program/libbass.so

report() {  # name, figure, reference figure, ratio, goal
    printf '%-50s host %8.2f   reference %8.2f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == 0 ? 0 : a / b) }'; }

stress-ng --cpu 2 --timeout $((seconds + 15)) >/dev/null 2>&1 &
stress=$!
trap 'kill $stress 2>/dev/null || true' EXIT
sleep 1
read -r median p99 worst timer_median timer_p99 timer_worst renders late < <(
    "$bench" cadence "$engine" "$media/5min.mp3" "$build/tests/vis-fixtures/vis_fixture_plugin.so" "$seconds")
kill $stress && wait $stress 2>/dev/null || true
trap - EXIT
report "Render at 25 ms vs 35 ms timer, load (|dev| ms, p99)" "$p99" "$timer_p99" "$(ratio "$p99" "$timer_p99")" \
    "report only"
report "Render at 25 ms vs 35 ms timer, load (|dev| ms, med)" "$median" "$timer_median" \
    "$(ratio "$median" "$timer_median")" "report only"
report "Render at 25 ms vs 35 ms timer, load (|dev| ms, max)" "$worst" "$timer_worst" \
    "$(ratio "$worst" "$timer_worst")" "report only"
report "Render at 25 ms, load vs 5 ms (|dev| ms, p99)" "$p99" 5 "$(ratio "$p99" 5)" "under 5 ms: ratio < 1"
report "Renders over 1.5 periods apart, of all" "$late" "$renders" "$(ratio "$late" "$renders")" "report only"

read -r first first_worst again again_worst stop stop_worst < <(
    "$bench" start "$engine" "$media/5min.mp3" "$build/program/Plugins/vis_Quillmere.so" "$runs")
report "RunPlugin to first Render vs 350 ms (ms, median)" "$first" 350 "$(ratio "$first" 350)" \
    "under 350 ms: ratio < 1"
beyond=$(echo "$first - 250" | bc -l)
report "... beyond the 250 ms first expiry (ms, median)" "$beyond" 100 "$(ratio "$beyond" 100)" \
    "under 100 ms: ratio < 1"
report "RunPlugin to first Render vs 350 ms (ms, max)" "$first_worst" 350 "$(ratio "$first_worst" 350)" "report only"
report "RunPlugin again, same player (ms, median)" "$again" 350 "$(ratio "$again" 350)" "report only"
report "StopPlugin vs 100 ms (ms, median)" "$stop" 100 "$(ratio "$stop" 100)" "under 100 ms: ratio < 1"
report "StopPlugin vs 100 ms (ms, max)" "$stop_worst" 100 "$(ratio "$stop_worst" 100)" "report only"
