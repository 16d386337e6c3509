#!/usr/bin/env bash
# Internet radio from the loopback Icecast server (MP3, 128 kbit/s): the
# tuner's Play to the first sound at the sink, and the CPU of 30 s of the
# station, each against mpv on the same address in the same run.
#
#   bench/radio.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh mpv time bc
[[ -x $build/program/tonewell-player-bench ]] || scripts/build.sh "$build" -DTONEWELL_BENCH=ON
bench=$build/program/tonewell-player-bench

source bench/program_session.sh
radio_dir=$build/bench-radio
trap 'tests/tools/radio-servers.sh stop "$radio_dir"; tests/tools/pulse-server.sh stop "$pulse_dir"; rm -rf "$runtime"' EXIT
eval "$(tests/tools/radio-servers.sh start "$radio_dir")"
url=http://127.0.0.1:$ICECAST_PORT/radio.mp3
sleep 5  # a station on the air for a while: the server has its burst for new listeners

report() {  # name, ours, reference, ratio, goal
    printf '%-36s tuner %8.3f   mpv %8.3f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}

ours=$("$bench" radio-to-sound "$url" 2>/dev/null)
theirs=$("$bench" command-to-sound "$(command -v mpv)" --no-video --ao=pulse --no-config --really-quiet "$url" 2>/dev/null)
report "Play to first sound (ms)" "$ours" "$theirs" "$(echo "$ours / 500" | bc -l)" "under 500 ms: ratio (to 500) < 1"

seconds=30
ours=$("$bench" radio-play "$url" $seconds 2>/dev/null)
theirs=$( { /usr/bin/time -f '%U %S' mpv --no-video --ao=pulse --no-config --really-quiet --length=$seconds "$url" \
    2>&1 >/dev/null; } | tail -1 | awk '{print $1 + $2}')
report "CPU playing the radio ${seconds} s (s)" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "at most 1.0x mpv"
