#!/usr/bin/env bash
# The private sound server that tests play to: PulseAudio with a null sink
# "tonewell_null" as the default sink, and a silent keep-alive stream so new
# streams start at once. Runs as the calling user (root included), without
# system mode or D-Bus, with everything under DIR.
#
#   pulse-server.sh start DIR   prints the PULSE_SERVER value to export
#   pulse-server.sh stop DIR
#   pulse-server.sh kill DIR    ends it at once, as a crash would (start
#                               brings it back on the same socket)
set -euo pipefail

command=${1:?start or stop}
dir=$(realpath -m "${2:?state directory}")
export XDG_RUNTIME_DIR=$dir/runtime HOME=$dir/home PULSE_RUNTIME_PATH=$dir/runtime PULSE_STATE_PATH=$dir/state
socket=$dir/runtime/native
export PULSE_SERVER=unix:$socket

# A process that ended is gone, even before whoever adopted it reaps it.
gone() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
    [[ -z $state || $state == Z* ]]
}

# stop [SIGNAL]: the keep-alive stream and the server, by their PID files.
stop() {
    local signal=${1:-TERM} names=(keepalive pulse)
    [[ $signal == KILL ]] && names=(pulse keepalive)
    for name in "${names[@]}"; do
        if [[ -f $dir/$name.pid ]]; then
            pid=$(cat "$dir/$name.pid")
            kill -s "$signal" "$pid" 2>/dev/null || true
            for _ in $(seq 500); do gone "$pid" && break; sleep 0.01; done
            kill -9 "$pid" 2>/dev/null || true
            rm -f "$dir/$name.pid"
        fi
    done
}

case $command in
start)
    stop
    mkdir -p "$dir/runtime" "$dir/home" "$dir/state"
    chmod 700 "$dir/runtime"
    rm -f "$socket"
    pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit \
        --log-target=file:"$dir/pulse.log" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" \
        --load="module-null-sink sink_name=tonewell_null rate=44100 channels=2" \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/pulse.pid"
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! pactl info >/dev/null 2>&1; then
        echo "the test sound server did not start; its log:" >&2
        cat "$dir/pulse.log" >&2 || true
        stop
        exit 1
    fi
    pactl set-default-sink tonewell_null
    pacat --playback --raw --format=s16le --channels=2 --rate=44100 --latency-msec=20 \
        --stream-name=keep-alive </dev/zero >/dev/null 2>&1 &
    echo $! >"$dir/keepalive.pid"
    echo "$PULSE_SERVER"
    ;;
stop)
    stop
    ;;
kill)
    stop KILL
    ;;
*)
    echo "usage: $0 start|stop|kill DIR" >&2
    exit 2
    ;;
esac
