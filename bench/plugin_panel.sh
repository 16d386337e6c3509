#!/usr/bin/env bash
# The plug-in panel: from the double click to the plug-in's first picture in
# the panel (median of five program starts, against the 600 ms goal), and the
# CPU of the player playing 30 s with the plug-in and the built-in
# visualizers, with the built-in ones only, and with neither; and the time
# from the close request to the end of the process, without the farewell
# splash, with the plug-in running and without it (median of five sessions).
#
#   bench/plugin_panel.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh time bc
[[ -x $build/program/tonewell-player-bench ]] || scripts/build.sh "$build" -DTONEWELL_BENCH=ON
media=$build/bench-media
source bench/media.sh
source bench/program_session.sh

report() {  # name, figure, reference figure, ratio, goal
    printf '%-48s plug-in %8.3f   reference %8.3f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}
ratio() { echo "$1 / $2" | bc -l; }

times=()
for _ in 1 2 3 4 5; do
    times+=("$("$build/program/tonewell-player-bench" plugin-to-picture "$media/5min.mp3" 2>/dev/null)")
done
picture=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
report "double click to first picture (ms, median)" "$picture" 600 "$(ratio "$picture" 600)" "ratio < 1"

seconds=30
both=$("$build/program/tonewell-player-bench" play "$media/5min.mp3" $seconds frame 2>/dev/null)
builtin=$("$build/program/tonewell-player-bench" play "$media/5min.mp3" $seconds frame noplugin 2>/dev/null)
neither=$("$build/program/tonewell-player-bench" play "$media/5min.mp3" $seconds novis noplugin 2>/dev/null)
plugin_share=$(echo "($both - $builtin) * 100 / $seconds" | bc -l)
builtin_share=$(echo "($builtin - $neither) * 100 / $seconds" | bc -l)
report "CPU ${seconds} s: plug-in and built-in vs built-in (s)" "$both" "$builtin" "$(ratio "$both" "$builtin")" "report only"
report "CPU ${seconds} s: built-in vs neither (s)" "$builtin" "$neither" "$(ratio "$builtin" "$neither")" "report only"
report "plug-in's CPU (% of one core) vs 3 %" "$plugin_share" 3 "$(ratio "$plugin_share" 3)" "ratio < 1"
report "plug-in's CPU vs the built-in visualizers' (%)" "$plugin_share" "$builtin_share" \
    "$(ratio "$plugin_share" "$builtin_share")" "report only"

# Milliseconds from the session's "closing" to its end (median of five runs); arguments: the session's words.
close_to_end() {
    python3 - "$build/program/tonewell-session" "$build/program" "$media/5min.mp3" nosplash "$@" <<'PY'
import statistics, subprocess, sys, time
times = []
for _ in range(5):
    session = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if session.stdout.readline() != b"closing\n":
        sys.exit("the session did not reach its close")
    asked = time.monotonic()
    if session.wait() != 0:
        sys.exit("the session ended with status %d" % session.returncode)
    times.append((time.monotonic() - asked) * 1000)
print("%.1f" % statistics.median(times))
PY
}
with_plugin=$(close_to_end)
without_plugin=$(close_to_end noplugin)
report "close request to process end (ms, median)" "$with_plugin" "$without_plugin" \
    "$(ratio "$with_plugin" "$without_plugin")" "ratio <= 1.1"
