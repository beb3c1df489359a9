#!/usr/bin/env bash
# Figures of tachyra-server while its PostgreSQL database is frozen (every
# process of a private cluster stopped with SIGSTOP), printed (not a test):
#   - GET /Results.txt (1,000 rows) p50/p99 and non-200 answers, wrk with 16
#     connections for 10 s, with the database answering and while it is
#     frozen and clients keep sending POSTs, half of which they abandon;
#   - how the POSTs were answered meanwhile, and the longest wait;
#   - the server's resident memory before, during (highest) and after.
# Usage: tools/bench-db-freeze.sh [BUILD-DIR]    (default: build)
# Run it inside a private PID namespace on a shared machine:
#   unshare -p -f --mount-proc tools/bench-db-freeze.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench-lib.sh"
bench_programs bench-db-freeze "${1:-build}" wrk curl python3 psql

work=$(mktemp -d /tmp/tachyra-bench-freeze-XXXXXX)
chmod 755 "$work"
server_pid=""
frozen=()
cleanup() {
    for pid in "${frozen[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    "$here/postgres-cluster.sh" stop "$work/cluster" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# wrk's p50 and p99 (ms) and its count of answers other than 2xx/3xx.
get_figures() {
    local out
    out=$(wrk -t2 -c16 -d10s --timeout 15s --latency "$1/Results.txt")
    awk 'function ms(t) {
             if (t ~ /us$/) { sub(/us$/, "", t); return t / 1000 }
             if (t ~ /ms$/) { sub(/ms$/, "", t); return t + 0 }
             if (t ~ /s$/) { sub(/s$/, "", t); return t * 1000 }
             return t }
         $1 == "50%" { p50 = ms($2) }
         $1 == "99%" { p99 = ms($2) }
         /requests in/ { total = $1 }
         /Non-2xx/ { bad = $NF }
         /Socket errors/ { errors = $0 }
         END { printf "%d requests, p50 %.2f ms, p99 %.2f ms, %d not 2xx/3xx%s\n", total, p50, p99, bad,
                      errors ? " (" errors ")" : "" }' <<<"$out"
}

url=$("$here/postgres-cluster.sh" start "$work/cluster")
psql -q "$url" -c "CREATE DATABASE tachyra" >/dev/null
database=${url/\/postgres\?//tachyra?}
"$server_program" --listen 127.0.0.1:0 --database "$database" --rate-limit 0 2>"$work/server.log" &
server_pid=$!
server_url=$(listening_url "$work/server.log") || { echo "bench-db-freeze: the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

"$make_reports" "$work/table" 1000 1000 0
"$bench_submit" "$server_url" "$work/table" 16 >/dev/null
"$make_reports" "$work/flood" 20000 500 100000
echo "tachyra-server on PostgreSQL, $(curl -sf "$server_url/Results.txt" | grep -c $'\r$') rows; storage deadline 5 s (the default)"
echo "1. GET /Results.txt, the database answering: $(get_figures "$server_url")"
before=$(rss_mb "$server_pid")

# Every process of the cluster, the server first so that it starts no more.
postmaster=$(head -n1 "$work/cluster/data/postmaster.pid")
kill -STOP "$postmaster"
frozen=("$postmaster")
for pid in $(ps -o pid= --ppid "$postmaster"); do
    kill -STOP "$pid"
    frozen+=("$pid")
done

# 8 clients send POSTs for 12 s (about 1,200 a second, at most 20,000): 4
# abandon each request once sent, 4 wait for its answer (at most 15 s). They
# come from 127.0.0.2, so that the POSTs waiting for storage fill that
# address's connection cap and not the one of wrk's GETs.
python3 - "$server_url" "$work/flood" >"$work/flood.out" <<'EOF' &
import os, socket, sys, threading, time, urllib.parse
url = urllib.parse.urlsplit(sys.argv[1])
folder = sys.argv[2]
bodies = [open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))]
lock = threading.Lock()
next_report = [0]
answers, longest, abandoned = {}, [0.0], [0]
end = time.monotonic() + 12

def take():
    with lock:
        if next_report[0] >= len(bodies):
            return None
        next_report[0] += 1
        return bodies[next_report[0] - 1]

def client(wait):
    # About 150 a second each, so that they keep coming for the whole time.
    began = time.monotonic()
    sent = 0
    while time.monotonic() < end:
        pause = began + sent / 150 - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        sent += 1
        body = take()
        if body is None:
            return
        request = (b"POST /reports HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: %d\r\n\r\n"
                   % len(body)) + body
        start = time.monotonic()
        try:
            s = socket.create_connection((url.hostname, url.port), timeout=15, source_address=("127.0.0.2", 0))
            s.sendall(request)
            if not wait:
                s.close()
                with lock:
                    abandoned[0] += 1
                continue
            reply = b""
            while not reply.endswith(b"\n") or b"\r\n\r\n" not in reply:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
            s.close()
            status = reply.split(b" ", 2)[1].decode() if reply.startswith(b"HTTP/") else "none"
        except OSError as error:
            status = type(error).__name__
        with lock:
            answers[status] = answers.get(status, 0) + 1
            longest[0] = max(longest[0], time.monotonic() - start)

threads = [threading.Thread(target=client, args=(i % 2 == 0,)) for i in range(8)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("%d POSTs abandoned once sent; the waited-for ones answered %s, the longest wait %.2f s"
      % (abandoned[0], ", ".join("%s: %d" % item for item in sorted(answers.items())), longest[0]))
EOF
flood_pid=$!
sleep 1
highest=$(rss_mb "$server_pid")
during=$(get_figures "$server_url")
for _ in 1 2 3; do
    now=$(rss_mb "$server_pid")
    highest=$(awk -v a="$highest" -v b="$now" 'BEGIN { print (b > a ? b : a) }')
    sleep 0.3
done
wait "$flood_pid"
connections=$(ls "/proc/$server_pid/fd" | wc -l)
echo "2. GET /Results.txt, the database frozen, POSTs coming: $during"
echo "   $(cat "$work/flood.out")"
echo "   descriptors open in the server at the end of the freeze: $connections"

for pid in "${frozen[@]}"; do kill -CONT "$pid"; done
frozen=()
for _ in $(seq 100); do
    grep -q "the database answers again" "$work/server.log" && break
    sleep 0.1
done
sleep 2
curl -sf "$server_url/Results.txt" -o /dev/null
after=$(rss_mb "$server_pid")
echo "3. resident memory: $before MB before, $highest MB at most during the freeze, $after MB 2 s after it"
echo "   the log about the database:"
grep -E "the database (cannot be used|answers again)" "$work/server.log" | cut -c1-200 | sed 's/^/   /'
