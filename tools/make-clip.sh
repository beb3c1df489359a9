#!/usr/bin/env bash
# Makes Tachyra's test clip: 1920x1080 at 50 frames per second, synthetic but
# with real work for an encoder (moving patterns, changing texture and grain), H.264 at
# about 30 Mbit/s in Matroska.
#   make-clip.sh [--progress] OUTPUT [FRAMES [WIDTHxHEIGHT]]
# FRAMES defaults to 500; tests pass a few frames and a small size.
# --progress prints "frame N of FRAMES" lines on standard output as it goes
# (the installed programs show them while they make a user's clip).
set -euo pipefail

progress=0
if [ "${1:-}" = "--progress" ]; then
    progress=1
    shift
fi
out=${1:?usage: make-clip.sh [--progress] OUTPUT [FRAMES [WIDTHxHEIGHT]]}
frames=${2:-500}
size=${3:-1920x1080}
rate=50

command -v ffmpeg >/dev/null || { echo "make-clip: ffmpeg is not installed" >&2; exit 1; }

w=${size%x*}
h=${size#*x}
tmp="${out}.part.mkv"
trap 'rm -f "$tmp"' EXIT
# testsrc2 moves and scrolls; a game of life, drawn in quarter resolution and
# blown up, adds texture that changes every frame; temporal noise adds grain
# that defeats skip blocks.
report=()
if [ "$progress" = 1 ]; then
    report=(-progress pipe:1 -stats_period 0.25)
fi
ffmpeg -nostdin -hide_banner -loglevel error -y "${report[@]}" \
    -f lavfi -i "testsrc2=size=${size}:rate=${rate}" \
    -f lavfi -i "life=size=$((w / 4))x$((h / 4)):rate=${rate}:ratio=0.5:seed=2026:death_color=#203040:life_color=#d0c080:mold=10:mold_color=#605040,scale=${w}:${h}:flags=neighbor" \
    -filter_complex "[1]format=yuv420p[tex];[0]format=yuv420p[base];[base][tex]blend=all_mode=overlay:all_opacity=0.6,noise=alls=8:allf=t,format=yuv420p" \
    -frames:v "$frames" \
    -c:v libx264 -preset fast -b:v 30M -maxrate 30M -bufsize 60M \
    -f matroska "$tmp" |
    while IFS='=' read -r key value; do
        if [ "$key" = frame ]; then
            echo "frame $value of $frames"
        fi
    done
mv -f "$tmp" "$out"
trap - EXIT
