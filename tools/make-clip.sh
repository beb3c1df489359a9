#!/usr/bin/env bash
# Makes Tachyra's test clip: 1920x1080 at 50 frames per second, 500 frames,
# synthetic but with real work for an encoder (moving patterns, changing
# texture and grain), H.264 at about 30 Mbit/s in Matroska.
#   make-clip.sh [--progress] [--ffmpeg PROGRAM] OUTPUT [FRAMES [WIDTHxHEIGHT]]
# FRAMES defaults to 500 and the size to 1920x1080: that is the reference
# clip, whose SHA-256 and size the programs know (report/ClipReference.h) and
# check before every run. Tests pass a few frames and a small size.
# --progress prints "frame N of FRAMES" lines on standard output as it goes
# (the installed programs show them while they make a user's clip).
# The ffmpeg that runs is /usr/bin/ffmpeg, Debian's, whatever PATH holds;
# --ffmpeg names another one, and every error says which one ran.
#
# The clip is the same bytes on every machine with Debian 12's ffmpeg and x264,
# whatever its processors, and for every run and user:
# - ffmpeg's own code runs without vector instructions (-cpuflags 0): some of
#   its vector paths (the scaler's colour conversion among them) round
#   differently from its C code and from each other;
# - the encoder's vector code is pinned by name for the architecture of the
#   ffmpeg that runs, so that it never depends on what the processor offers:
#   on x86-64 the SSE2 level that every x86-64 processor has, on arm64 NEON
#   (which every arm64 processor has); at those levels its frames equal its C
#   code's, except the macroblock tree's estimate, which is off (mbtree=0). An
#   architecture without known settings runs the C code, and its clip is kept
#   only when it is the reference clip (only the full clip can be checked);
#   the settings taken are said on standard error;
# - constant quality (crf) without VBV and a fixed thread count: the bit-rate
#   controls and an automatic thread count are what make encodes differ from
#   run to run and machine to machine;
# - no identifiers, dates or version strings in the container (bitexact) and
#   no metadata; a fixed locale for the number parsing.
# Changing any of this (or the source's filters) changes the reference clip,
# and with it every result: report/ClipReference.h must change with it.
set -euo pipefail
export LC_ALL=C

usage="usage: make-clip.sh [--progress] [--ffmpeg PROGRAM] OUTPUT [FRAMES [WIDTHxHEIGHT]]"
progress=0
ffmpeg=/usr/bin/ffmpeg
while [ $# -gt 0 ]; do
    case $1 in
    --progress) progress=1; shift ;;
    --ffmpeg) ffmpeg=${2:?$usage}; shift 2 ;;
    *) break ;;
    esac
done
out=${1:?$usage}
frames=${2:-500}
size=${3:-1920x1080}
rate=50

# Which ffmpeg ran, and its version, for the errors.
ffmpeg_named() {
    local version
    version=$("$ffmpeg" -hide_banner -version 2>/dev/null | head -n 1) || true
    echo "$ffmpeg${version:+ ($version)}"
}
if [ ! -x "$ffmpeg" ] || [ -d "$ffmpeg" ]; then
    echo "make-clip: the ffmpeg \"$ffmpeg\" is not there or cannot be run; the clip is made with Debian 12's ffmpeg (package ffmpeg)" >&2
    exit 1
fi

# The reference clip, as report/ClipReference.h has it (a test holds the two
# alike); a test may name another one as SIZE:SHA256.
reference_size=38544081
reference_sha256=3c8bd8e0b0efbd81a7e331bb26048db3894064c6ec668045d1980816baf81278
if [ -n "${TACHYRA_TEST_MAKE_CLIP_REFERENCE:-}" ]; then
    reference_size=${TACHYRA_TEST_MAKE_CLIP_REFERENCE%%:*}
    reference_sha256=${TACHYRA_TEST_MAKE_CLIP_REFERENCE#*:}
fi

# The architecture of the ffmpeg that runs (its ELF machine number), which
# need not be the shell's: an arm64 ffmpeg may run under qemu-user.
ffmpeg_architecture() {
    local real machine
    real=$(readlink -f "$ffmpeg")
    if [ "$(head -c 4 "$real" | od -An -c | tr -d ' \n')" = '177ELF' ]; then
        machine=$(od -An -tu2 -j18 -N2 "$real" | tr -d ' \n')
        case $machine in
        62) echo x86_64 ;;
        183) echo aarch64 ;;
        *) echo "ELF machine $machine" ;;
        esac
    else
        uname -m
    fi
}
architecture=${TACHYRA_TEST_CLIP_ARCHITECTURE:-$(ffmpeg_architecture)}

# The encoder's settings by architecture; a test may take the encoder's C
# code instead (TACHYRA_TEST_CLIP_NO_ASM=1) to show that the pinned level
# gives the same bytes.
check_result=0
case $architecture in
x86_64)
    encoder_asm=MMX2,SSE,SSE2,SSE2Fast
    said="x86-64, the encoder at the SSE2 level (asm=$encoder_asm)"
    ;;
aarch64 | arm64)
    encoder_asm=ARMv8,NEON
    said="arm64, the encoder's NEON code (asm=$encoder_asm)"
    ;;
*)
    if { [ "$frames" != 500 ] || [ "$size" != 1920x1080 ]; } && [ -z "${TACHYRA_TEST_MAKE_CLIP_REFERENCE:-}" ]; then
        echo "make-clip: no encoder settings are known for the architecture \"$architecture\", and only the full reference clip (500 frames, 1920x1080) could be checked; no clip was made" >&2
        exit 2
    fi
    encoder_asm=0
    check_result=1
    said="\"$architecture\" has no known settings: the encoder's C code, the clip kept only if it is the reference clip"
    ;;
esac
if [ "${TACHYRA_TEST_CLIP_NO_ASM:-}" = 1 ]; then
    encoder_asm=0
    said="$said, but the C code for a test (asm=0)"
fi
echo "make-clip: settings for $said" >&2
x264_params="threads=16:mbtree=0:asm=${encoder_asm}"

w=${size%x*}
h=${size#*x}
# A fresh name beside the output, so that two makers never share one; the
# clip appears under its own name only when it is whole.
tmp=$(mktemp --suffix=.part "${out}.XXXXXX")
maker=
# The clean-up runs to its end whatever comes meanwhile: a program that
# cancels the making may signal the whole group again and again until this
# ends, and a signal would otherwise end the clean-up half way. The
# unfinished file goes first, and again once the encoder has ended (in case
# it had not opened its output yet).
cleanup() {
    trap '' TERM INT HUP
    rm -f "$tmp"
    if [ -n "$maker" ]; then
        kill -TERM "$maker" 2>/dev/null || true
        wait "$maker" 2>/dev/null || true
    fi
    rm -f "$tmp"
}
trap cleanup EXIT
# A signal (Ctrl-C, or the program that started this ending) stops the
# encoder at once; the EXIT trap removes the unfinished file. Further
# signals are ignored from the first one on.
trap 'trap "" TERM INT HUP; exit 143' TERM
trap 'trap "" TERM INT HUP; exit 130' INT
trap 'trap "" TERM INT HUP; exit 129' HUP

progress_lines() {
    while IFS='=' read -r key value; do
        if [ "$key" = frame ]; then
            echo "frame $value of $frames"
        fi
    done
}
report=()
if [ "$progress" = 1 ]; then
    report=(-progress pipe:1 -stats_period 0.25)
fi

# testsrc2 moves and scrolls; a game of life, drawn in quarter resolution and
# blown up, adds texture that changes every frame; temporal noise adds grain
# that defeats skip blocks. All of it is made inside one filter graph in
# yuv420p, so no conversion is left to chance.
graph="testsrc2=size=${size}:rate=${rate},format=yuv420p[base];"
graph+="life=size=$((w / 4))x$((h / 4)):rate=${rate}:ratio=0.5:seed=2026:death_color=#203040:life_color=#d0c080:mold=10:mold_color=#605040,"
graph+="scale=${w}:${h}:flags=neighbor,format=yuv420p[tex];"
graph+="[base][tex]blend=all_mode=overlay:all_opacity=0.6,noise=alls=8:allf=t,format=yuv420p"

# The encode runs in the background so that a signal reaches the traps at
# once instead of after the encode.
"$ffmpeg" -nostdin -hide_banner -loglevel error -y -cpuflags 0 "${report[@]}" \
    -filter_complex "$graph" \
    -frames:v "$frames" \
    -c:v libx264 -preset fast -crf 21.9 -x264-params "$x264_params" \
    -flags:v +bitexact -fflags +bitexact -map_metadata -1 \
    -f matroska "$tmp" > >(if [ "$progress" = 1 ]; then progress_lines; else cat; fi) &
maker=$!
status=0
wait "$maker" || status=$?
maker=
if [ "$status" != 0 ]; then
    echo "make-clip: $(ffmpeg_named) failed with exit status $status; the clip was not made" >&2
    exit "$status"
fi
if [ "$check_result" = 1 ]; then
    actual_size=$(stat -c %s "$tmp")
    actual_sha256=$(sha256sum <"$tmp" | cut -d' ' -f1)
    if [ "$actual_size" != "$reference_size" ] || [ "$actual_sha256" != "$reference_sha256" ]; then
        echo "make-clip: on \"$architecture\" the clip is not the reference clip ($actual_size bytes, SHA-256 $actual_sha256); it was not kept" >&2
        exit 1
    fi
    echo "make-clip: the clip is the reference clip" >&2
fi
# mktemp made the file for its owner alone; the clip gets the usual rights.
chmod "$(printf '%o' $((0666 & ~$(umask))))" "$tmp"
mv -f "$tmp" "$out"
trap - EXIT
