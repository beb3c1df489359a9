#!/usr/bin/env bash
# tools/bench-server.sh on two builds of tachyra-server in turn, so that both
# meet the same load of a shared machine, and their figures side by side:
# the table against nginx (its part 1), the submissions a second on SQLite
# (part 3) and the site's pages against nginx (part 6). Not a test.
#   bench-server-builds.sh OLD-BUILD NEW-BUILD [ROUNDS]
# Each round (ROUNDS, default 1) runs the benchmark on both builds, the old
# one first in odd rounds and the new one first in even ones. The BENCH_
# variables reach every run (BENCH_SITE_MACHINES and BENCH_SITE_REPORTS make
# part 6 smaller on a busy machine). Each run's whole output is kept in a
# folder named at the start. Run it inside a private PID namespace:
#   unshare -p -f --mount-proc tools/bench-server-builds.sh OLD NEW
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage="usage: $0 OLD-BUILD NEW-BUILD [ROUNDS]"
old=$(cd "${1:?$usage}" && pwd)
new=$(cd "${2:?$usage}" && pwd)
rounds=${3:-1}
out=$(mktemp -d /tmp/tachyra-bench-builds-XXXXXX)
echo "Outputs in $out; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"

for round in $(seq "$rounds"); do
    order=(old new)
    [ $((round % 2)) -eq 1 ] || order=(new old)
    for which in "${order[@]}"; do
        build=$old
        [ "$which" = new ] && build=$new
        echo "Round $round: $which ($build), load $(cut -d' ' -f1-3 /proc/loadavg)"
        "$here/bench-server.sh" "$build" >"$out/$which-$round.txt" 2>&1 ||
            { echo "bench-server.sh failed on $build:" >&2; tail -n 20 "$out/$which-$round.txt" >&2; exit 1; }
    done
done

# The figures of one output: the table's ratios, the SQLite submissions and
# the ratios of the three pages, one a line.
figures() {
    awk '
        /^[0-9]\. / { part = substr($0, 1, 1) + 0 }
        part == 1 && /ratio .* of nginx/ { sub(/^ */, ""); print "table: " $0 }
        part == 3 && /accepted\/s/ { match($0, /[0-9]+ accepted\/s/); print "SQLite submissions: " substr($0, RSTART, RLENGTH) }
        part == 6 && /: rates of the/ { page = $0; sub(/^ */, "", page); sub(/: rates.*/, "", page) }
        part == 6 && /ratio .* of nginx/ { sub(/^ */, ""); print page ": " $0 }
    ' "$1"
}
for round in $(seq "$rounds"); do
    for which in old new; do
        echo
        echo "$which, round $round:"
        figures "$out/$which-$round.txt" | sed 's/^/  /'
    done
done
