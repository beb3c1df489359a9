#!/bin/sh
# Tachyra's encoder adapter. The benchmark passes "--demuxer-threads N", which
# only patched encoder builds know; this drops that option and its value and
# runs the stock x264 from PATH with everything else unchanged. exec makes the
# running process the encoder itself, so stopping "x264" by name stops it.
# A patched build that knows the option can replace this file.
skip=0
first=1
for arg in "$@"; do
    if [ "$first" = 1 ]; then
        set --
        first=0
    fi
    if [ "$skip" = 1 ]; then
        skip=0
        continue
    fi
    if [ "$arg" = "--demuxer-threads" ]; then
        skip=1
        continue
    fi
    set -- "$@" "$arg"
done
self=$(readlink -f "$0" 2>/dev/null || echo "$0")
for dir in $(echo "$PATH" | tr ':' ' '); do
    candidate="$dir/x264"
    if [ -x "$candidate" ] && [ "$(readlink -f "$candidate")" != "$self" ]; then
        exec "$candidate" "$@"
    fi
done
echo "x264 [error]: the stock x264 encoder was not found on PATH" >&2
exit 127
