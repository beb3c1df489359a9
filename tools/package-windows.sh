#!/usr/bin/env bash
# Makes Tachyra for 64-bit Windows from this clone, on Debian 12:
#   build-windows/tachyra-VERSION-setup.exe        the installer (silent with /S)
#   build-windows/tachyra-VERSION-windows-x64.zip  the same program folder to unpack anywhere
# It installs what it needs (tools/setup.sh --windows), builds the programs
# with MinGW-w64 as they ship (without the tests), the encoder from Debian's
# sources (tools/build-windows-encoder.sh) and the reference clip
# (tools/make-clip.sh, checked against the programs' reference before it is
# packed), and keeps all of it in the build folder: a second run rebuilds
# only what changed.
#   TACHYRA_WINDOWS_BUILD_DIR   build folder (default: build-windows/ in the repository)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/lib.sh
. "$top/tools/lib.sh"
# shellcheck source=tools/windows-package-lib.sh
. "$top/tools/windows-package-lib.sh"
windows=${TACHYRA_WINDOWS_BUILD_DIR:-$top/build-windows}
started=$(date +%s)

"$top/tools/setup.sh" --windows
mkdir -p "$windows"
windows=$(cd "$windows" && pwd)
version=$(tachyra_version)
[ -n "$version" ] || { echo "package-windows: no version in CMakeLists.txt" >&2; exit 1; }

# --- The programs, as they ship ------------------------------------------------
# A build folder of their own: the tests' build (tools/test-windows.sh) has
# hooks that let a program run another clip than the reference.
release=$windows/release
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DTACHYRA_GUI=OFF -DTACHYRA_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$release" -j"${TACHYRA_BUILD_JOBS:-$(nproc)}"
programs_done=$(date +%s)

# --- The encoder -------------------------------------------------------------
"$top/tools/build-windows-encoder.sh" "$windows"
encoder=$windows/encoder/x264.exe
encoder_done=$(date +%s)

# --- The reference clip --------------------------------------------------------
# Made once and kept; a copy that another build made already (tools/run.sh's
# stage, the Linux package test's) is taken when it is the reference clip.
clip=$windows/clip/SVT_1080p50.mkv
mkdir -p "$(dirname "$clip")"
if ! is_reference_clip "$clip" 2>/dev/null; then
    rm -f "$clip"
    for candidate in "${TACHYRA_BUILD_DIR:-$top/build}/stage/x264/SVT_1080p50.mkv" \
        "${TACHYRA_BUILD_DIR:-$top/build}-packages/package-test/SVT_1080p50.mkv"; do
        if is_reference_clip "$candidate" 2>/dev/null; then
            echo "Taking the reference clip from $candidate"
            cp "$candidate" "$clip.part"
            mv -f "$clip.part" "$clip"
            break
        fi
    done
fi
if [ ! -f "$clip" ]; then
    echo "Making the reference clip (once; it is kept in $(dirname "$clip"))"
    "$top/tools/make-clip.sh" --progress "$clip" | clip_progress
fi
# Whatever its way here, the clip is packed only when it is the reference.
if ! is_reference_clip "$clip"; then
    rm -f "$clip"
    echo "package-windows: the clip is not the reference clip: check that ffmpeg and x264 are Debian 12's" >&2
    exit 1
fi
clip_done=$(date +%s)

# --- The program folder, the installer and the zip --------------------------------
folder=$windows/package/tachyra-$version
stage_windows_program_folder "$release/stage" "$encoder" "$clip" "$folder"
setup=$windows/tachyra-$version-setup.exe
zip=$windows/tachyra-$version-windows-x64.zip
make_windows_installer "$folder" "$version" "$setup"
make_windows_zip "$folder" "$zip"
now=$(date +%s)

[ -f "$folder/tachyra.exe" ] || echo "(The desktop program tachyra.exe is not built yet: the package holds the headless tachyra-cli.exe.)"
for file in "$setup" "$zip"; do
    printf '%10d bytes  %s\n' "$(stat -c %s "$file")" "$file"
done
echo "Made in $((now - started)) s: programs $((programs_done - started)) s, encoder $((encoder_done - programs_done)) s," \
    "clip $((clip_done - encoder_done)) s, installer and zip $((now - clip_done)) s"
