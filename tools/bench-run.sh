#!/usr/bin/env bash
# Benchmark of the benchmark: does running the encoder through Tachyra cost
# frame rate? Runs, interleaved, the stock encoder alone (at real-time
# priority, as Tachyra starts it) and tachyra-cli on the same clip, idle and
# then while other processes keep every core busy, and prints the medians and
# their ratios.
#   bench-run.sh [STAGE_DIR] [PAIRS]
set -euo pipefail

. "$(dirname "$0")/lib.sh"
stage=${1:-$top/build/stage}
pairs=${2:-3}
clip=$stage/x264/SVT_1080p50.mkv
[ -x "$stage/tachyra-cli" ] || { echo "no $stage/tachyra-cli: build first" >&2; exit 1; }
[ -f "$clip" ] || { echo "no clip: run tools/make-clip.sh $clip" >&2; exit 1; }
threads=$(nproc)

fps_of() { sed -n 's/.*encoded [0-9]* frames, \([0-9.]*\) fps.*/\1/p' | tail -n 1; }

bare() {
    # The same argument list as the run, without the option the adapter drops.
    (cd "$stage" && chrt -r 1 x264 -o /dev/null x264/SVT_1080p50.mkv 2>&1 | tr '\r' '\n' | fps_of)
}
tachyra() {
    (cd "$stage" && ./tachyra-cli 2>&1 | tr '\r' '\n' | fps_of)
}

load_pids=()
start_load() {
    for _ in $(seq "$threads"); do
        sh -c 'while :; do :; done' &
        load_pids+=($!)
    done
}
stop_load() { kill "${load_pids[@]}" 2>/dev/null || true; wait "${load_pids[@]}" 2>/dev/null || true; load_pids=(); }
trap stop_load EXIT

measure() {
    local label=$1 b=() t=()
    for i in $(seq "$pairs"); do
        b+=("$(bare)")
        t+=("$(tachyra)")
        echo "  $label pair $i: bare ${b[-1]} fps, tachyra ${t[-1]} fps"
    done
    bare_median=$(printf '%s\n' "${b[@]}" | median)
    tachyra_median=$(printf '%s\n' "${t[@]}" | median)
}

echo "Clip: $clip ($threads logical processors, $pairs interleaved pairs each)"
measure idle
idle_bare=$bare_median idle_tachyra=$tachyra_median
start_load
measure loaded
stop_load
load_bare=$bare_median load_tachyra=$tachyra_median

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }
echo
echo "idle:   bare $idle_bare fps, tachyra $idle_tachyra fps, tachyra/bare $(ratio "$idle_tachyra" "$idle_bare") (target >= 0.995)"
echo "loaded: bare $load_bare fps, tachyra $load_tachyra fps, tachyra/bare $(ratio "$load_tachyra" "$load_bare")"
echo "tachyra loaded/idle $(ratio "$load_tachyra" "$idle_tachyra") (target >= 0.97); bare loaded/idle $(ratio "$load_bare" "$idle_bare")"
