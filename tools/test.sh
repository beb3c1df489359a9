#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the Linux tests, then the
# Windows build of the core and the headless front end under Wine.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${TACHYRA_BUILD_DIR:-$top/build}

"$top/tools/setup.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
# Tests that run an encoder hold a common lock (tests/CMakeLists.txt); the
# results server's tests on PostgreSQL get a private cluster for the run.
"$top/tools/with-postgres.sh" ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

"$top/tools/test-windows.sh"
