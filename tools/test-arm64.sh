#!/usr/bin/env bash
# The arm64 leg: cross-builds the Qt-free part (core, tachyra-cli,
# tachyra-verify, the encoder adapter, the fake encoder, the results server
# and the tests that need no widgets) for aarch64 with Debian's cross
# compiler against an arm64 root of downloaded packages, and runs the tests
# under qemu-user. Needs no display, and leaves the machine's packages, apt
# state and binfmt_misc as they are: qemu is registered in a private
# binfmt_misc of a user namespace of the leg's own.
#   TACHYRA_ARM64_BUILD_DIR   build folder (default: build-arm64/ in the repository);
#                             the root is cached in its sysroot/, the build in build/
#   test-arm64.sh [CTEST-ARGUMENT...]   passed on to ctest (say, -R TestNumbers)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
folder=${TACHYRA_ARM64_BUILD_DIR:-$top/build-arm64}
started=$(date +%s)

"$top/tools/setup.sh" --arm64
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
"$top/tools/arm64-sysroot.sh" "$folder/sysroot"
root=$folder/sysroot/root
build=$folder/build
export TACHYRA_ARM64_SYSROOT=$root

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
    -DTACHYRA_GUI=OFF -DTACHYRA_TESTS=ON -DTACHYRA_SERVER=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
built=$(date +%s)

# Tests that start programs through Qt's QProcess cannot run under qemu-user
# 7.2: QProcess starts its child with a clone() flag set that qemu rejects
# ("fork failure: Invalid argument"). The program's own launcher (the one
# that runs the encoder) works there and is tested.
not_under_qemu='TestCli$|TestCliRuns|TestEncoderAdapter|TestExportTargets|TestFakeEncoder|TestKillProcess|TestMakeClip|TestReportCheck|TestRunLock|TestSeriesFiles|TestSubmission|TestUserProgramFolder|TestServer$|TestServerCopy|TestServerDatabaseOutage|TestServerInstances|TestServerLog|TestServerNetwork|TestServerWebPage|TestServerStorage|TestServerDatabaseUrl|TestStorageBatches|TestServerPublications'
echo "Not run under qemu (they start programs through QProcess): ${not_under_qemu//|/ }" | tr -d '$'

status=0
"$top/tools/arm64-run.sh" "$root" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 240 \
    -E "$not_under_qemu" "$@" || status=$?
echo "The arm64 leg took $(($(date +%s) - started)) s (build $((built - started)) s)"
exit "$status"
