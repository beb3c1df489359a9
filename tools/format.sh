#!/usr/bin/env bash
# Lays out the repository's C++ files (those git tracks) by .clang-format.
#   format.sh            rewrites the files that differ from the layout
#   format.sh --check    changes nothing; lists the files that differ and
#                        exits 1 when there is one
#   format.sh [--check] FILE...   the same for the files given
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || {
    echo "format.sh: $format not found (package clang-format)" >&2
    exit 2
}

files=()
if [ "$#" -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.c')
fi
[ "${#files[@]}" -gt 0 ] || exit 0

if [ "$check" -eq 0 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -n 20 "$format" -i --style=file
    exit 0
fi

# Each file's layout against the file itself; the names of those that differ.
differ=$(printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -I{} sh -c \
    '"$1" --style=file "$2" | cmp -s - "$2" || printf "%s\n" "$2"' sh "$format" {} | sort)
if [ -n "$differ" ]; then
    echo "$differ"
    echo "format.sh: $(echo "$differ" | wc -l) file(s) differ from .clang-format; tools/format.sh lays them out" >&2
    exit 1
fi
