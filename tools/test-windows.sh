#!/usr/bin/env bash
# Builds the headless front end, the fake encoder and the test program for
# 64-bit Windows with MinGW-w64 and runs the tests under Wine, then the
# installer's test (tests/windows/test-installer.sh). Run after the Linux
# suite (tools/test.sh), whose tachyra-verify checks the installed program's
# report; needs no display.
#   TACHYRA_WINDOWS_BUILD_DIR   build folder (default: build-windows/ in the repository)
#   WINEPREFIX                  Wine prefix to use (default: wine-prefix/ in the build folder)
#   TACHYRA_BUILD_JOBS          parallel build jobs (default: the processor count)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${TACHYRA_WINDOWS_BUILD_DIR:-$top/build-windows}
started=$(date +%s)

"$top/tools/setup.sh" --windows

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64)
export TACHYRA_WINE=$wine
mkdir -p "$build"
export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix}
# The prefix is made once, before anything reads a program's output: its first
# start otherwise mixes its own messages into what the tests read.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the Wine prefix $WINEPREFIX"
    # Without Mono and Gecko: nothing here needs them, and their installers would ask.
    WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all "$wine" wineboot -i >/dev/null 2>&1 || true
    WINEDEBUG=-all "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot did not make the prefix" >&2; exit 1; }
fi

# No Qt for Windows in Debian: the core, tachyra-cli and the tests' programs only.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DTACHYRA_GUI=OFF -DTACHYRA_TESTS=ON >/dev/null
cmake --build "$build" -j"${TACHYRA_BUILD_JOBS:-$(nproc)}"

for exe in "$build/stage/tachyra-cli.exe" "$build/windows-tests/tachyra-windows-tests.exe" "$build/fake-encoder/x264.exe"; do
    [ -f "$exe" ] && printf '%10d bytes  %s\n' "$(stat -c %s "$exe")" "${exe#"$build"/}"
done

status=0
"$top/tests/windows/run-under-wine.sh" "$build" || status=$?
# The installer of these programs with the real encoder (built once, then
# kept in the build folder), installed, run and uninstalled.
"$top/tests/windows/test-installer.sh" "$build" || status=$?
# Wine's background processes of this prefix end with the tests.
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
echo "The Windows suite took $(($(date +%s) - started)) s"
exit "$status"
