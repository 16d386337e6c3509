#!/usr/bin/env bash
# Benchmarks of the audio engine, each against a reference measured in the
# same run on the same file. Prints one line per benchmark with both
# figures and their ratio.
#
#   bench/run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build}")
scripts/install-deps.sh openmpt123 time bc stress-ng
[[ -x $build/bench/engine_bench ]] || scripts/build.sh "$build" -DTONEWELL_BENCH=ON
bench=$build/bench/engine_bench
media=$build/bench-media
source bench/media.sh

best() {  # the fastest of three runs of a command that prints seconds
    for _ in 1 2 3; do "$@"; done | sort -g | head -1
}
seconds() {  # wall seconds of a command
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
report() {  # name, engine figure, reference figure, ratio, goal
    printf '%-34s engine %8.3f   reference %8.3f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}

for f in 5min.mp3 5min.ogg; do
    ours=$(best "$bench" decode "$media/$f")
    theirs=$(best seconds ffmpeg -nostdin -threads 1 -i "$media/$f" -f f32le -y /dev/null)
    report "decode $f (s)" "$ours" "$theirs" "$(echo "$theirs / $ours" | bc -l)" ">= 1.2x ffmpeg speed"
done

# Module rendering speed in seconds of audio per second, both at 44.1 kHz float.
cp -f "$root/tests/fixtures/media/gen.it" "$media/song.it"
render_seconds=120
ours=$(best "$bench" module "$media/song.it" $render_seconds)
theirs=$(best seconds openmpt123 --render --quiet --force --float --samplerate 44100 --output-type raw \
    --repeat $(( render_seconds * 100 / 192 )) "$media/song.it")
their_audio=$(echo "$(stat -c %s "$media/song.it.raw") / 8 / 44100" | bc -l)
rm -f "$media/song.it.raw"
report "module render (audio s per s)" "$(echo "$render_seconds / $ours" | bc -l)" "$(echo "$their_audio / $theirs" | bc -l)" \
    "$(echo "($render_seconds / $ours) / ($their_audio / $theirs)" | bc -l)" ">= 0.95x openmpt123 speed"

ours=$(best "$bench" open "$media/10min_vbr.mp3")
report "open 10-min VBR MP3, prescan (s)" "$ours" 0.25 "$(echo "0.25 / $ours" | bc -l)" "under 0.25 s: ratio >= 1"

pulse_dir=$build/bench-pulse
trap 'tests/tools/pulse-server.sh stop "$pulse_dir"' EXIT
PULSE_SERVER=$(tests/tools/pulse-server.sh start "$pulse_dir")
export PULSE_SERVER
ours=$("$bench" play "$media/20s.mp3" 20)
theirs=$( { /usr/bin/time -f '%U %S' paplay "$media/20s.wav" 2>&1 >/dev/null; } | awk '{print $1 + $2}')
report "CPU playing 20 s MP3 vs paplay WAV (s)" "$ours" "$theirs" "$(echo "$ours / ($theirs + 0.0001)" | bc -l)" "report only (engine/paplay)"

# Tempo streams: speed of the stretcher on a 5-minute stereo float stream,
# and the CPU of playing through it at +20 % against playing at 0 %.
for percent in 20 -30; do
    ours=$(best "$bench" tempo "$media/5min_float.wav" $percent)
    report "tempo $percent % (x real time)" "$ours" 1 "$ours" "report only (output s per s)"
done
at_zero=$("$bench" play "$media/20s.mp3" 20 0)
at_plus=$("$bench" play "$media/20s.mp3" 20 20)
report "CPU playing at +20 % vs at 0 % (s)" "$at_plus" "$at_zero" "$(echo "$at_plus / $at_zero" | bc -l)" "report only"

# All ten effect DSPs at once: share of one core at 44.1 kHz stereo, and
# the CPU of playing with them against without.
share=$(best "$bench" dsps "$media/5min_float.wav" 300)
report "all ten DSPs (% of one core)" "$(echo "$share * 100" | bc -l)" 3 "$(echo "3 / ($share * 100)" | bc -l)" "under 3 %: ratio >= 1"
with_dsps=$("$bench" play "$media/20s.mp3" 20 0 1)
report "CPU playing with ten DSPs vs none (s)" "$with_dsps" "$at_zero" "$(echo "$with_dsps / $at_zero" | bc -l)" "report only"

# The mixer's own cost: time to mix one 10 ms block with four MP3 channels
# playing (median and 99th percentile of the last 1024 blocks).
read -r median p99 < <("$bench" blocks "$media/20s.mp3" 4 12)
report "mix a block, 4 channels (ms, median)" "$median" 0.5 "$(echo "0.5 / $median" | bc -l)" "under 0.5 ms: ratio >= 1"
report "mix a block, 4 channels (ms, p99)" "$p99" 0.5 "$(echo "0.5 / $p99" | bc -l)" "report only"

# Under load: a 5-minute MP3 through the tempo stream at +20 % and all ten
# DSPs for 60 s while stress-ng keeps both cores busy. What the sound server
# played is captured and its silent 5 ms windows inside the music counted,
# with the engine's own underrun count; the same run without load is the
# reference. Ratios are (load + 1) / (reference + 1).
load_seconds=60
heard_while() {  # load|idle; prints "silent-windows underruns"
    local capture=$build/bench-capture.raw stress=
    if [[ $1 == load ]]; then
        stress-ng --cpu 2 --timeout $((load_seconds + 15)) >/dev/null 2>&1 &
        stress=$!
    fi
    parec -d tonewell_null.monitor --raw --format=float32le --rate=44100 --channels=2 >"$capture" &
    local recorder=$! underruns
    sleep 0.5
    underruns=$("$bench" underruns "$media/5min.mp3" $load_seconds)
    sleep 0.3
    kill $recorder && wait $recorder 2>/dev/null || true
    [[ -z $stress ]] || { kill $stress && wait $stress 2>/dev/null || true; }
    echo "$("$bench" silences "$capture") $underruns"
    rm -f "$capture"
}
read -r idle_silent idle_underruns < <(heard_while idle)
read -r load_silent load_underruns < <(heard_while load)
report "silent 5 ms windows, 60 s under load" "$load_silent" "$idle_silent" \
    "$(echo "($load_silent + 1) / ($idle_silent + 1)" | bc -l)" "0 windows"
report "engine underruns, 60 s under load" "$load_underruns" "$idle_underruns" \
    "$(echo "($load_underruns + 1) / ($idle_underruns + 1)" | bc -l)" "0 underruns"
