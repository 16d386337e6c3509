# Sourced by the program's benchmarks: a private sound server for this run
# (stopped on exit) and the off-screen platform with a private runtime folder.
pulse_dir=$build/bench-pulse
runtime=$(mktemp -d)
trap 'tests/tools/pulse-server.sh stop "$pulse_dir"; rm -rf "$runtime"' EXIT
PULSE_SERVER=$(tests/tools/pulse-server.sh start "$pulse_dir")
export PULSE_SERVER QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$runtime
