#!/usr/bin/env bash
# The built-in visualizers: one render tick (the scopes, and the spectrum or
# the oscilloscope, with their data requests) against the 1 ms goal, its
# heap allocations, and the CPU of the player playing 30 s with the
# visualizers drawing (the display showing the spectrum) against with their
# timer stopped.
#
#   bench/vis.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh time bc
[[ -x $build/program/tonewell-vis-bench && -x $build/program/tonewell-player-bench ]] ||
    scripts/build.sh "$build" -DTONEWELL_BENCH=ON
media=$build/bench-media
source bench/media.sh

source bench/program_session.sh

report() {  # name, figure, reference figure, ratio, goal
    printf '%-44s vis %8.3f   reference %8.3f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}

read -r spectrum spectrum99 oscillo oscillo99 allocations drawing_allocations < <(
    "$build/program/tonewell-vis-bench" tick "$media/5min.mp3" 1000 2>/dev/null)
report "tick with the spectrum (ms, median)" "$spectrum" 1 "$spectrum" "under 1 ms: ratio < 1"
report "tick with the spectrum (ms, p99)" "$spectrum99" 3 "$(echo "$spectrum99 / 3" | bc -l)" "under 3 ms: ratio < 1"
report "tick with the oscilloscope (ms, median)" "$oscillo" 1 "$oscillo" "under 1 ms: ratio < 1"
report "tick with the oscilloscope (ms, p99)" "$oscillo99" 3 "$(echo "$oscillo99 / 3" | bc -l)" "under 3 ms: ratio < 1"
report "allocations a tick: drawing and data" "$drawing_allocations" 0 "$drawing_allocations" "0"
report "allocations a tick: Qt's repaint requests too" "$allocations" 0 "$allocations" "report only"

seconds=30
drawing=$("$build/program/tonewell-player-bench" play "$media/5min.mp3" $seconds frame 2>/dev/null)
stopped=$("$build/program/tonewell-player-bench" play "$media/5min.mp3" $seconds novis 2>/dev/null)
share=$(echo "($drawing - $stopped) * 100 / $seconds" | bc -l)
report "CPU playing ${seconds} s, drawing vs stopped (s)" "$drawing" "$stopped" "$(echo "$drawing / $stopped" | bc -l)" \
    "report only"
report "visualizers' CPU (% of one core)" "$share" 2 "$(echo "$share / 2" | bc -l)" "under 2 %: ratio < 1"
