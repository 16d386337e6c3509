#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Tonewell and runs every test:
# the normal build against a private PulseAudio server with a null sink, then
# the thread tests again under ThreadSanitizer, and the tests of everything
# that reads files (decoders, skins) and of the DSPs under AddressSanitizer
# and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh
scripts/build.sh build -DTONEWELL_TESTS=ON -DTONEWELL_BENCH=ON
scripts/build.sh build-tsan -DTONEWELL_SANITIZE=thread -DTONEWELL_TESTS=ON -DTONEWELL_BENCH=OFF -DTONEWELL_PROGRAM=OFF \
    -DCMAKE_BUILD_TYPE=Debug
scripts/build.sh build-asan -DTONEWELL_SANITIZE=address -DTONEWELL_TESTS=ON -DTONEWELL_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug

pulse_dir=$root/build/pulse
trap 'tests/tools/pulse-server.sh stop "$pulse_dir"' EXIT
PULSE_SERVER=$(tests/tools/pulse-server.sh start "$pulse_dir")
export PULSE_SERVER

status=0
ctest --test-dir build --output-on-failure -j2 --timeout 300 || status=1
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/support/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -L "threads|network|windows" --timeout 600 || status=1
# The media graph: GLib and GStreamer are not built with ThreadSanitizer, so what their own code does to memory is
# left out (ignore_noninstrumented_modules) and GLib's slice allocator is off; our code stays checked. The tests
# that start servers are left to the other builds: QProcess clones the process (CLONE_VM) and that confuses TSan.
G_SLICE=always-malloc TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 suppressions=$root/tests/support/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -R "^(FilterGraph|NetworkGraphHanging|DvdGraph\.(Menus|APlace))" --timeout 600 || status=1
# Leak reports are left out: Qt and fontconfig keep caches for the process's life.
# Tests that time what is heard (Playback) are left to the normal build: a
# sanitizer slows the code they time, and memory errors are what this run is for.
# The parsers of what servers send are fed mutated input for two minutes.
ASAN_OPTIONS="detect_leaks=0:halt_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" TONEWELL_FUZZ_SECONDS=120 \
    ctest --test-dir build-asan --output-on-failure -j2 \
    -L "decoding|api|addon_formats|effects|tempo|channels|program|network|parsers|windows|video" \
    -E "Playback" --timeout 600 || status=1
exit $status
