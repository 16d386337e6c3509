#!/usr/bin/env bash
# The player under a Wayland compositor (weston, headless): started with a
# file, its main window appears (a toplevel titled "Quillmere Tonewell" is
# committed, as the client's protocol log shows) and the file is heard on the
# test sound server's null sink. Needs PULSE_SERVER (scripts/test.sh starts
# one) and the generated fixtures.
#
#   tests/wayland/test-wayland.sh PROGRAM FIXTURE_DIR
set -euo pipefail
program=$1
fixtures=$2
[[ -n ${PULSE_SERVER:-} ]] || { echo "PULSE_SERVER is not set" >&2; exit 1; }
[[ -s $fixtures/tone_s16.wav ]] || { echo "missing fixture $fixtures/tone_s16.wav" >&2; exit 1; }

work=$(mktemp -d)
weston='' player=''
finish() {
    [[ -z $player ]] || kill "$player" 2>/dev/null || true
    [[ -z $weston ]] || kill "$weston" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
weston --backend=headless-backend.so --socket=tonewell-test --idle-time=0 >"$work/weston.log" 2>&1 &
weston=$!
for _ in $(seq 50); do [[ -S $XDG_RUNTIME_DIR/tonewell-test ]] && break; sleep 0.1; done
[[ -S $XDG_RUNTIME_DIR/tonewell-test ]] || { cat "$work/weston.log" >&2; echo "weston did not start" >&2; exit 1; }

WAYLAND_DISPLAY=tonewell-test QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
    "$program" "$fixtures/tone_s16.wav" >"$work/player.log" 2>&1 &
player=$!
# The window first (the 3-second file starts playing as the window shows), then 1.5 s of what the sink plays.
shown() {
    grep -q 'xdg_toplevel@[0-9]*\.set_title("Quillmere Tonewell")' "$work/player.log" &&
        grep -q 'wl_surface@[0-9]*\.commit()' "$work/player.log"
}
for _ in $(seq 200); do shown && break; sleep 0.05; done
timeout 1.5 parec -d tonewell_null.monitor --format=s16le --rate=44100 --channels=2 >"$work/heard.raw" 2>/dev/null ||
    true
kill -0 "$player" 2>/dev/null || { tail -20 "$work/player.log" >&2; echo "the player ended" >&2; exit 1; }

status=0
shown || { echo "no toplevel window titled Quillmere Tonewell was committed" >&2; status=1; }
peak=$(od -An -v -td2 -w2 "$work/heard.raw" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
[[ $peak -gt 3000 ]] || { echo "nothing heard (peak $peak)" >&2; status=1; }
exit $status
