#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tonewell and starts it.
# Until the main window lands this runs the engine's small player on FILE.
#
#   scripts/run.sh FILE
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DTONEWELL_TESTS=OFF -DTONEWELL_BENCH=OFF
if [[ $# -eq 0 ]]; then
    echo "usage: scripts/run.sh FILE   (an audio file or tracker module)" >&2
    exit 2
fi
exec build/program/tonewell-play "$@"
