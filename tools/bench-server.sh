#!/usr/bin/env bash
# Figures of tachyra-server, printed (not a test):
#   1. GET /Results.txt with 1,000 rows: wrk with 256 connections for 10 s,
#      side by side with nginx serving the same bytes as a static file,
#      taking turns for BENCH_ROUNDS rounds (default 3); request rates, p50,
#      p99, the processor time the server spent a request, and the ratios
#      (BENCH_TABLE_ONLY=1 stops after this one);
#   2. a GET /Results.txt while 1,000 idle connections are open;
#   3. 16 clients submitting 2,000 distinct valid reports: accepted a second;
#   4. resident memory with 100,000 stored reports (after a restart on them).
#   5. the submissions of 3 on PostgreSQL, spread over two servers on one
#      database (a private cluster), beside the SQLite figure, and the read
#      rate of /Results.txt on each server meanwhile.
#   6. the results site over a database of BENCH_SITE_MACHINES machines
#      (100,000, four clocks of each processor) and BENCH_SITE_REPORTS reports
#      (1,000,000), filled by SQL: every page kind (the processors' ranking,
#      the machines', a search, a processor's page, a machine's page, a
#      report's page, compare, the JSON of the processors and a card), each
#      with wrk beside nginx serving a file of the same bytes. BENCH_SITE_ONLY=1
#      runs only this part.
#   7. BENCH_SCALE=1 runs only this longer part: one SQLite server, then two
#      PostgreSQL servers on one database, filled by SQL in steps to each size
#      of BENCH_SCALE_SIZES ("1000000"; "1000000 10000000" for both) over
#      BENCH_SCALE_MACHINES machines (20,000): accepted submissions a second
#      at 0 and at each size (the median of BENCH_SCALE_ROUNDS rounds, 3, of
#      BENCH_SCALE_SUBMISSIONS, 8,000, after one more that is not counted), the restart until the first answer,
#      resident memory, the database's size, and the p99 of GET /Results.txt
#      and of a machine's page while the submissions run.
# Usage: tools/bench-server.sh [BUILD-DIR]    (default: build)
# Run it inside a private PID namespace on a shared machine:
#   unshare -p -f --mount-proc tools/bench-server.sh
set -euo pipefail
. "$(dirname "$0")/bench-lib.sh"

bench_programs bench-server "${1:-build}" wrk nginx curl python3

work=$(mktemp -d /tmp/tachyra-bench-server-XXXXXX)
server_pid=""
nginx_pid=""
pg_cluster=""
pg_pids=()
cleanup() {
    for pid in "${pg_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    [ -n "$pg_cluster" ] && "$(dirname "$0")/postgres-cluster.sh" stop "$pg_cluster" >/dev/null 2>&1
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

threads=$(( $(nproc) < 8 ? $(nproc) : 8 ))

# Starts tachyra-server on a free port on DATA; sets server_pid and server_url.
start_server() {
    local data=$1 log=$work/server-$RANDOM.log
    "$server_program" --listen 127.0.0.1:0 --data "$data" --rate-limit 0 --threads "$threads" 2>"$log" &
    server_pid=$!
    server_url=$(listening_url "$log") && return 0
    echo "bench-server: the server did not start:" >&2
    cat "$log" >&2
    exit 1
}
stop_server() {
    kill "$server_pid"
    wait "$server_pid" || true
    server_pid=""
}

# Processor time of these processes and all their threads, in clock ticks.
cpu_ticks() {
    local pid total=0
    for pid in "$@"; do
        total=$(( total + $(cat /proc/"$pid"/task/*/stat 2>/dev/null | awk '{ t += $14 + $15 } END { print t + 0 }') ))
    done
    echo "$total"
}

# wrk's rate and latency percentiles of one URL, and the processor time the
# serving processes PIDS spent a request: "rate p50 p99 us" (ms, microseconds).
# With measure_script set, wrk runs that script (step 6 sends an Accept).
measure_script=""
measure() {
    local url=$1 out before after
    shift
    before=$(cpu_ticks "$@")
    out=$(wrk -t4 -c256 -d10s --latency ${measure_script:+-s "$measure_script"} "$url")
    after=$(cpu_ticks "$@")
    local rate p50 p99 requests
    rate=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
    p50=$(awk '$1 == "50%" { print $2 }' <<<"$out")
    p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
    requests=$(awk '/ requests in / { print $1 }' <<<"$out")
    echo "$rate $(to_ms "$p50") $(to_ms "$p99") $(awk -v t=$(( after - before )) -v hz="$(getconf CLK_TCK)" -v n="$requests" \
        'BEGIN { printf "%.1f", (n > 0 ? t / hz * 1e6 / n : 0) }')"
}

# The accepted submissions a second of bench-submit's first line.
rate_of() { sed -n 's/.*: \([0-9]*\) accepted\/s.*/\1/p' <<<"$1" | head -n1; }

# A private PostgreSQL cluster in the work folder with a database "tachyra":
# sets pg_database, or fails with the reason in postgres_failure.
pg_database=""
postgres_failure=""
start_postgres() {
    chmod 755 "$work"
    pg_cluster=$work/postgres
    local url
    if ! url=$("$(dirname "$0")/postgres-cluster.sh" start "$pg_cluster" 2>"$work/postgres.err"); then
        postgres_failure=$(tr '\n' ' ' <"$work/postgres.err")
        return 1
    fi
    psql -X -q -d "$url" -c "CREATE DATABASE tachyra"
    pg_database=${url/\/postgres\?//tachyra?}
}
# start_pg INDEX: a server on the database, in pg_pids[INDEX] and pg_urls[INDEX].
pg_urls=()
start_pg() {
    local log=$work/postgres-$1-$RANDOM.log
    "$server_program" --listen 127.0.0.1:0 --database "$pg_database" --rate-limit 0 --threads "$threads" 2>"$log" &
    pg_pids[$1]=$!
    pg_urls[$1]=$(listening_url "$log") ||
        { echo "bench-server: a server on PostgreSQL did not start:" >&2; cat "$log" >&2; exit 1; }
}
stop_pg() { kill "${pg_pids[$1]}"; wait "${pg_pids[$1]}" 2>/dev/null || true; }

echo "tachyra-server benchmark on $(nproc) processors, server and nginx with $threads threads/workers"
echo "(the machine is shared with other builds: the figures are noisy)"
echo

nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/www" "$work/nginx"
# nginx's workers run as another user.
chmod 755 "$work" "$work/www"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes $threads;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    keepalive_requests 1000000;
    types { text/plain txt; text/html html; }
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
    }
}
EOF
start_nginx() {
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
    nginx_pid=$!
    for _ in $(seq 100); do
        curl -s "http://127.0.0.1:$nginx_port/" -o /dev/null && break
        sleep 0.05
    done
}
stop_nginx() { kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""; }
rounds=${BENCH_ROUNDS:-3}
median_run() { sort -n -k1,1 "$1" | sed -n "$(( (rounds + 1) / 2 ))p"; }
# compare NAME SERVER-URL NGINX-URL: in turn, so that both meet the same load
# of the shared machine; the round with the median rate of each counts.
compare() {
    local name=$1 server=$2 static=$3
    : >"$work/server-runs"; : >"$work/nginx-runs"
    for _ in $(seq "$rounds"); do
        measure "$server" >>"$work/server-runs"
        measure "$static" >>"$work/nginx-runs"
    done
    local server_rate server_p50 server_p99 nginx_rate nginx_p50 nginx_p99
    read -r server_rate server_p50 server_p99 _ < <(median_run "$work/server-runs")
    read -r nginx_rate nginx_p50 nginx_p99 _ < <(median_run "$work/nginx-runs")
    echo "   $name: rates of the $rounds rounds: tachyra-server $(cut -d' ' -f1 "$work/server-runs" | tr '\n' ' ')/ nginx $(cut -d' ' -f1 "$work/nginx-runs" | tr '\n' ' ')"
    printf '   %-15s %12s req/s   p50 %7s ms   p99 %7s ms   (median round)\n' tachyra-server "$server_rate" "$server_p50" "$server_p99"
    printf '   %-15s %12s req/s   p50 %7s ms   p99 %7s ms   (median round)\n' nginx "$nginx_rate" "$nginx_p50" "$nginx_p99"
    awk -v a="$server_rate" -v b="$nginx_rate" -v p="$server_p99" -v q="$nginx_p99" 'BEGIN {
        printf "   ratio %.2f of nginx'"'"'s rate (target at least 0.5; the site'"'"'s pages 1.0), p99 %s ms (target under 20; the site'"'"'s pages at most 1.2 of nginx'"'"'s: %.2f)\n", a / b, p, (q > 0 ? p / q : 0) }'
}

# Reports filled by SQL have no machines' figures yet: the SQL that takes the
# schema back to the version before them (and the index by time and the
# votes that came after), so that the server's next start counts them from
# the reports and makes the indexes, as the migrations do.
before_machines() {
    echo "DROP TABLE processors; DROP TABLE machines; DROP TABLE change_log; DROP TABLE change_log_start;"
    echo "DROP INDEX reports_published_rates; DROP INDEX reports_published_by_time;"
    echo "DROP TABLE votes; DROP TABLE vote_keys; ALTER TABLE reports DROP COLUMN vote;"
    echo "CREATE INDEX reports_by_label_time ON reports(label, received_ms, id);"
}
sqlite_before_machines() { before_machines; echo "PRAGMA user_version = 3;"; }
postgres_before_machines() { before_machines; echo "UPDATE schema_version SET version = 3;"; }

scale=${BENCH_SCALE:-}
if [ -n "$scale" ]; then
    BENCH_SITE_ONLY=1
    # A start that counts the machines of millions of reports takes a while.
    listen_tries=20000
fi

if [ -z "${BENCH_SITE_ONLY:-}" ]; then

# 1. The table of 1,000 rows, from the server and from nginx.
"$make_reports" "$work/table-reports" 1000 1000 0
start_server "$work/table-data"
"$bench_submit" "$server_url" "$work/table-reports" 16 >/dev/null
curl -sf "$server_url/Results.txt" -o "$work/www/Results.txt"
rows=$(grep -c $'\r$' "$work/www/Results.txt")
echo "1. GET /Results.txt: $rows rows, $(stat -c %s "$work/www/Results.txt") bytes; wrk -t4 -c256 -d10s"

start_nginx
cmp -s "$work/www/Results.txt" <(curl -sf "http://127.0.0.1:$nginx_port/Results.txt") ||
    { echo "bench-server: nginx does not serve the same bytes" >&2; exit 1; }

# Turn about, as compare does, with the processor time of each side a request.
: >"$work/server-runs"; : >"$work/nginx-runs"
for _ in $(seq "$rounds"); do
    measure "$server_url/Results.txt" "$server_pid" >>"$work/server-runs"
    measure "http://127.0.0.1:$nginx_port/Results.txt" "$nginx_pid" $(pgrep -P "$nginx_pid") >>"$work/nginx-runs"
done
stop_nginx
read -r server_rate server_p50 server_p99 server_cpu < <(median_run "$work/server-runs")
read -r nginx_rate nginx_p50 nginx_p99 nginx_cpu < <(median_run "$work/nginx-runs")
rounds_of() { awk '{ printf "%s (p99 %s ms) ", $1, $3 }' "$1"; }
echo "   the $rounds rounds, req/s: tachyra-server $(rounds_of "$work/server-runs")/ nginx $(rounds_of "$work/nginx-runs")"
printf '   %-15s %12s req/s   p50 %7s ms   p99 %7s ms   %6s us CPU a request   (median round)\n' \
    tachyra-server "$server_rate" "$server_p50" "$server_p99" "$server_cpu"
printf '   %-15s %12s req/s   p50 %7s ms   p99 %7s ms   %6s us CPU a request   (median round)\n' \
    nginx "$nginx_rate" "$nginx_p50" "$nginx_p99" "$nginx_cpu"
awk -v a="$server_rate" -v b="$nginx_rate" -v p="$server_p99" -v q="$nginx_p99" 'BEGIN {
    printf "   ratio %.2f of nginx'"'"'s rate (target at least 1), p99 %.2f of nginx'"'"'s (target at most 1.2), p99 %s ms (target under 20)\n", a / b, p / q, p }'
echo

[ "${BENCH_TABLE_ONLY:-0}" = 1 ] && exit 0

# 2. A GET while 1,000 idle connections are open.
python3 - "$server_url" <<'EOF'
import socket, sys, time, urllib.parse
url = urllib.parse.urlsplit(sys.argv[1])
idle = [socket.create_connection((url.hostname, url.port)) for _ in range(1000)]
for s in idle[::2]:
    s.sendall(b"GET /Results.txt HTTP/1.1\r\nHost: x\r\n")  # a request that never ends
times = []
for _ in range(20):
    start = time.perf_counter()
    s = socket.create_connection((url.hostname, url.port))
    s.sendall(b"GET /Results.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    while s.recv(65536):
        pass
    s.close()
    times.append((time.perf_counter() - start) * 1000)
times.sort()
print("2. GET /Results.txt with 1,000 idle connections open: median %.2f ms, slowest of 20 %.2f ms (target under 100)"
      % (times[len(times) // 2], times[-1]))
EOF
stop_server
echo

# 3. 16 clients, 2,000 distinct valid reports.
"$make_reports" "$work/submit-reports" 2000 500 1000
start_server "$work/submit-data"
sqlite_submit=$("$bench_submit" "$server_url" "$work/submit-reports" 16)
echo "3. $sqlite_submit (target at least 500)"
stop_server
echo

# 4. Memory with 100,000 stored reports.
"$make_reports" "$work/many-reports" 98000 2000 3000
start_server "$work/submit-data"
"$bench_submit" "$server_url" "$work/many-reports" 16 >/dev/null
stored=$("$server_program" --data "$work/submit-data" list | tail -n +2 | wc -l)
curl -sf "$server_url/" -o /dev/null; curl -sf "$server_url/api/results" -o /dev/null
after_submitting=$(rss_mb "$server_pid")
stop_server
start_server "$work/submit-data"
curl -sf "$server_url/" -o /dev/null; curl -sf "$server_url/api/results" -o /dev/null
wrk -t2 -c64 -d2s "$server_url/Results.txt" >/dev/null
after_restart=$(rss_mb "$server_pid")
stop_server
echo "4. $stored stored reports ($(du -sh "$work/submit-data" | cut -f1) on disk): resident $after_submitting MB after submitting them, $after_restart MB after a restart on them and a load (target under 200)"
echo

# 5. The same 2,000 reports on PostgreSQL, through two servers on one database.
echo "5. PostgreSQL: 16 clients submitting the 2,000 reports of 3 to two servers on one database"
if ! start_postgres; then
    echo "   skipped: PostgreSQL did not start: $postgres_failure"
else
start_pg 0; start_pg 1
pg_submit=$("$bench_submit" "${pg_urls[0]},${pg_urls[1]}" "$work/submit-reports" 16 2)
stored=$("$server_program" --database "$pg_database" list | tail -n +2 | wc -l)
echo "   $(head -n1 <<<"$pg_submit") (target at least 500)"
sed -n '2,$p' <<<"$pg_submit" | sed 's/^ */   /'
echo "   accepted a second: PostgreSQL, two servers $(rate_of "$pg_submit"); SQLite, one server $(rate_of "$sqlite_submit"); $stored reports stored"
echo "   (target for the reads: p99 under 50 ms on each server)"
fi
for pid in "${pg_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
pg_pids=()
echo
fi

# 6. The results site over a big database, filled by SQL: report i belongs
# to machine i % BENCH_SITE_MACHINES; every tenth is marked; their bytes are
# stand-ins, not sealed (the pages do not read them).
if [ -z "$scale" ]; then
site_machines=${BENCH_SITE_MACHINES:-100000}
site_reports=${BENCH_SITE_REPORTS:-1000000}
echo "6. The results site: $site_machines machines, $site_reports reports; wrk -t4 -c256 -d10s"
start_server "$work/site-data"
stop_server
fill_started=$(date +%s.%N)
sqlite3 "$work/site-data/reports.sqlite" >/dev/null <<EOF
PRAGMA journal_mode = WAL;
PRAGMA synchronous = OFF;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $site_reports)
INSERT INTO reports(content_key, bytes, label, fps_tenths, result_line, encoder_version, received_ms, conditions, marks)
SELECT randomblob(32), zeroblob(1200),
       CAST('Machine ' || ((i % $site_machines) / 4) || ' @ 3.' || (5 + (i % $site_machines) % 4) || 'GHz ( 8C / 16T )' AS BLOB),
       100 + (i % $site_machines) % 3000 + (i * 7) % 40,
       CAST(((100 + (i % $site_machines) % 3000) / 10) || ' fps - Machine ' || (i % $site_machines) AS BLOB),
       CAST('x264 0.164.3095 baee400' AS BLOB), 1798700000000 + i * 1000,
       CASE WHEN i % 10 = 0 THEN '{"priority":"normal","stealPercent":0.1}' ELSE '' END,
       CASE WHEN i % 10 = 0 THEN 'not real-time priority' ELSE '' END
FROM n;
UPDATE change_counter SET value = value + 1;
$(sqlite_before_machines)
EOF
echo "   filled in $(awk -v s="$fill_started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s, $(du -sh "$work/site-data" | cut -f1) on disk"
restart_started=$(date +%s.%N)
# This start brings the schema up to date and counts the machines.
listen_tries=2000
start_server "$work/site-data"
until curl -sf "$server_url/Results.txt" -o /dev/null; do sleep 0.05; done
echo "   the server answers $(awk -v s="$restart_started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s after its start, resident $(rss_mb "$server_pid") MB"
machine_path=/machines/Machine%2042%20%40%203.5GHz%20%28%208C%20%2F%2016T%20%29
processor_path=/processors/Machine%2042%20%40%20%28%208C%20%2F%2016T%20%29
report_path=/reports/$(( site_reports / 2 ))
compare_path="/compare?m=Machine+42+%40+3.5GHz+%28+8C+%2F+16T+%29&m=Machine+42+%40+3.6GHz+%28+8C+%2F+16T+%29"
pages=(processors:/ machines:/?view=machines search:/?q=machine+4242 processor:$processor_path
       machine:$machine_path report:$report_path compare:$compare_path json:/api/processors
       card:/cards$processor_path)
for page in "${pages[@]}"; do
    curl -sf -H 'Accept: text/html' "$server_url${page#*:}" -o "$work/www/${page%%:*}.html"
done
echo -n "   pages:"
for page in "${pages[@]}"; do echo -n " ${page%%:*} $(stat -c %s "$work/www/${page%%:*}.html")"; done
echo " bytes (a machine of $(( site_reports / site_machines )) reports, a processor of four machines)"
for ask in "/?sort=name&page=500" "/?q=machine+4242" "$machine_path?page=1" "/reports/$(( site_reports / 3 ))"; do
    took=$(curl -sf -o /dev/null -w '%{time_total}' -H 'Accept: text/html' "$server_url$ask")
    echo "   first ask of $ask (not kept yet): $(awk -v t="$took" 'BEGIN { printf "%.1f", t * 1000 }') ms"
done
start_nginx
# The report's address answers a browser's Accept with its page, so every
# request here carries one.
printf 'wrk.headers["Accept"] = "text/html"\n' >"$work/accept-html.lua"
measure_script=$work/accept-html.lua
for page in "${pages[@]}"; do
    compare "${page%%:*}: ${page#*:}" "$server_url${page#*:}" "http://127.0.0.1:$nginx_port/${page%%:*}.html"
done
stop_nginx
stop_server
fi

if [ -n "$scale" ]; then
# 7. Cost with what is stored: report i of the SQL belongs to machine
# i % machines, labelled as make-reports labels them, so that the
# submissions measured go to machines with their share of the reports.
scale_machines=${BENCH_SCALE_MACHINES:-20000}
scale_sizes=${BENCH_SCALE_SIZES:-1000000}
scale_submissions=${BENCH_SCALE_SUBMISSIONS:-8000}
scale_rounds=${BENCH_SCALE_ROUNDS:-3}
echo "7. Cost with what is stored: $scale_machines machines; $scale_rounds rounds of $scale_submissions submissions by 16 clients at each size"
label_sql="'Test CPU ' || (i % $scale_machines) || ' @ ' || (2 + (i % $scale_machines) % 3) || '.5GHz ( ' || (4 + (i % $scale_machines) % 12) || 'C / ' || (8 + (i % $scale_machines) % 24) || 'T )'"
# Millions of rows go in fastest in the order of every index: the content
# keys count up (a real key is a SHA-256, so none of them meets a real
# report's), and the label indexes are made again after the rows.
drop_report_indexes="DROP INDEX reports_by_state; DROP INDEX reports_by_label; DROP INDEX reports_by_label_time;"
make_report_indexes="CREATE INDEX reports_by_state ON reports(hidden, held);
CREATE INDEX reports_by_label ON reports(label);
CREATE INDEX reports_by_label_time ON reports(label, received_ms, id);"
# Machine 42 of make-reports: 2 + 42 % 3, 4 + 42 % 12, 8 + 42 % 24.
machine_path="/machines/Test%20CPU%2042%20%40%202.5GHz%20%28%2010C%20%2F%2026T%20%29"
p99_of() {
    local out
    out=$(wrk -t2 -c16 -d"$1" --latency -H 'Accept: text/html' "$2")
    to_ms "$(awk '$1 == "99%" { print $2 }' <<<"$out")"
}
# submit_under_reads URLS FIRST [SERVERS]: in each of scale_rounds rounds,
# the submissions' rate and the GET p99s of /Results.txt and of the machine's
# page on the first server meanwhile; prints the round of the median rate.
# Round k submits the reports of make-reports numbers from FIRST + k * count,
# after a first round (the numbers after the last round's) that warms up.
submit_under_reads() {
    local urls=$1 first=$2 read_url=${1%%,*} runs=$work/scale-runs round
    : >"$runs"
    # A round that is not counted first: a server that has run for a while
    # has the database's hot pages in the file system's cache.
    local warm=$work/scale-reports-warm warmed
    "$make_reports" "$warm" "$scale_submissions" "$scale_machines" $(( first + scale_rounds * scale_submissions ))
    warmed=$("$bench_submit" "$urls" "$warm" 16 ${3:-}) || true
    rm -rf "$warm"
    echo "   (a first round, not counted: $(rate_of "$warmed") accepted/s)" >&2
    for round in $(seq 0 $(( scale_rounds - 1 ))); do
        local reports=$work/scale-reports-$round
        "$make_reports" "$reports" "$scale_submissions" "$scale_machines" $(( first + round * scale_submissions ))
        ( p99_of 2s "$read_url/Results.txt" >"$work/p99-table"; p99_of 2s "$read_url$machine_path" >"$work/p99-machine" ) &
        local reads=$! submitted
        submitted=$("$bench_submit" "$urls" "$reports" 16 ${3:-}) || true
        wait "$reads"
        rm -rf "$reports"
        echo "$(rate_of "$submitted") $(cat "$work/p99-table") $(cat "$work/p99-machine")" >>"$runs"
    done
    echo "   (rates of the $scale_rounds rounds: $(cut -d' ' -f1 "$runs" | tr '\n' ' '))" >&2
    sort -n -k1,1 "$runs" | sed -n "$(( (scale_rounds + 1) / 2 ))p"
}
seconds_since() { awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }'; }
wait_answer() { until curl -sf "$1/Results.txt" -o /dev/null; do sleep 0.02; done; }
report_line() { # NAME SIZE RATE P99-TABLE P99-MACHINE RESTART RSS DB-SIZE RATE-AT-0
    printf '   %-10s %9s reports: %5s accepted/s (%.2f of the rate at 0), restart %5s s, resident %6s MB, database %s, p99 /Results.txt %s ms, machine page %s ms\n' \
        "$1" "$2" "$3" "$(awk -v a="$3" -v b="$9" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$6" "$7" "$8" "$4" "$5"
}

# SQLite, one server.
data=$work/scale-sqlite
start_server "$data"
read -r rate0 table0 machine0 < <(submit_under_reads "$server_url" 50000000)
echo "   SQLite             0 reports: $rate0 accepted/s, p99 /Results.txt $table0 ms, machine page $machine0 ms"
stop_server
have=0
offset=60000000
for size in $scale_sizes; do
    fill_started=$(date +%s.%N)
    sqlite3 "$data/reports.sqlite" >/dev/null <<EOF
PRAGMA journal_mode = DELETE;
PRAGMA synchronous = OFF;
PRAGMA cache_size = -1000000;
PRAGMA temp_store = MEMORY;
$(sqlite_before_machines)
$drop_report_indexes
WITH RECURSIVE n(i) AS (SELECT $have + 1 UNION ALL SELECT i + 1 FROM n WHERE i < $size)
INSERT INTO reports(content_key, bytes, label, fps_tenths, result_line, encoder_version, received_ms)
SELECT CAST(printf('fill%028d', i) AS BLOB), zeroblob(1200), CAST($label_sql AS BLOB), 50 + (i * 7919) % 2000,
       CAST('fps - Test CPU' AS BLOB), CAST('x264 0.164.3095 baee400' AS BLOB), 1798700000000 + i * 10 FROM n;
$make_report_indexes
UPDATE change_counter SET value = value + 1;
EOF
    have=$size
    filled=$(seconds_since "$fill_started")
    migrate_started=$(date +%s.%N)
    start_server "$data"; wait_answer "$server_url"
    migrated=$(seconds_since "$migrate_started")
    stop_server
    restart_started=$(date +%s.%N)
    start_server "$data"; wait_answer "$server_url"
    restarted=$(seconds_since "$restart_started")
    rss=$(rss_mb "$server_pid")
    read -r rate table machine < <(submit_under_reads "$server_url" "$offset")
    offset=$((offset + (scale_rounds + 1) * scale_submissions))
    echo "   (SQLite: filled by SQL in $filled s, machines counted by the migration in $migrated s)"
    report_line SQLite "$size" "$rate" "$table" "$machine" "$restarted" "$rss" "$(du -sh "$data" | cut -f1)" "$rate0"
    stop_server
done
rm -rf "$data"

# PostgreSQL, two servers on one database.
if ! start_postgres; then
    echo "   PostgreSQL skipped: it did not start: $postgres_failure"
    exit 0
fi
start_pg 0; start_pg 1
read -r rate0 table0 machine0 < <(submit_under_reads "${pg_urls[0]},${pg_urls[1]}" 70000000 2)
echo "   PostgreSQL         0 reports: $rate0 accepted/s over two servers, p99 /Results.txt $table0 ms, machine page $machine0 ms"
stop_pg 0; stop_pg 1
have=0
offset=80000000
for size in $scale_sizes; do
    fill_started=$(date +%s.%N)
    psql -X -q -d "$pg_database" >/dev/null <<EOF
$(postgres_before_machines)
$drop_report_indexes
SET maintenance_work_mem = '1GB';
SET synchronous_commit = off;
INSERT INTO reports(content_key, bytes, label, fps_tenths, result_line, encoder_version, received_ms)
SELECT convert_to('fill' || lpad(i::text, 28, '0'), 'UTF8'), decode(repeat('00', 1200), 'hex'),
       convert_to($label_sql, 'UTF8'), 50 + (i * 7919) % 2000,
       convert_to('fps - Test CPU', 'UTF8'), convert_to('x264 0.164.3095 baee400', 'UTF8'), 1798700000000 + i * 10
FROM generate_series($have + 1, $size::bigint) AS i;
$make_report_indexes
UPDATE change_counter SET value = value + 1;
SELECT setval(pg_get_serial_sequence('reports', 'id'), (SELECT max(id) FROM reports));
VACUUM ANALYZE reports;
EOF
    have=$size
    filled=$(seconds_since "$fill_started")
    migrate_started=$(date +%s.%N)
    start_pg 0; wait_answer "${pg_urls[0]}"
    migrated=$(seconds_since "$migrate_started")
    start_pg 1; wait_answer "${pg_urls[1]}"
    stop_pg 0
    restart_started=$(date +%s.%N)
    start_pg 0; wait_answer "${pg_urls[0]}"
    restarted=$(seconds_since "$restart_started")
    rss=$(rss_mb "${pg_pids[0]}")
    read -r rate table machine < <(submit_under_reads "${pg_urls[0]},${pg_urls[1]}" "$offset" 2)
    offset=$((offset + (scale_rounds + 1) * scale_submissions))
    db_size=$(psql -X -At -d "$pg_database" -c "SELECT pg_size_pretty(pg_database_size(current_database()))")
    echo "   (PostgreSQL: filled by SQL in $filled s, machines counted by the migration in $migrated s)"
    report_line PostgreSQL "$size" "$rate" "$table" "$machine" "$restarted" "$rss" "$db_size" "$rate0"
    stop_pg 0; stop_pg 1
done
pg_pids=()
fi
