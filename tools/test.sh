#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the Linux tests, the same
# tests built with the sanitizers, the package test, then the Windows build
# of the core and the headless front end under Wine.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
set_up_and_build_all
# Tests that run an encoder hold a common lock (tests/CMakeLists.txt); the
# results server's tests on PostgreSQL get a private cluster for the run.
#
# Meanwhile the same suite is built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitized/, at the lowest priority:
# the tests that hold the encoder lock run one after another and leave most
# processors idle. That suite runs once both are done.
nice -n 19 "$top/tools/test-sanitized.sh" --build-only >"$build/sanitized-build.log" 2>&1 &
sanitized_build=$!
status=0
"$top/tools/with-postgres.sh" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=$?
built=0
wait "$sanitized_build" || built=$?
[ "$status" -eq 0 ] || exit "$status"
if [ "$built" -ne 0 ]; then
    cat "$build/sanitized-build.log"
    echo "The sanitized build failed (above; $build/sanitized-build.log)." >&2
    exit "$built"
fi
"$top/tools/test-sanitized.sh" --test-only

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

"$top/tools/test-windows.sh"
