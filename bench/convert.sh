#!/usr/bin/env bash
# "Convert": a 5-minute MP3 to FLAC (and to WAV) against ffmpeg doing the
# same on one thread, wall-clock and CPU time.
#
#   bench/convert.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh time bc
[[ -x $build/program/tonewell-convert-bench ]] || scripts/build.sh "$build" -DTONEWELL_BENCH=ON
media=$build/bench-media
source bench/media.sh
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

report() {  # name, ours, theirs, goal
    printf '%-36s convert %7.3f   ffmpeg %7.3f   ratio %5.2f   (goal %s)\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)" "$4"
}
ffmpeg_times() {  # wall and CPU seconds of ffmpeg converting $1 to $2
    { /usr/bin/time -f '%e %U %S' ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i "$1" "$2" 2>&1 >/dev/null; } |
        tail -1 | awk '{print $1, $2 + $3}'
}

for kind in flac wav; do
    read -r wall cpu < <("$build/program/tonewell-convert-bench" "$media/5min.mp3" "$out/ours.$kind")
    read -r their_wall their_cpu < <(ffmpeg_times "$media/5min.mp3" "$out/theirs.$kind")
    report "5-min MP3 to ${kind^^}, wall (s)" "$wall" "$their_wall" "at most 1.2x ffmpeg"
    report "5-min MP3 to ${kind^^}, CPU (s)" "$cpu" "$their_cpu" "report only"
done
