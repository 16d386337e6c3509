#!/usr/bin/env bash
# The video window: the CPU of 60 s of a 720p30 H.264/AAC file in the docked
# picture (560x315) and full screen (1920x1080) against mpv playing the same
# file as long in a window of the same size, and against a bare playbin whose
# appsink only maps and drops the frames; the time from the start of a file
# to its first frame painted (a local file and the same over loopback HTTP)
# and from a seek to the first frame of the new place painted, medians,
# against the bare playbin's time to the frame mapped; the RSS while a 1080p
# file plays against the idle graph, and after 20 open/close cycles against
# after the second. Everything shows on a private 1920x1080 Xvfb screen and
# sounds on a private sound server's null sink.
#
#   bench/video.sh [BUILD_DIR]
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh time mpv
bench=$build/program/tonewell-video-bench
if [[ ! -x $bench ]]; then
    cmake -S . -B "$build" -G Ninja -DTONEWELL_BENCH=ON >/dev/null
    cmake --build "$build" --target tonewell-video-bench
fi

# A moving pattern with a 440 Hz tone, key frames every 2 s as streaming encoders make them, the index in
# front so that a server without ranges serves it. The 720p file carries the time of each frame as a grey
# square in its top-left corner (luma 16 + 2.2 x seconds), by which the seek figure knows the new place.
media=$build/bench-media
mkdir -p "$media"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
encode=(-c:v libx264 -preset veryfast -crf 23 -g 60 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -movflags +faststart)
if [[ ! -f $media/video-720p30.mp4 ]]; then
    ff -f lavfi -i "testsrc2=s=1280x720:r=30:d=90" \
        -f lavfi -i "color=c=black:s=64x64:r=30:d=90,geq=lum='16+2.2*T':cb=128:cr=128" \
        -f lavfi -i "sine=f=440:d=90:sample_rate=48000" \
        -filter_complex "[0][1]overlay=0:0[v]" -map "[v]" -map 2 "${encode[@]}" "$media/video-making.mp4"
    mv "$media/video-making.mp4" "$media/video-720p30.mp4"
fi
if [[ ! -f $media/video-1080p30.mp4 ]]; then
    ff -f lavfi -i "testsrc2=s=1920x1080:r=30:d=20" -f lavfi -i "sine=f=440:d=20:sample_rate=48000" \
        "${encode[@]}" "$media/video-making.mp4"
    mv "$media/video-making.mp4" "$media/video-1080p30.mp4"
fi
video=$media/video-720p30.mp4

# The screen, the sound server and the web server of this run, stopped by their PIDs on exit.
work=$(mktemp -d)
pulse_dir=$build/bench-video-pulse
log=$build/bench-video.log
: >"$log"
xvfb='' web=''
finish() {
    local status=$?
    [[ -z $web ]] || { kill "$web" 2>/dev/null; wait "$web" 2>/dev/null; } || true
    [[ -z $xvfb ]] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; } || true
    tests/tools/pulse-server.sh stop "$pulse_dir"
    rm -rf "$work"
    [[ $status -eq 0 ]] || { echo "bench/video.sh failed; the end of $log:" >&2; tail -20 "$log" >&2; }
}
trap finish EXIT
PULSE_SERVER=$(tests/tools/pulse-server.sh start "$pulse_dir")
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>>"$log" &
xvfb=$!
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$media" >"$work/http.log" 2>&1 &
web=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && grep -q "port" "$work/http.log" && break
    sleep 0.1
done
display=$(cat "$work/display")
port=$(grep -o 'port [0-9]*' "$work/http.log" | head -1 | cut -d' ' -f2)
[[ -n $display && -n $port ]] || { echo "Xvfb or the web server did not start" >&2; exit 1; }
mkdir -m 700 "$work/runtime"
export PULSE_SERVER DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/runtime

report() {  # name, figure, reference figure, goal
    printf '%-54s video %9.2f   reference %9.2f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" \
        "$(awk -v a="$2" -v b="$3" 'BEGIN { print b == 0 ? 0 : a / b }')" "$4"
}
mb() { awk -v kb="$1" 'BEGIN { print kb / 1024 }'; }
run() { "$bench" "$@" 2>>"$log"; }

runs=7
figures=$(run start "$video" $runs)
read -r local_start local_first <<<"$figures"
figures=$(run bare-start "$video" $runs)
read -r bare_local_start bare_local_first <<<"$figures"
report "start to first frame painted, file (ms, median)" "$local_start" "$bare_local_start" "under 300 ms"
report "start to first frame painted, first in process (ms)" "$local_first" "$bare_local_first" "report only"
address=http://127.0.0.1:$port/$(basename "$video")
figures=$(run start "$address" $runs)
read -r http_start _ <<<"$figures"
figures=$(run bare-start "$address" $runs)
read -r bare_http_start _ <<<"$figures"
report "start to first frame painted, HTTP (ms, median)" "$http_start" "$bare_http_start" "under 500 ms"
seek=$(run seek "$video" $runs)
bare_seek=$(run bare-seek "$video" $runs)
report "seek to first frame of the new place (ms, median)" "$seek" "$bare_seek" "under 200 ms"

cycles=20
figures=$(run memory "$media/video-1080p30.mp4" $cycles)
read -r idle playing second last <<<"$figures"
figures=$(run bare-memory "$media/video-1080p30.mp4" $cycles)
read -r bare_idle bare_playing bare_second bare_last <<<"$figures"
report "RSS playing 1080p vs idle graph (MB)" "$(mb "$playing")" "$(mb "$idle")" "report only"
report "RSS added by playing 1080p vs by bare playbin (MB)" "$(mb $((playing - idle)))" \
    "$(mb $((bare_playing - bare_idle)))" "report only"
report "RSS after $cycles open/close cycles vs after 2 (MB)" "$(mb "$last")" "$(mb "$second")" "ratio <= 1.05"
report "bare playbin: RSS after $cycles cycles vs after 2 (MB)" "$(mb "$bare_last")" "$(mb "$bare_second")" \
    "report only"

# User and system seconds of a whole process; what it printed is left in $work/out.
cpu() {
    /usr/bin/time -f '%U %S' -o "$work/time" "$@" >"$work/out" 2>>"$log"
    awk '{ print $1 + $2 }' "$work/time"
}
seconds=60
mpv=(mpv --no-config --no-terminal --hwdec=no --vo=x11 --ao=pulse --end=$seconds)
bare=$(cpu "$bench" bare-play "$video" $seconds)
read -r bare_frames <"$work/out"
for place in docked full; do
    ours=$(cpu "$bench" play "$video" $seconds $place)
    read -r painted width height <"$work/out"
    if [[ $place == docked ]]; then
        theirs=$(cpu "${mpv[@]}" --geometry=560x315 "$video")
    else
        theirs=$(cpu "${mpv[@]}" --fs "$video")
    fi
    report "CPU ${seconds} s 720p30, ${width}x${height} vs mpv (s)" "$ours" "$theirs" "ratio <= 1.2"
    report "CPU ${seconds} s 720p30, ${width}x${height} vs bare playbin (s)" "$ours" "$bare" "report only"
    report "frames painted in ${seconds} s, ${width}x${height} vs playbin's" "$painted" "$bare_frames" "report only"
done
