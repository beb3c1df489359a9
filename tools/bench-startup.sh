#!/usr/bin/env bash
# Start-up time of the desktop program: from launching the process to its
# main window first drawn on the screen, with the real machine probe, under a
# virtual X display. The program prints when its window was first drawn when
# TACHYRA_REPORT_STARTUP=1 is set, then closes itself; this script takes the
# time just before it launches the program and prints, per run and as the
# median, launch-to-window (exec and library loading included) and
# main-to-window (from the program's entry point).
#   bench-startup.sh [STAGE_DIR] [RUNS]
set -euo pipefail

. "$(dirname "$0")/lib.sh"
stage=${1:-$top/build/stage}
runs=${2:-10}
[ -x "$stage/tachyra" ] || { echo "no $stage/tachyra: build first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "needs Xvfb" >&2; exit 1; }

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done


launch_ms=()
main_ms=()
for run in $(seq "$runs"); do
    before_us=$(( $(date +%s%N) / 1000 ))
    line=$(cd "$stage" && DISPLAY=":$display" TACHYRA_REPORT_STARTUP=1 timeout 60 ./tachyra 2>/dev/null \
           | grep -m1 '^main-window-shown' || true)
    [ -n "$line" ] || { echo "run $run: no report from the program" >&2; exit 1; }
    shown_us=$(sed -n 's/.*epoch_us=\([0-9]*\).*/\1/p' <<<"$line")
    since_main_us=$(sed -n 's/.*since_main_us=\([0-9]*\).*/\1/p' <<<"$line")
    launch=$(awk -v a="$shown_us" -v b="$before_us" 'BEGIN { printf "%.1f", (a - b) / 1000 }')
    main=$(awk -v a="$since_main_us" 'BEGIN { printf "%.1f", a / 1000 }')
    printf 'run %2d: launch to window %7s ms   main to window %7s ms\n' "$run" "$launch" "$main"
    launch_ms+=("$launch")
    main_ms+=("$main")
done
printf 'median: launch to window %7s ms   main to window %7s ms   (target: 400 ms)\n' \
    "$(printf '%s\n' "${launch_ms[@]}" | median)" "$(printf '%s\n' "${main_ms[@]}" | median)"
