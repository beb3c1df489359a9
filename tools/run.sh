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
if [ ! -f "$clip" ]; then
    echo "Making the test clip (once; it is kept in $stage/x264)..."
    "$top/tools/make-clip.sh" --progress "$clip" | clip_progress
fi

cd "$stage"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ./tachyra
fi
echo "No display found: running the headless front end tachyra-cli instead."
exec ./tachyra-cli "$@"
