#!/usr/bin/env bash
# Installs the Debian 12 packages Tonewell needs to build, run and test.
# Uses sudo when not root; does nothing when everything is there already.
#
#   install-deps.sh [extra packages...]
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    libavformat-dev libavcodec-dev libavutil-dev
    libopenmpt-dev libvorbis-dev libpulse-dev libfftw3-dev
    librubberband-dev libcdio-dev libcdio-paranoia-dev libtag1-dev libsndfile1-dev
    libcurl4-openssl-dev icecast2 ezstream tinyproxy python3 nginx
    libgtest-dev libgmock-dev
    qt6-base-dev libzip-dev xvfb xauth fonts-dejavu-core
    pulseaudio pulseaudio-utils ffmpeg sox
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-x dbus-daemon
    libgsf-1-dev libgsf-bin libdvdread-dev dvdauthor playerctl
    dpkg-dev file desktop-file-utils appstream lintian shared-mime-info gstreamer1.0-tools weston qt6-wayland
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
