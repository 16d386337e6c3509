#!/usr/bin/env bash
# Renders the PNG icons beside the scalable one after a change to
# icons/hicolor/scalable/apps/tonewell.svg (needs rsvg-convert, librsvg2-bin).
# The PNGs are kept in the repository, so a build needs no renderer.
#
#   desktop/render-icons.sh
set -euo pipefail
cd "$(dirname "$0")/icons/hicolor"
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" scalable/apps/tonewell.svg -o "${size}x${size}/apps/tonewell.png"
done
