#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tachyra needs.
# Run as root on Debian 12 (or with sudo available).
#   --windows   instead: the MinGW-w64 cross compiler and Wine, for the Windows
#               build and its tests (tools/test-windows.sh)
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libcurl4-openssl-dev nlohmann-json3-dev
    x264 ffmpeg
    xvfb xauth fonts-liberation fonts-dejavu-core
    python3
    scdoc lintian desktop-file-utils bash-completion man-db
    libboost-dev libsqlite3-dev libssl-dev sqlite3
    libpq-dev postgresql
    locales chromium wrk nginx-light
)

if [ "${1:-}" = "--windows" ]; then
    # The posix thread model is the one that builds std::thread; wine64 runs
    # the 64-bit executables without the 32-bit half of Wine.
    packages=(
        cmake ninja-build python3
        g++-mingw-w64-x86-64-posix
        wine64
    )
elif [ "$#" -gt 0 ]; then
    echo "usage: $0 [--windows]" >&2
    exit 2
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The results server's tests sort the table under en_US.UTF-8 as well as C.
if [ "${1:-}" != "--windows" ] && ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
    if ! grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'en_US.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen
fi
