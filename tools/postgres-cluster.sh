#!/usr/bin/env bash
# A private PostgreSQL cluster for tests and benchmarks: made in a folder of
# its own and listening only on a Unix socket in that folder, so that it meets
# no other cluster and no port of the machine. It runs as the postgres user
# when started by root (initdb refuses root).
#   postgres-cluster.sh start DIR   make a cluster in DIR if it has none, start
#                                   it and print its URL (database "postgres")
#   postgres-cluster.sh stop DIR    stop it; running sessions are ended
#   postgres-cluster.sh url DIR     print its URL
# DIR's parent must be open to the postgres user.
set -euo pipefail

bin=${TACHYRA_POSTGRES_BIN:-/usr/lib/postgresql/15/bin}

usage() {
    echo "usage: $0 start|stop|url DIR" >&2
    exit 2
}
[ "$#" -eq 2 ] || usage
command=$1
dir=$2
case "$dir" in
/*) ;;
*) dir=$PWD/$dir ;;
esac
# The folder goes into the URL as it stands.
case "$dir" in
*[!A-Za-z0-9/._-]*)
    echo "$0: the folder '$dir' may hold only letters, digits and / . _ -" >&2
    exit 2
    ;;
esac

if [ "$(id -u)" -eq 0 ]; then
    owner=postgres
    as_owner() { runuser -u postgres -- "$@"; }
else
    owner=$(id -un)
    as_owner() { "$@"; }
fi

url="postgresql:///postgres?host=$dir&user=postgres"

case "$command" in
start)
    if [ ! -x "$bin/initdb" ]; then
        echo "$0: no PostgreSQL programs in $bin (Debian package postgresql)" >&2
        exit 1
    fi
    mkdir -p "$dir"
    chown "$owner" "$dir"
    chmod 700 "$dir"
    if [ ! -f "$dir/data/PG_VERSION" ]; then
        as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 || {
            cat "$dir/initdb.log" >&2
            exit 1
        }
        cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
max_connections = 200
CONF
    fi
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null || {
        cat "$dir/server.log" >&2
        exit 1
    }
    echo "$url"
    ;;
stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    fi
    ;;
url)
    echo "$url"
    ;;
*)
    usage
    ;;
esac
