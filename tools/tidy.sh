#!/usr/bin/env bash
# Runs clang-tidy with .clang-tidy's checks over the C++ sources that the
# build compiles, or over the files given, with the build's own flags
# (compile_commands.json of the build folder, build/ or TACHYRA_BUILD_DIR).
# Prints the findings, then how many each check found. Exits 1 when there is
# a finding. It takes several minutes over the whole tree, so it is no part
# of .ci/run.
#   tidy.sh [-jN] [FILE...]
set -euo pipefail

. "$(dirname "$0")/lib.sh"
cd "$top"
jobs=$(nproc)
case "${1:-}" in -j*) jobs=${1#-j}; shift ;; esac
tidy=${CLANG_TIDY:-clang-tidy}
command -v "$tidy" >/dev/null || {
    echo "tidy.sh: $tidy not found (package clang-tidy)" >&2
    exit 2
}
if [ ! -f "$build/compile_commands.json" ]; then
    # A first configuration; the build's generated headers need a build too.
    configure -DTACHYRA_TESTS=ON -DTACHYRA_SERVER=ON
    cmake --build "$build" -j"$jobs"
fi

files=()
if [ "$#" -gt 0 ]; then
    files=("$@")
else
    # The tracked sources the build compiles (not the Windows-only ones), but
    # not the cases of tests/arrows/, which must not compile.
    mapfile -t files < <(comm -12 \
        <(git ls-files -- '*.cpp' ':!tests/arrows/' | sort) \
        <(sed -n 's#^ *"file": "'"$top"'/\(.*\)",\?$#\1#p' "$build/compile_commands.json" | sort -u))
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\0' "${files[@]}" | xargs -0 -P"$jobs" -n 1 "$tidy" -p "$build" --quiet 2>/dev/null >"$out" || true
# A header's finding shows once, however many sources include it.
awk '/: (warning|error): / { skip = (seen[$0]++ > 0) } !skip' "$out"
findings=$(grep -E ': (warning|error): .*\[[A-Za-z0-9.,-]+\]$' "$out" | sort -u || true)
if [ -n "$findings" ]; then
    echo
    echo "Findings per check:"
    echo "$findings" | sed 's/.*\[\([^]]*\)\]$/\1/' | sort | uniq -c | sort -rn
    exit 1
fi
echo "tidy.sh: no findings in ${#files[@]} file(s)"
