#!/usr/bin/env bash
# The window-message layer and its bridge: a post answered by a post, and a
# send, between two threads, against the same round trip over a bare mutex
# and condition variable; and the GUI thread's time from a plug-in's
# present to the painted widget, against painting a QImage of the same size.
#
#   bench/twwin.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh bc
if [[ -f $build/build.ninja ]]; then
    cmake --build "$build" --target twwin_bench window_bridge_bench >/dev/null
else
    scripts/build.sh "$build" -DTONEWELL_BENCH=ON
fi

report() {  # name, figure, reference figure, ratio, goal
    printf '%-44s layer %9.4f   reference %9.4f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}
ratio() { echo "$1 / $2" | bc -l; }

read -r cv cv99 post post99 send send99 < <("$build/bench/twwin_bench")
report "post and answer across threads (us, median)" "$post" "$cv" "$(ratio "$post" "$cv")" "at most 2x"
report "post and answer across threads (us, p99)" "$post99" "$cv99" "$(ratio "$post99" "$cv99")" "at most 2x"
report "send across threads (us, median)" "$send" "$cv" "$(ratio "$send" "$cv")" "at most 2x"
report "send across threads (us, p99)" "$send99" "$cv99" "$(ratio "$send99" "$cv99")" "at most 2x"

read -r bridge bridge99 painted painted99 < <("$build/bench/window_bridge_bench" 2>/dev/null)
report "present to painted widget, GUI (ms, median)" "$bridge" "$painted" "$(ratio "$bridge" "$painted")" \
    "report only"
report "present to painted widget vs 0.3 ms (median)" "$bridge" 0.3 "$(ratio "$bridge" 0.3)" "ratio < 1"
report "present to painted widget vs 0.3 ms (p99)" "$bridge99" 0.3 "$(ratio "$bridge99" 0.3)" "ratio < 1"
