#!/usr/bin/env bash
# Runs a command with arm64 programs running under qemu-user:
#   arm64-run.sh ROOT COMMAND [ARGUMENT...]
# ROOT is the arm64 root the programs load their libraries from
# (tools/arm64-sysroot.sh). The command runs in a user namespace of its own
# with its own mounts, PID namespace and /proc, where qemu-aarch64-static is
# registered for arm64 programs in that namespace's private binfmt_misc: the
# machine's own registrations stay as they are, and nothing outlives it.
# Started as root, the namespace maps the first 65536 users and groups to
# the same ones outside, so that tests may give files to other users;
# otherwise it maps the caller to root alone.
set -euo pipefail

[ "$#" -ge 2 ] || { echo "usage: $0 ROOT COMMAND [ARGUMENT...]" >&2; exit 2; }
root=$(cd "$1" && pwd)
shift
qemu=$(command -v qemu-aarch64-static) || { echo "qemu-aarch64-static not found (package qemu-user-static)" >&2; exit 1; }

if [ "${TACHYRA_ARM64_INSIDE:-}" = 1 ]; then
    unset TACHYRA_ARM64_INSIDE
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    # Magic and mask of a 64-bit little-endian ELF executable for machine 183
    # (AArch64); F opens qemu now, so that it is found from any root.
    magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    printf '%s' ":tachyra-aarch64:M::$magic:$mask:$qemu:F" >/proc/sys/fs/binfmt_misc/register
    export QEMU_LD_PREFIX=$root
    exec "$@"
fi

export TACHYRA_ARM64_INSIDE=1
if [ "$(id -u)" -ne 0 ]; then
    exec unshare --user --map-root-user --mount --pid --fork --mount-proc "$0" "$root" "$@"
fi

# As root: the user namespace first, its maps written from outside, then the
# rest inside it.
gate=$(mktemp -u)
mkfifo "$gate"
trap 'rm -f "$gate"' EXIT
unshare --user bash -c 'read -r _ <"$1"; shift; exec unshare --mount --pid --fork --mount-proc "$@"' \
    gate "$gate" "$0" "$root" "$@" &
child=$!
own=$(readlink /proc/self/ns/user)
for _ in $(seq 100); do
    [ "$(readlink "/proc/$child/ns/user" 2>/dev/null)" != "$own" ] && break
    sleep 0.05
done
echo '0 0 65536' >"/proc/$child/uid_map"
echo '0 0 65536' >"/proc/$child/gid_map"
echo go >"$gate"
status=0
wait "$child" || status=$?
exit "$status"
