#!/usr/bin/env bash
# Sets everything up and starts Tachyra: the packages that building and
# running need, the programs alone (no tests), the staged program folder with
# the encoder adapter and the full-length test clip (made once, then kept,
# its progress shown), then the desktop program from its folder. Without a
# display it runs the headless front end instead. Arguments go to tachyra-cli.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
set_up_and_build_programs

stage=$build/stage
clip=$stage/x264/SVT_1080p50.mkv
# The reference clip only: one made by an earlier version, or changed, is made again.
if [ ! -f "$clip" ] || ! is_reference_clip "$clip"; then
    echo "Making the test clip (once; it is kept in $stage/x264)..."
    "$top/tools/make-clip.sh" --progress "$clip" | clip_progress
    if ! is_reference_clip "$clip"; then
        echo "The clip tool made another clip than the reference: check that ffmpeg and x264 are Debian 12's." >&2
        rm -f "$clip"
        exit 1
    fi
fi

cd "$stage"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ./tachyra
fi
echo "No display found: running the headless front end tachyra-cli instead."
exec ./tachyra-cli "$@"
