#!/usr/bin/env bash
# Is the first encode after a pause slower than the ones after it, and does a
# cheap step right before it help? Twice: the machine idles, then tachyra-cli
# makes five back-to-back encodes (--runs 5 --warmup 0), once as it is and
# once with the step in front of it: the clip read into the page cache and
# every processor kept busy until the encoder of the first run has started
# (the encoder's real-time priority takes the processors from the spinners).
# Prints each encode's frame rate, the time the hypervisor stole and other
# processes' share during it, and whether the first encode is within 2 % of
# the median of the other four.
#   bench-warmup.sh [STAGE_DIR]
#   IDLE=S      seconds of idling before each series (default 30)
#   FRAMES=N    encode a clip of N frames made for this, in a program folder of
#               its own, instead of the stage's full clip (for a quick check;
#               a build with its tests only, which alone takes such a clip)
# Run it inside a PID namespace of its own (unshare -p -f --mount-proc), on a
# machine that has nothing else to do.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
stage=${1:-$top/build/stage}
idle=${IDLE:-30}
frames=${FRAMES:-}
runs=5
[ -x "$stage/tachyra-cli" ] || { echo "no $stage/tachyra-cli: build first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 to read the JSON export" >&2; exit 1; }

scratch=$(mktemp -d)
spinners=()
stop_spinners() {
    [ ${#spinners[@]} -gt 0 ] || return 0
    kill "${spinners[@]}" 2>/dev/null || true
    wait "${spinners[@]}" 2>/dev/null || true
    spinners=()
}
trap 'stop_spinners; rm -rf "$scratch"' EXIT

# The program folder the series run in.
if [ -n "$frames" ]; then
    folder=$scratch/program
    mkdir -p "$folder/x264"
    cp "$stage/tachyra-cli" "$folder/"
    cp "$stage/x264/x264" "$stage/x264/Readme.txt" "$folder/x264/"
    "$top/tools/make-clip.sh" "$folder/x264/SVT_1080p50.mkv" "$frames"
    # Not the reference clip: the programs take it, and its frames, as a test's clip.
    TACHYRA_TEST_CLIP_REFERENCE="$(stat -c %s "$folder/x264/SVT_1080p50.mkv"):$(sha256sum <"$folder/x264/SVT_1080p50.mkv" | cut -d' ' -f1):$frames"
    export TACHYRA_TEST_CLIP_REFERENCE
else
    folder=$stage
fi
clip=$folder/x264/SVT_1080p50.mkv
[ -f "$clip" ] || { echo "no clip: run tools/make-clip.sh $clip" >&2; exit 1; }

# Reads the series' JSON: one line per encode, then the verdict on the first.
report() {
    python3 - "$1" <<'EOF'
import json, sys
def percent(value):
    return "n/a" if value is None else "%.2f %%" % value
for run in json.load(open(sys.argv[1]))["runs"]:
    print("  encode %d: %7.2f fps   steal %-8s other processes %-8s priority %s" % (
        run["run"], run["fps"], percent(run["stealPercent"]), percent(run["otherProcessesPercent"]),
        run["encoderPriority"]))
EOF
    local rates rest
    mapfile -t rates < <(python3 -c 'import json, sys
for run in json.load(open(sys.argv[1]))["runs"]:
    print(run["fps"])' "$1")
    if [ ${#rates[@]} -lt 2 ]; then
        echo "  fewer than two encodes finished"
        return 0
    fi
    rest=$(printf '%s\n' "${rates[@]:1}" | median)
    awk -v first="${rates[0]}" -v median="$rest" -v others=$((${#rates[@]} - 1)) 'BEGIN {
        ratio = median ? first / median : 0
        off = ratio > 1 ? ratio - 1 : 1 - ratio
        printf "  first %.2f fps, median of the other %d %.2f fps: %.2f %% of it, %s\n", first, others, median,
            ratio * 100, off <= 0.02 ? "within 2 %" : "NOT within 2 %"
    }'
}

series() {
    local step=$1 json=$scratch/series-$1.json
    echo "Idling ${idle} s"
    sleep "$idle"
    local cli
    if [ "$step" = with ]; then
        cat "$clip" >/dev/null
        for _ in $(seq "$(nproc)"); do
            sh -c 'while :; do :; done' &
            spinners+=($!)
        done
    fi
    (cd "$folder" && exec ./tachyra-cli --runs "$runs" --warmup 0 --quiet --json "$json" >/dev/null) &
    cli=$!
    if [ "$step" = with ]; then
        # The encode's command line names the clip; the version query does not.
        for _ in $(seq 600); do
            pgrep -P "$cli" -f SVT_1080p50.mkv >/dev/null && break
            kill -0 "$cli" 2>/dev/null || break
            sleep 0.05
        done
        stop_spinners
    fi
    wait "$cli" || echo "  tachyra-cli ended with status $?"
    echo "Five encodes $step the step:"
    report "$json"
}

echo "Clip: $clip ($(nproc) logical processors, idle ${idle} s before each series)"
series without
series with
