#!/usr/bin/env bash
# Installs the Debian packages the player, its tests and benchmarks need.
# Quick when everything is present: dpkg is asked first, apt only when something is missing.
set -euo pipefail

packages=(
    cmake g++ make pkg-config git
    juce-modules-source juce-tools
    libtag1-dev
    libsndfile1-dev libmpg123-dev libebur128-dev libsoxr-dev librubberband-dev
    libavformat-dev libavcodec-dev libavutil-dev ffmpeg
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libjack-jackd2-dev jackd2
    liblo-dev libsdbus-c++-dev libsystemd-dev dbus-daemon playerctl
    libboost-dev libcivetweb-dev libqrencode-dev chromium chromium-driver
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libfreetype-dev libfontconfig1-dev
    libgtest-dev
    xvfb x11-utils x11-apps netpbm xdotool openbox fonts-dejavu-core
    dpkg-dev file desktop-file-utils
    sox libsox-fmt-mp3 lame
    clang-14 libclang-rt-14-dev
    clang-22 libclang-rt-22-dev llvm gdb strace
    ccache
    mpv shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
