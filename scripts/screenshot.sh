#!/usr/bin/env bash
# Makes docs/screenshot.png: the main window as it starts, rendered off
# screen (with a private sound server for the engine to open).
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
QT_QPA_PLATFORM=offscreen "$build/program/tonewell-screenshot" docs/screenshot.png
echo "docs/screenshot.png"
