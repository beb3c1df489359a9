#!/usr/bin/env bash
# Figures of tachyra-server at its connection limits, printed (not a test):
#   1. how long a fresh client waits for its answer while 1,100 idle
#      connections are open, under three limits of open files: 1024 for soft
#      and hard (a unit without LimitNOFILE on a system whose hard limit is
#      1024), 1024 soft with the machine's hard limit (as systemd's default
#      leaves a service), and
#      the packaged unit's LimitNOFILE=65536;
#   2. what one address holding 4,096 sockets does to the clients of other
#      addresses: their answers and times, and how many of its own sockets
#      were refused.
# Usage: tools/bench-server-connections.sh [BUILD-DIR]    (default: build)
#   TACHYRA_SERVER   another tachyra-server to measure (an older build, say)
# Run it inside a private PID namespace on a shared machine:
#   unshare -p -f --mount-proc tools/bench-server-connections.sh
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
server_program=${TACHYRA_SERVER:-$build/stage/tachyra-server}
[ -x "$server_program" ] || { echo "bench-server-connections: $server_program is missing; build first" >&2; exit 1; }
command -v python3 >/dev/null || { echo "bench-server-connections: python3 is missing" >&2; exit 1; }
command -v prlimit >/dev/null || { echo "bench-server-connections: prlimit is missing (util-linux)" >&2; exit 1; }
# The unit's limit, or what this machine allows (a container may cap it).
hard=$(ulimit -Hn)
[ "$hard" = unlimited ] && hard=65536
unit=$((hard < 65536 ? hard : 65536))
# The clients here hold some 4,200 sockets themselves.
ulimit -n "$unit"

work=$(mktemp -d /tmp/tachyra-bench-connections-XXXXXX)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Starts the server under the limit $1 (prlimit's SOFT:HARD); sets $port.
start_server() {
    rm -rf "$work/data"
    : >"$work/server.log"
    prlimit --nofile="$1" -- "$server_program" --listen 127.0.0.1:0 --data "$work/data" --timeout 10 \
        2>"$work/server.log" &
    server_pid=$!
    port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$work/server.log")
        [ -n "$port" ] && return 0
        sleep 0.05
    done
    echo "bench-server-connections: the server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
}

stop_server() {
    kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

clients=$(cat <<'EOF'
import socket, sys, time

def open_idle(port, count, sources):
    held = []
    for i in range(count):
        s = socket.socket()
        s.bind((sources[i % len(sources)], 0))
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        held.append(s)
    time.sleep(1.0)
    return held

def fresh_get(port, source="127.0.0.1", timeout=15.0):
    started = time.monotonic()
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(timeout)
    try:
        s.connect(("127.0.0.1", port))
        s.sendall(b"GET /Results.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        head = s.recv(64)
        status = head.split(b" ")[1].decode() if head.startswith(b"HTTP/") else "no answer"
    except OSError as error:
        status = "no answer (%s)" % type(error).__name__
    finally:
        s.close()
    return status, (time.monotonic() - started) * 1000

def refused(held):
    count = 0
    for s in held:
        try:
            if s.recv(64).startswith(b"HTTP/1.1 503"):
                count += 1
        except (BlockingIOError, OSError):
            pass
    return count

mode, port = sys.argv[1], int(sys.argv[2])
if mode == "idle":
    held = open_idle(port, 1100, ["127.0.0.%d" % (2 + i) for i in range(100)])
    status, ms = fresh_get(port)
    print("fresh client: %s after %.0f ms (%d of 1,100 idle connections refused)" % (status, ms, refused(held)))
else:
    held = open_idle(port, 4096, ["127.0.0.5"])
    times, statuses = [], {}
    for i in range(20):
        status, ms = fresh_get(port, "127.0.0.%d" % (10 + i))
        times.append(ms)
        statuses[status] = statuses.get(status, 0) + 1
    times.sort()
    print("other addresses, 20 GETs: %s; median %.1f ms, slowest %.1f ms" %
          (", ".join("%d x %s" % (n, s) for s, n in statuses.items()), times[10], times[-1]))
    print("the one address: %d of its 4,096 sockets answered 503 at once" % refused(held))
EOF
)

echo "tachyra-server: $server_program"
echo
echo "1. A fresh client with 1,100 idle connections open (from 100 addresses)"
for limit in 1024:1024 "1024:$hard" "$unit:$unit"; do
    start_server "$limit"
    printf '   open files %-13s ' "$limit:"
    python3 -c "$clients" idle "$port"
    grep -h "warning: the open file limit" "$work/server.log" | sed 's/^/      /' || true
    stop_server
done
echo
echo "2. One address (127.0.0.5) with 4,096 sockets open, others asking meanwhile (open files $unit)"
start_server "$unit:$unit"
python3 -c "$clients" cap "$port" | sed 's/^/   /'
echo "   log lines about refused connections: $(grep -c "refused a connection" "$work/server.log" || true)"
stop_server
