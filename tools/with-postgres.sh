#!/usr/bin/env bash
# Runs a command with a private PostgreSQL cluster (tools/postgres-cluster.sh)
# whose URL is in TACHYRA_TEST_POSTGRES_URL; the cluster is stopped and its
# folder removed when the command ends, also when it fails or is interrupted.
#   with-postgres.sh [--optional] COMMAND [ARG]...
# Without --optional a cluster that cannot start is an error; with it the
# command runs without the variable (the tests that need it say they skip).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
optional=0
if [ "${1:-}" = "--optional" ]; then
    optional=1
    shift
fi
[ "$#" -gt 0 ] || {
    echo "usage: $0 [--optional] COMMAND [ARG]..." >&2
    exit 2
}

top=$(mktemp -d "${TMPDIR:-/tmp}/tachyra-postgres.XXXXXX")
cleanup() {
    "$here/postgres-cluster.sh" stop "$top/cluster" >/dev/null 2>&1 || true
    rm -rf "$top"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
chmod 755 "$top"

if url=$("$here/postgres-cluster.sh" start "$top/cluster"); then
    export TACHYRA_TEST_POSTGRES_URL=$url
    echo "with-postgres: a private PostgreSQL cluster at $url" >&2
elif [ "$optional" -eq 1 ]; then
    unset TACHYRA_TEST_POSTGRES_URL
    echo "with-postgres: PostgreSQL did not start; the tests that need it are skipped" >&2
else
    echo "with-postgres: PostgreSQL did not start" >&2
    exit 1
fi
# Not exec: the trap must stay to remove the cluster.
"$@"
