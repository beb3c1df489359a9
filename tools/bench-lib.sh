# Shell functions shared by the server benchmarks; sourced, never run.

# bench_programs NAME BUILD-DIR TOOL...: sets server_program, make_reports
# and bench_submit from the build folder, and ends the benchmark NAME when
# one of them or one of the TOOLs is missing.
bench_programs() {
    local name=$1 build program tool
    build=$(cd "$2" && pwd)
    shift 2
    server_program=$build/stage/tachyra-server
    make_reports=$build/tools/make-reports
    bench_submit=$build/tools/bench-submit
    for program in "$server_program" "$make_reports" "$bench_submit"; do
        [ -x "$program" ] || { echo "$name: $program is missing; build first" >&2; exit 1; }
    done
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is missing (tools/setup.sh --tests installs it)" >&2; exit 1; }
    done
}

# Resident memory of process PID in MB.
rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

# wrk's time ("812.00us", "1.20ms", "2.01s") in milliseconds.
to_ms() {
    awk -v t="$1" 'BEGIN {
        if (t ~ /us$/) { sub(/us$/, "", t); printf "%.2f", t / 1000 }
        else if (t ~ /ms$/) { sub(/ms$/, "", t); printf "%.2f", t }
        else if (t ~ /s$/) { sub(/s$/, "", t); printf "%.2f", t * 1000 }
        else print t }'
}

# The address that a starting server writes into its LOG once it listens;
# fails when none came within listen_tries looks, 50 ms apart (10 s).
listen_tries=200
listening_url() {
    local log=$1 url
    for _ in $(seq "$listen_tries"); do
        url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$log" | head -n1 || true)
        [ -n "$url" ] && { echo "$url"; return 0; }
        sleep 0.05
    done
    return 1
}
