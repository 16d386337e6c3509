#!/usr/bin/env bash
# The plug-in host's Tick (two spectrum and two waveform rows of a playing
# MP3, written into the shared record and announced) against the data
# requests of one built-in visualizer tick on the same stream, measured in
# the same run, against the 150 us goal, and the heap allocations a Tick
# makes.
#
#   bench/vis_host.sh [BUILD_DIR] [TICKS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
ticks=${2:-2000}
scripts/install-deps.sh bc
if [[ -f $build/build.ninja ]]; then
    cmake --build "$build" --target vis_host_bench bass >/dev/null
else
    scripts/build.sh "$build" -DTONEWELL_BENCH=ON
fi
media=$build/bench-media
source bench/media.sh

report() {  # name, figure, reference figure, ratio, goal
    printf '%-44s host %8.2f   reference %8.2f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}

read -r median p99 builtin_median builtin_p99 allocations < <(
    "$build/bench/vis_host_bench" "$build/program/libbass.so" "$media/5min.mp3" "$ticks")
report "Tick vs built-in data requests (us, median)" "$median" "$builtin_median" \
    "$(echo "$median / $builtin_median" | bc -l)" "report only"
report "Tick vs built-in data requests (us, p99)" "$p99" "$builtin_p99" "$(echo "$p99 / $builtin_p99" | bc -l)" \
    "report only"
report "Tick vs 150 us (us, median)" "$median" 150 "$(echo "$median / 150" | bc -l)" "under 150 us: ratio < 1"
report "allocations a Tick" "$allocations" 0 "$allocations" "0"
