#!/usr/bin/env bash
# Start-up of the program: from the start of the process to its main window
# being mapped on a (virtual) X screen, median of several runs, and its
# resident memory once idle. Runs under its own Xvfb and PulseAudio.
#
#   bench/startup.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh x11-utils bc
[[ -x $build/program/tonewell ]] || scripts/build.sh "$build"

work=$(mktemp -d)
pulse_dir=$build/bench-pulse
cleanup() {
    if [[ -n ${xvfb:-} ]]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
    tests/tools/pulse-server.sh stop "$pulse_dir"
    rm -rf "$work"
}
trap cleanup EXIT
PULSE_SERVER=$(tests/tools/pulse-server.sh start "$pulse_dir")
export PULSE_SERVER
# A display of our own, and wait until it answers.
display=97
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
# -noreset: the server would otherwise reset when the probe below disconnects,
# refusing the program that connects at that moment.
Xvfb ":$display" -screen 0 1600x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
xwininfo -root >/dev/null 2>&1 || { echo "Xvfb did not start on :$display" >&2; exit 1; }

times=()
rss_kb=0
for run in 1 2 3 4 5 6 7; do
    start=$(date +%s.%N)
    "$build/program/tonewell" >"$work/log" 2>&1 &
    pid=$!
    until xwininfo -name "Quillmere Tonewell" 2>/dev/null | grep -q "Map State: IsViewable"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended before its window showed:" >&2
            cat "$work/log" >&2
            exit 1
        fi
        sleep 0.005
    done
    shown=$(date +%s.%N)
    times+=("$(echo "($shown - $start) * 1000" | bc -l)")
    if [[ $run -eq 1 ]]; then
        sleep 2  # idle
        rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    fi
    kill -9 "$pid"
    wait "$pid" 2>/dev/null || true
    rm -f "$work"/QTonewell*
done
median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 4p)
rss_mb=$(echo "$rss_kb / 1024" | bc -l)
printf '%-34s program %8.1f   goal %8.1f   ratio %6.2f   (goal under 300 ms: ratio >= 1)\n' \
    "start to window shown (ms)" "$median" 300 "$(echo "300 / $median" | bc -l)"
printf '%-34s program %8.1f   goal %8.1f   ratio %6.2f   (goal under 80 MB: ratio >= 1)\n' \
    "resident memory idle (MB)" "$rss_mb" 80 "$(echo "80 / $rss_mb" | bc -l)"
