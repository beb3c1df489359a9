#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the layout check, then
# its legs side by side (tools/legs.sh), each with a log of its own in
# build/legs/, printed as the leg ends: the Linux tests, the same tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build
# (the core, the programs, the installer) under Wine, the arm64 build of the
# Qt-free part under qemu-user, and (as root) the Debian packages. A
# summary with each leg's time comes last; a failing leg fails the whole.
# TACHYRA_LEGS="NAME ..." runs only the legs named there.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
. "$top/tools/legs.sh"
started=$(date +%s)

# Every package that a leg needs is there before the legs start: a leg's
# apt-get would wait for another's, or fail beside it.
"$top/tools/setup.sh" --tests
# The cross legs are for an x86-64 machine: on an arm64 one the Linux legs
# are already the arm64 ones, and Wine runs no x86-64 programs there.
cross_legs=0
[ "$(uname -m)" = x86_64 ] && cross_legs=1
if [ "$cross_legs" = 1 ]; then
    "$top/tools/setup.sh" --windows
    "$top/tools/setup.sh" --arm64
fi
# The code's layout is .clang-format's: tools/format.sh lays out what differs.
"$top/tools/format.sh" --check
# The compiler cache (tools/setup.sh --tests installs it) for every build
# folder the legs make, unless a launcher is set already: a clone, its paths
# taken relative to its top folder, reuses what this machine compiled before
# (a CI machine keeps the cache from one run to the next). A build folder
# that is there keeps the launcher it has.
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
configure -DTACHYRA_TESTS=ON -DTACHYRA_SERVER=ON
legs_start
pid_namespaces || echo "No PID namespaces here (not root, or a container without the right): the legs that start encoders take turns."

# The legs that need nothing of build/ start before it is built. The
# sanitized leg is the longest (its build takes about as much processor time
# as all the others together, and its tests are as slow as the Linux
# suite's), so it starts first, at the same priority as the rest: at the
# lowest one, a machine busy with other work left it too little.
sanitized_leg() {
    "$top/tools/test-sanitized.sh" --build-only
    with_own_encoders "$top/tools/test-sanitized.sh" --test-only
}
leg sanitized sanitized_leg
if [ "$cross_legs" = 1 ]; then
    # The arm64 build of the Qt-free part, its tests under qemu-user.
    leg arm64 "$top/tools/test-arm64.sh"
else
    echo "Skipping the Windows and arm64 legs: they cross-build from x86-64, and this machine is $(uname -m)."
fi

cmake --build "$build" -j"$(nproc)"

# The Windows leg's installer test checks the installed program's report
# with build/'s tachyra-verify (and builds it there if it is missing): two
# builds in one folder at once would spoil it, so this leg waits for build/.
if [ "$cross_legs" = 1 ]; then
    leg windows "$top/tools/test-windows.sh"
fi

# The legs on build/. Tests that run an encoder hold a common lock within the
# suite (tests/CMakeLists.txt); the results server's tests on PostgreSQL get a
# private cluster for the run.
linux_leg() { with_own_encoders "$top/tools/with-postgres.sh" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"; }
leg linux linux_leg
# The Debian packages, installed and used as a user would, then purged. It
# installs packages, so it needs root (no other leg installs any, or reads
# what is installed of Tachyra's).
if [ "$(id -u)" -eq 0 ]; then
    leg packages with_own_encoders "$top/tools/test-packages.sh" "$build"
else
    echo "Skipping the package test (tools/test-packages.sh): it installs packages and needs root."
fi

status=0
legs_finish || status=$?
echo "tools/test.sh took $(legs_time $(($(date +%s) - started)))"
exit "$status"
