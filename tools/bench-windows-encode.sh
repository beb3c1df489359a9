#!/usr/bin/env bash
# Benchmark, not a test: the installed Windows program under Wine beside the
# Linux one on the full reference clip. Installs build-windows/tachyra-
# VERSION-setup.exe (tools/package-windows.sh makes it) silently into a Wine
# prefix of its own, then
#  1. encodes the clip once with its x264.exe under Wine and once with
#     Debian's x264, same settings (the defaults, as the benchmark runs
#     them), and compares the two streams byte for byte;
#  2. runs whole benchmarks, alternating: the installed tachyra-cli.exe under
#     Wine and the Linux tachyra-cli (its adapter runs Debian's x264), PAIRS
#     times each, and prints each run's frame rate and wall time and the
#     medians.
#   bench-windows-encode.sh [PAIRS]     (default 3)
# Wine gives a program's real-time class no real-time scheduling, so the
# Windows program runs under "chrt -r 1", the policy and priority that the
# Linux program gives its encoder, which its encoder inherits: both encoders
# then compete alike with whatever else runs.
# The encoders run at real-time priority on every processor, which starves
# the machine for the length of each encode: run it on a quiet machine. It
# runs itself in a PID namespace of its own, so that nothing outlives it.
#   TACHYRA_WINDOWS_BUILD_DIR   the Windows build folder (default: build-windows/)
#   TACHYRA_BUILD_DIR           the Linux build folder (default: build/)
set -euo pipefail

if [ "$$" -ne 1 ] && [ -z "${TACHYRA_BENCH_NAMESPACE:-}" ]; then
    TACHYRA_BENCH_NAMESPACE=1 exec unshare -p -f --mount-proc "$0" "$@"
fi

. "$(dirname "$0")/lib.sh"
. "$top/tools/windows-package-lib.sh"
pairs=${1:-3}
windows=${TACHYRA_WINDOWS_BUILD_DIR:-$top/build-windows}
version=$(tachyra_version)
setup=$windows/tachyra-$version-setup.exe
clip=$windows/clip/SVT_1080p50.mkv
linux_stage=$build/stage
[ -f "$setup" ] || { echo "no $setup: run tools/package-windows.sh first" >&2; exit 1; }
[ -x "$linux_stage/tachyra-cli" ] || { echo "no $linux_stage/tachyra-cli: build first (tools/run.sh or tools/test.sh)" >&2; exit 1; }
is_reference_clip "$clip" || exit 1

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64)
export TACHYRA_WINE=$wine
export WINEPREFIX=$windows/bench-prefix
. "$top/tests/windows/installer-lib.sh"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all "$wine" wineboot -i >/dev/null 2>&1 || true
    installer_wineserver_wait
fi
tachyra_install "$setup"
installed=$tachyra_installed_folder
# The Linux program folder gets the same clip.
ln -f "$clip" "$linux_stage/x264/SVT_1080p50.mkv" 2>/dev/null || cp "$clip" "$linux_stage/x264/SVT_1080p50.mkv"

scratch=$(mktemp -d)
cleanup() {
    rm -rf "$scratch"
    "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
threads=$(nproc)
fps_of() { tr '\r' '\n' | sed -n 's/^encoded [0-9]* frames, \([0-9.]*\) fps.*/\1/p' | tail -n 1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.2f", ms / 1000 }'; }

echo "Clip: $clip; $threads logical processors; Wine $("$wine" --version)"

# --- 1. The same bytes -------------------------------------------------------------
echo "Encoding the clip once with each encoder, the same settings, at normal priority..."
start=$(now_ms)
(cd "$scratch" && WINEDEBUG=-all "$wine" "$installed/x264/x264.exe" --demuxer-threads "$threads" \
    -o "$(tachyra_windows_path "$scratch/windows.264")" "$(tachyra_windows_path "$clip")" 2>"$scratch/windows.err")
windows_ms=$(($(now_ms) - start))
start=$(now_ms)
(cd "$scratch" && x264 -o "$scratch/linux.264" "$clip" 2>"$scratch/linux.err")
linux_ms=$(($(now_ms) - start))
echo "  Windows x264.exe under Wine: $(fps_of <"$scratch/windows.err") fps, $(seconds "$windows_ms") s," \
    "$(stat -c %s "$scratch/windows.264") bytes"
echo "  Debian's x264:               $(fps_of <"$scratch/linux.err") fps, $(seconds "$linux_ms") s," \
    "$(stat -c %s "$scratch/linux.264") bytes"
if cmp -s "$scratch/windows.264" "$scratch/linux.264"; then
    echo "  The two streams are identical (SHA-256 $(sha256sum <"$scratch/linux.264" | cut -d' ' -f1))"
else
    echo "  THE STREAMS DIFFER: $(cmp "$scratch/windows.264" "$scratch/linux.264" | head -n 1)"
fi

# --- 2. Whole benchmarks, alternating ----------------------------------------------
windows_fps=()
linux_fps=()
for pair in $(seq "$pairs"); do
    start=$(now_ms)
    out=$(cd "$installed" && WINEDEBUG=-all chrt -r 1 "$wine" ./tachyra-cli.exe 2>&1 | fps_of)
    ms=$(($(now_ms) - start))
    windows_fps+=("$out")
    echo "  run $pair: Windows tachyra-cli.exe under Wine ${out:-(no result)} fps, $(seconds "$ms") s"
    start=$(now_ms)
    out=$(cd "$linux_stage" && ./tachyra-cli 2>&1 | fps_of)
    ms=$(($(now_ms) - start))
    linux_fps+=("$out")
    echo "  run $pair: Linux tachyra-cli                ${out:-(no result)} fps, $(seconds "$ms") s"
done
windows_median=$(printf '%s\n' "${windows_fps[@]}" | median)
linux_median=$(printf '%s\n' "${linux_fps[@]}" | median)
echo
echo "Medians of $pairs runs: Windows under Wine $windows_median fps, Linux $linux_median fps," \
    "Windows/Linux $(awk -v a="$windows_median" -v b="$linux_median" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }')"
tachyra_uninstall "$installed"
