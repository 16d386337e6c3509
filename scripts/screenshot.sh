#!/usr/bin/env bash
# Makes docs/screenshot.png: the main window a few seconds into playing a
# generated piece (pink noise swelling and fading), rendered off screen with
# a private sound server for the engine to play to.
#
#   scripts/screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
[[ -x $build/program/tonewell-screenshot ]] || scripts/build.sh "$build"
pulse_dir=$build/screenshot-pulse
trap 'tests/tools/pulse-server.sh stop "$pulse_dir"' EXIT
PULSE_SERVER=$(tests/tools/pulse-server.sh start "$pulse_dir")
export PULSE_SERVER
piece=$build/screenshot-piece.wav
sox -n -r 44100 -b 16 -c 2 "$piece" synth 12 pinknoise pinknoise tremolo 0.7 90 vol 0.8
QT_QPA_PLATFORM=offscreen "$build/program/tonewell-screenshot" docs/screenshot.png "$piece"
echo "docs/screenshot.png"
