#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tonewell and starts it.
#
#   scripts/run.sh          the player window
#   scripts/run.sh FILE     plays FILE with the engine's small command-line
#                           player (until the window opens files itself)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DTONEWELL_TESTS=OFF -DTONEWELL_BENCH=OFF
if [[ $# -gt 0 ]]; then
    exec build/program/tonewell-play "$@"
fi
exec build/program/tonewell
