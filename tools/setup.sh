#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tachyra needs.
# Run as root on Debian 12 (or with sudo available).
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libcurl4-openssl-dev nlohmann-json3-dev
    x264 ffmpeg
    xvfb xauth fonts-liberation fonts-dejavu-core
    python3
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
