#!/usr/bin/env bash
# The program as a desktop player: start to first sound with a file on its
# command line against paplay playing the same file, both heard on the
# private null sink's monitor (median of 5 runs); the installed size of our
# Debian package against Debian's qmmp and audacious; and resident memory at
# idle against qmmp and audacious started under the same Xvfb.
#
#   bench/desktop.sh [BUILD_DIR]
#
# The package is build-release/tonewell_*.deb when scripts/package.sh has
# made one; otherwise it is packed from BUILD_DIR with cpack (an unstripped,
# unoptimised build, so its size is an upper bound), as the report says.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
scripts/install-deps.sh x11-utils bc qmmp audacious
[[ -x $build/program/tonewell ]] || scripts/build.sh "$build"

work=$(mktemp -d)
pulse_dir=$work/pulse
cleanup() {
    if [[ -n ${xvfb:-} ]]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
    tests/tools/pulse-server.sh stop "$pulse_dir"
    rm -rf "$work"
}
trap cleanup EXIT
PULSE_SERVER=$(tests/tools/pulse-server.sh start "$pulse_dir")
export PULSE_SERVER
display=97
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x900x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
xwininfo -root >/dev/null 2>&1 || { echo "Xvfb did not start on :$display" >&2; exit 1; }

sox -n -r 44100 -b 16 -c 2 "$work/tone.wav" synth 3 sine 440 sine 660 vol 0.5

report() {  # name, ours, reference, ratio, goal
    printf '%-50s ours %9.1f   reference %9.1f   ratio %6.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$5"
}

# first_sound HOME_DIR COMMAND...: milliseconds from the exec of COMMAND to the
# first non-silent sample on the null sink's monitor, then to the mapping of
# the window titled $WINDOW_TITLE ("nan" without one). The recorder runs and
# is drained before the command starts; the command's process group is
# killed once it is heard (or after 10 s, printing "nan").
first_sound() {
    local home=$1
    shift
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    HOME=$home XDG_RUNTIME_DIR=$home/runtime XDG_CONFIG_HOME=$home/.config \
        python3 - "$@" <<'EOF'
import os, signal, subprocess, sys, threading, time
rec = subprocess.Popen(["parec", "-d", "tonewell_null.monitor", "--raw", "--format=s16le",
                        "--channels=2", "--rate=44100", "--latency-msec=5"], stdout=subprocess.PIPE)
fd = rec.stdout.fileno()
os.read(fd, 4096)                       # the recorder is running
os.set_blocking(fd, False)
end = time.monotonic() + 0.3            # drain what came before
while time.monotonic() < end:
    try: os.read(fd, 65536)
    except BlockingIOError: time.sleep(0.002)
os.set_blocking(fd, True)
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
shown = None
def watch(title):  # when the window of that title is mapped, for the split below
    global shown
    while heard is None and time.monotonic() - start < 10:
        info = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
        if "IsViewable" in info:
            shown = time.monotonic()
            return
        time.sleep(0.01)
heard = None
if os.environ.get("WINDOW_TITLE"):
    threading.Thread(target=watch, args=(os.environ["WINDOW_TITLE"],), daemon=True).start()
rest = b""
while heard is None and time.monotonic() - start < 10:
    data = rest + os.read(fd, 4096)
    usable = len(data) - len(data) % 2
    rest = data[usable:]
    samples = memoryview(data[:usable]).cast("h")
    if any(abs(s) > 300 for s in samples):
        heard = time.monotonic()
try: os.killpg(child.pid, signal.SIGKILL)
except ProcessLookupError: pass
child.wait()
rec.kill(); rec.wait()
ms = lambda t: "nan" if t is None or heard is None else f"{(t - start) * 1000:.1f}"
print(ms(heard), ms(shown))
EOF
    sleep 0.3  # the sink's buffer empties before the next run
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

ours_runs=()
window_runs=()
theirs_runs=()
for run in 1 2 3 4 5; do
    read -r heard shown < <(WINDOW_TITLE="Quillmere Tonewell" \
        first_sound "$work/home-ours-$run" "$build/program/tonewell" "$work/tone.wav")
    ours_runs+=("$heard")
    window_runs+=("$shown")
    read -r heard _ < <(first_sound "$work/home-paplay-$run" paplay "$work/tone.wav")
    theirs_runs+=("$heard")
done
echo "start to first sound runs (ms): ours ${ours_runs[*]} (window shown at ${window_runs[*]}); paplay ${theirs_runs[*]}"
ours=$(printf '%s\n' "${ours_runs[@]}" | median)
theirs=$(printf '%s\n' "${theirs_runs[@]}" | median)
report "start to first sound, WAV arg (ms)" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" \
    "ours under 250 ms: ours <= 250; ratio vs paplay, report only"
window=$(printf '%s\n' "${window_runs[@]}" | median)
report "  of which start to window shown (ms)" "$window" "$ours" "$(echo "$window / $ours" | bc -l)" \
    "report only: the share of the wait before the window is mapped"

# Installed size (KiB) of our package and of Debian's.
deb=$(ls build-release/tonewell_*.deb 2>/dev/null | tail -1 || true)
how="build-release (scripts/package.sh)"
if [[ -z $deb ]]; then
    cmake --build "$build" --target desktop_files >/dev/null  # its compressed manual and changelog
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pack" >/dev/null 2>&1
    deb=$(ls "$work"/pack/tonewell_*.deb | tail -1)
    how="packed by cpack from $(basename "$build"), not a release build"
fi
ours_kb=$(dpkg-deb -f "$deb" Installed-Size)
installed_size() { apt-cache show "$1" | awk '/^Installed-Size:/ {print $2; exit}'; }
# audacious alone is the shell; its decoders and outputs are in audacious-plugins.
for name in qmmp audacious audacious+audacious-plugins; do
    theirs_kb=0
    for package in ${name//+/ }; do theirs_kb=$((theirs_kb + $(installed_size "$package"))); done
    report "installed size vs $name (MiB)" "$(echo "$ours_kb / 1024" | bc -l)" "$(echo "$theirs_kb / 1024" | bc -l)" \
        "$(echo "$ours_kb / $theirs_kb" | bc -l)" "report only; package itself, not its dependencies"
done
echo "  our package: $(basename "$deb") ($how)"

# idle_rss NAME WINDOW_TITLE_REGEX COMMAND...: resident memory (KiB) 5 s after
# a window of the command is mapped, with a HOME of its own.
idle_rss() {
    local name=$1 title=$2 home=$work/home-idle-$1
    shift 2
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    HOME=$home XDG_RUNTIME_DIR=$home/runtime XDG_CONFIG_HOME=$home/.config "$@" >"$work/$name.log" 2>&1 &
    local pid=$! shown=""
    for _ in $(seq 400); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "$name ended before its window showed:" >&2
            cat "$work/$name.log" >&2
            return 1
        fi
        for id in $(xwininfo -root -tree | grep -iE "\"[^\"]*$title[^\"]*\"" | awk '{print $1}'); do
            xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && shown=1 && break
        done
        [[ -n $shown ]] && break
        sleep 0.05
    done
    [[ -n $shown ]] || { echo "no window of $name showed" >&2; kill -9 "$pid"; return 1; }
    sleep 5
    awk '/VmRSS/ {print $2}' "/proc/$pid/status"
    kill -9 "$pid"
    wait "$pid" 2>/dev/null || true
}

ours_rss=$(idle_rss tonewell "Quillmere Tonewell" "$build/program/tonewell")
for name in qmmp audacious; do
    theirs_rss=$(idle_rss "$name" "$name" "$name")
    report "resident memory idle vs $name (MiB)" "$(echo "$ours_rss / 1024" | bc -l)" \
        "$(echo "$theirs_rss / 1024" | bc -l)" "$(echo "$ours_rss / $theirs_rss" | bc -l)" "report only"
done
