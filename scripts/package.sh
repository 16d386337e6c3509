#!/usr/bin/env bash
# Builds Tonewell for release in BUILD_DIR (default: build-release), with
# Debian's hardening flags, and packs it there as a Debian package,
# BUILD_DIR/tonewell_VERSION_ARCH.deb.
#
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-release}
scripts/install-deps.sh

# Debian's flags less its -g and -O2: the Release build type sets those.
flags() {
    DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" | sed -E 's/(^| )-g( |$)/ /; s/(^| )-O2( |$)/ /'
}
link=$(flags LDFLAGS)
scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DTONEWELL_TESTS=OFF -DTONEWELL_BENCH=OFF \
    "-DCMAKE_C_FLAGS=$(flags CFLAGS) $(flags CPPFLAGS)" "-DCMAKE_CXX_FLAGS=$(flags CXXFLAGS) $(flags CPPFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$link" "-DCMAKE_SHARED_LINKER_FLAGS=$link" "-DCMAKE_MODULE_LINKER_FLAGS=$link"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/tonewell_*.deb
