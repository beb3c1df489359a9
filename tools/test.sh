#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the layout check, the
# Linux tests, then the Windows build of the core and the headless front end under
# Wine, then the arm64 build of the Qt-free part under qemu-user.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
set_up_and_build_all
# The code's layout is .clang-format's: tools/format.sh lays out what differs.
"$top/tools/format.sh" --check
# Tests that run an encoder hold a common lock (tests/CMakeLists.txt); the
# results server's tests on PostgreSQL get a private cluster for the run.
"$top/tools/with-postgres.sh" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The Debian packages, installed and used as a user would, then purged. It
# installs packages, so it needs root; the programs stop every process named
# x264, so it runs in a PID namespace of its own.
if [ "$(id -u)" -eq 0 ] && unshare -p -f --mount-proc true 2>/dev/null; then
    unshare -p -f --mount-proc "$top/tools/test-packages.sh" "$build"
elif [ "$(id -u)" -eq 0 ]; then
    echo "No PID namespace here (a container without the right): the package test runs in the machine's own."
    "$top/tools/test-packages.sh" "$build"
else
    echo "Skipping the package test (tools/test-packages.sh): it installs packages and needs root."
fi

# The cross legs are for an x86-64 machine: on an arm64 one the suite above
# is already the arm64 one, and Wine runs no x86-64 programs there.
if [ "$(uname -m)" = x86_64 ]; then
    "$top/tools/test-windows.sh"
    # The arm64 build of the Qt-free part, its tests under qemu-user.
    "$top/tools/test-arm64.sh"
else
    echo "Skipping the Windows and arm64 legs: they cross-build from x86-64, and this machine is $(uname -m)."
fi
