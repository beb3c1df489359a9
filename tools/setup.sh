#!/usr/bin/env bash
# Installs the Debian packages that Tachyra needs; run as root on Debian 12
# (or with sudo available).
#   setup.sh            what building and running the programs need (tools/run.sh)
#   setup.sh --packages that, and what the Debian packages' manual pages need
#   setup.sh --tests    all of that, and what the tests, the package test and
#                       the benchmarks need (tools/test.sh)
#   setup.sh --windows  instead: the MinGW-w64 cross compiler and Wine, for the
#                       Windows build and its tests (tools/test-windows.sh),
#                       its encoder and its installer (tools/package-windows.sh)
# Nothing is fetched when every package is there already. The install starts
# no service and leaves none enabled: the tests run their own PostgreSQL and
# nginx on loopback, never the machine's.
set -euo pipefail

# Building the programs and running them: compiler, Qt, curl, the encoder,
# ffmpeg for the test clip, the fonts the windows ask for.
packages=(
    build-essential cmake pkg-config ninja-build
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libcurl4-openssl-dev nlohmann-json3-dev
    x264 ffmpeg
    fonts-liberation fonts-dejavu-core
)
# The manual pages of the Debian packages.
package_packages=(scdoc)
# The tests, the results server, the packages' checks, the benchmarks.
test_packages=(
    xvfb xauth python3 clang-format ccache
    lintian desktop-file-utils bash-completion man-db
    libboost-dev libsqlite3-dev libssl-dev sqlite3
    libpq-dev postgresql
    locales chromium wrk nginx-light
)

case "${1:-}" in
    "") ;;
    --packages) packages+=("${package_packages[@]}") ;;
    --tests) packages+=("${package_packages[@]}" "${test_packages[@]}") ;;
    --windows)
        # The posix thread model is the one that builds std::thread; wine64 runs
        # the 64-bit executables without the 32-bit half of Wine. The encoder
        # is built from Debian's sources (dpkg-dev unpacks them, nasm builds
        # their vector code); nsis and zip make the installer and the zip;
        # ffmpeg and x264 make the test clip and give the Linux encoder to
        # compare with; the Linux tachyra-verify, which checks the reports
        # of the installed program, needs the native compiler and curl.
        packages=(
            cmake ninja-build python3 pkg-config
            g++-mingw-w64-x86-64-posix
            wine64
            dpkg-dev nasm nsis zip unzip
            x264 ffmpeg
            build-essential libcurl4-openssl-dev nlohmann-json3-dev
        )
        ;;
    *)
        echo "usage: $0 [--packages | --tests | --windows]" >&2
        exit 2
        ;;
esac
[ "$#" -le 1 ] || { echo "usage: $0 [--packages | --tests | --windows]" >&2; exit 2; }

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# The units that are enabled, one a line: the links in the wants and requires
# folders, where enabling puts them.
enabled_units() {
    find /etc/systemd/system -mindepth 2 -maxdepth 2 \( -path '*.wants/*' -o -path '*.requires/*' \) \
        -printf '%f\n' 2>/dev/null | sort -u
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    echo "Installing: ${missing[*]}"
    # While the packages install, their scripts may start no service
    # (PostgreSQL and nginx would start theirs, the latter on port 80), unless
    # the machine already has a policy of its own.
    policy=/usr/sbin/policy-rc.d
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# Tachyra'\''s tools/setup.sh: no service starts while it installs packages.\nexit 101\n' |
            $SUDO tee "$policy" >/dev/null
        $SUDO chmod 755 "$policy"
        trap '$SUDO rm -f "$policy"' EXIT
    fi
    enabled_before=$(enabled_units)
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
    # What the install enabled, it disables again (and stops, where systemd
    # runs and something started it after all). Without systemctl there is no
    # systemd to start them: only the links go.
    for unit in $(comm -13 <(echo "$enabled_before") <(enabled_units)); do
        # The init system's own units (a console's getty, for one) come with
        # systemd where a package pulled it in: they are not a service.
        unit_file=/lib/systemd/system/$(sed 's/@[^.]*\./@./' <<<"$unit")
        case "$(dpkg -S "$unit_file" 2>/dev/null | cut -d: -f1)" in
            systemd | systemd-sysv) continue ;;
        esac
        echo "Disabling $unit, which the install enabled"
        if [ -d /run/systemd/system ]; then
            $SUDO systemctl disable --now "$unit" || true
        elif command -v systemctl >/dev/null; then
            $SUDO systemctl disable "$unit" || true
        else
            $SUDO find /etc/systemd/system -mindepth 2 -maxdepth 2 -name "$unit" -type l -delete
        fi
    done
fi

# The results server's tests sort the table under en_US.UTF-8 as well as C.
if [ "${1:-}" = "--tests" ] && ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
    if ! grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'en_US.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen
fi
