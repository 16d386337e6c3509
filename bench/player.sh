#!/usr/bin/env bash
# The player: from a double click on a 10-minute MP3 to its first sound at
# the sink; the CPU of playing an MP3 for 30 s against mpv playing the same
# file to the same (private) PulseAudio sink, and with every effect on; and
# how soon an effect's slider is heard.
#
#   bench/player.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh mpv time bc
[[ -x $build/program/tonewell-player-bench ]] || scripts/build.sh "$build" -DTONEWELL_BENCH=ON
bench=$build/program/tonewell-player-bench
media=$build/bench-media
source bench/media.sh

source bench/program_session.sh

report() {  # name, program figure, reference figure, ratio, goal
    printf '%-38s program %8.3f   reference %8.3f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}

ms=$("$bench" open-to-sound "$media/10min_vbr.mp3" 2>/dev/null)
report "open to sound, 10-min MP3 (ms)" "$ms" 150 "$(echo "$ms / 150" | bc -l)" "under 150 ms: ratio <= 1"

seconds=30
ours=$("$bench" play "$media/5min.mp3" $seconds 2>/dev/null)
theirs=$( { /usr/bin/time -f '%U %S' mpv --no-video --ao=pulse --really-quiet --no-config --end=$seconds \
    "$media/5min.mp3" 2>&1 >/dev/null; } | tail -1 | awk '{print $1 + $2}')
report "CPU playing MP3 ${seconds} s vs mpv (s)" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "at most 1.0x mpv"

# Everything on: the equalizer, all ten effect DSPs, rotate and tempo +20 %.
all_on=$("$bench" play "$media/5min.mp3" $seconds all 2>/dev/null)
report "CPU, everything on vs none (s)" "$all_on" "$ours" "$(echo "$all_on / $ours" | bc -l)" "report only"
report "CPU, everything on (% of one core)" "$(echo "$all_on * 100 / $seconds" | bc -l)" 5 \
    "$(echo "$all_on * 100 / $seconds / 5" | bc -l)" "under 5 %: ratio < 1"
ms=$("$bench" slider-to-heard "$media/5min.mp3" 2>/dev/null)
report "slider change to heard (ms)" "$ms" 150 "$(echo "$ms / 150" | bc -l)" "under 150 ms: ratio < 1"
