#!/usr/bin/env bash
# Sets everything up and runs the whole test suite.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${TACHYRA_BUILD_DIR:-$top/build}

"$top/tools/setup.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
# Serial on purpose: tests that run an encoder stop every "x264" process by name.
ctest --test-dir "$build" --output-on-failure
