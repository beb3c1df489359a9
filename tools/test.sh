#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the Linux tests, then the
# Windows build of the core and the headless front end under Wine.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
set_up_and_build
# Tests that run an encoder hold a common lock (tests/CMakeLists.txt).
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

"$top/tools/test-windows.sh"
