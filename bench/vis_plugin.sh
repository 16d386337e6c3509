#!/usr/bin/env bash
# vis_Quillmere: one Render of module 0 (spectrum and scope) at the built-in
# display's 222 x 258 and at 640 x 480, over 2000 varying synthetic frames,
# against a plain fill and present of the same window's surface measured in
# the same run, and the heap allocations a Render makes beyond the fill's.
#
#   bench/vis_plugin.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
frames=${2:-2000}
scripts/install-deps.sh bc
if [[ -f $build/build.ninja ]]; then
    cmake --build "$build" --target vis_plugin_bench vis_Quillmere >/dev/null
else
    scripts/build.sh "$build" -DTONEWELL_BENCH=ON
fi

report() {  # name, figure, reference figure, ratio, goal
    printf '%-40s plug-in %8.4f   reference %8.4f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}

"$build/bench/vis_plugin_bench" "$build/program/Plugins/vis_Quillmere.so" "$frames" 222x258 640x480 |
    while read -r width height median p99 fill_median fill_p99 allocations fill_allocations; do
        size="${width}x${height}"
        report "Render $size vs fill (ms, median)" "$median" "$fill_median" "$(echo "$median / $fill_median" | bc -l)" \
            "report only"
        report "Render $size vs fill (ms, p99)" "$p99" "$fill_p99" "$(echo "$p99 / $fill_p99" | bc -l)" "report only"
        if [[ $size == 222x258 ]]; then
            report "Render $size vs 1 ms (ms, median)" "$median" 1 "$median" "under 1 ms: ratio < 1"
            report "Render $size vs 1 ms (ms, p99)" "$p99" 1 "$p99" "under 1 ms: ratio < 1"
        fi
        report "allocations a Render $size vs fill" "$allocations" "$fill_allocations" \
            "$(echo "$allocations - $fill_allocations" | bc -l)" "0 more than the fill: difference 0"
    done
