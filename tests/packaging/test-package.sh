#!/usr/bin/env bash
# Packs BUILD_DIR (configured and built) as a .deb and checks it: the desktop entry and AppStream data
# pass their validators and agree with the player, lintian finds no error, the program folder is whole,
# and, as root or through sudo, the package installs, the installed program starts and finds every
# library, and a purge leaves nothing behind. Exits 77 (skipped) where it may not install packages.
# Run by CTest (label packaging), or by hand:
#
#   tests/packaging/test-package.sh BUILD_DIR VERSION
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
version=$2
work=$build/packaging
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The package, staged apart from the build's own output.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    exit 1
fi
debs=("$work"/tonewell_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: cpack made no single tonewell_*.deb" >&2; exit 1; }
deb=${debs[0]}
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
echo "package: $(basename "$deb"), Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"

desktop=$tree/usr/share/applications/tonewell.desktop
metainfo=$tree/usr/share/metainfo/io.github.quillmere.Tonewell.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate"
# The tree, not the file alone: its launchable and name are checked against the desktop entry beside it.
appstreamcli validate-tree --no-net "$tree" || fail "appstreamcli validate-tree"

# One version everywhere: the project's, the package's, the newest AppStream release and changelog entry.
release=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2 || true)
changelog=$(zcat "$tree/usr/share/doc/tonewell/changelog.gz" | sed -n '1s/^tonewell (\([^)]*\)).*/\1/p')
for found in "package $(dpkg-deb -f "$deb" Version)" "metainfo release $release" "changelog $changelog"; do
    [[ ${found##* } == "$version" ]] || fail "$found, the project is $version"
done

# Every kind the Open dialogs offer, as far as shared-mime-info names it, is one the desktop entry
# claims, and every claimed type is a canonical one of the MIME database.
mime_types=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d')
# (Adjacent C++ string literals joined first: the filters run over several lines.)
extensions=$(cat "$root/audio/file_browser.cpp" "$root/video/video_rules.cpp" | tr -d '\n' | sed 's/"[[:space:]]*"//g' |
    grep -o 'Local [A-Za-z]* Files |[^|]*' | cut -d'|' -f2 | tr ';' '\n' | sed -n 's/^\*\.//p' | sort -u || true)
[[ -n $extensions ]] || fail "no extensions found in the Open dialogs' filters"
for extension in $extensions; do
    known=$(awk -F: -v glob="*.$extension" '$3 == glob { print $2 }' /usr/share/mime/globs2)
    [[ -z $known ]] && continue
    grep -qxF -f <(echo "$known") <<<"$mime_types" || fail "*.$extension (${known//$'\n'/ }) is missing from MimeType"
done
for type in $mime_types; do
    grep -qxF "$type" /usr/share/mime/types || fail "MimeType $type is no canonical MIME type"
done

for png in "$tree"/usr/share/icons/hicolor/*x*/apps/tonewell.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    file "$png" | grep -q "PNG image data, ${size/x/ x }," || fail "$png is not $size"
done
[[ -f $tree/usr/share/icons/hicolor/scalable/apps/tonewell.svg ]] || fail "no scalable icon"

# The program loads these by name from its folder, so no linker check would miss them.
for file in tonewell libbass.so Plugins/vis_Quillmere.so skins/Graphite.skn; do
    [[ -f $tree/usr/lib/tonewell/$file ]] || fail "usr/lib/tonewell/$file is missing"
done
[[ $(readlink "$tree/usr/bin/tonewell") == ../lib/tonewell/tonewell ]] || fail "usr/bin/tonewell is no link to the program"
# A library path of the build tree would still resolve on this machine and nowhere else.
while IFS= read -r -d '' elf; do
    file -b "$elf" | grep -q '^ELF' || continue
    runpath=$(readelf -d "$elf" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    # shellcheck disable=SC2016 # $ORIGIN is meant literally
    if [[ -n $runpath ]] && tr ':' '\n' <<<"$runpath" | grep -qv '^\$ORIGIN'; then
        fail "${elf#"$tree"} has RUNPATH $runpath"
    fi
done < <(find "$tree/usr/lib/tonewell" -type f -print0)

# The GStreamer elements the video window creates come from packages the package depends on.
depends=$(dpkg-deb -f "$deb" Depends)
for element in playbin appsink videobalance pulsesink resindvd dvdsubdec avdec_h264; do
    plugin=$(gst-inspect-1.0 "$element" 2>/dev/null | sed -n 's/^ *Filename *//p' || true)
    [[ -n $plugin ]] || { fail "GStreamer element $element is not installed here"; continue; }
    owner=$(dpkg -S "$(realpath "$plugin")" | cut -d: -f1 || true)
    grep -qE "(^|, )$owner( |,|$)" <<<"$depends" || fail "$element is in $owner, which Depends lacks: $depends"
done

lintian --fail-on error "$deb" | tee "$work/lintian.log" || fail "lintian reports errors"

if [[ $failures -gt 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        sudo=sudo
    else
        echo "SKIP: installing the package needs root or sudo without a password"
        exit 77
    fi
fi
if dpkg -L tonewell >/dev/null 2>&1; then
    echo "SKIP: a tonewell package is installed already; this test would remove it"
    exit 77
fi

installed=0
trap '[[ $installed -eq 0 ]] || $sudo apt-get purge -y -qq tonewell >/dev/null 2>&1 || true' EXIT
export DEBIAN_FRONTEND=noninteractive
installed=1
# Without Recommends (qt6-wayland): the check needs nothing fetched.
if ! $sudo apt-get install -y -qq --no-install-recommends "$deb" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    exit 1
fi
dpkg -L tonewell >"$work/files"

[[ $(readlink -f "$(command -v tonewell)") == /usr/lib/tonewell/tonewell ]] || fail "tonewell on PATH is not /usr/lib/tonewell/tonewell"
while IFS= read -r -d '' elf; do
    file -b "$elf" | grep -q '^ELF' || continue
    missing=$(ldd "$elf" | grep 'not found' || true)
    [[ -z $missing ]] || fail "${elf}: $missing"
done < <(find /usr/lib/tonewell -type f -print0)

# Its own runtime folder, so a player of the user's own is not asked to come forward instead, and no
# sound server: a player that starts must not touch the sink that other tests listen to.
mkdir -m 700 "$work/run" "$work/home"
set +e
output=$(HOME=$work/home XDG_RUNTIME_DIR=$work/run PULSE_SERVER=unix:$work/run/none QT_QPA_PLATFORM=offscreen \
    timeout -k 5 10 tonewell --version 2>&1)
status=$?
set -e
if [[ $status -ne 0 ]] || ! grep -qi "tonewell.*$version" <<<"$output"; then
    fail "tonewell --version exited with $status and printed: $output"
fi

$sudo apt-get purge -y -qq tonewell >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; exit 1; }
installed=0
if dpkg -L tonewell >/dev/null 2>&1; then fail "dpkg still lists tonewell after the purge"; fi
while IFS= read -r path; do
    if [[ -L $path || (-e $path && ! -d $path) || (-d $path && $path == *tonewell*) ]]; then
        fail "$path is left after the purge"
    fi
done <"$work/files"

if [[ $failures -gt 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed"
