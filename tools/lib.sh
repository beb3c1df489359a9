# Shell functions shared by the developer scripts; sourced, never run.

# The repository's top folder and the one build folder that both tools/run.sh
# and tools/test.sh use, with one build type, so that switching between them
# builds only what changed.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TACHYRA_BUILD_DIR:-$top/build}

# Installs what is missing, configures and builds.
set_up_and_build() {
    "$top/tools/setup.sh"
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j"$(nproc)"
}

# Whether FILE is the reference clip: its size and SHA-256 against the ones
# the programs hold (bench/ClipReference.h, the one place they are written).
# Says on standard error what differs.
is_reference_clip() {
    local file=$1 header=$top/bench/ClipReference.h size sha actual
    size=$(sed -n 's/.*ReferenceClip{\([0-9]*\),.*/\1/p' "$header")
    sha=$(grep -o '"[0-9a-f]\{64\}"' "$header" | head -1 | tr -d '"')
    if [ ! -f "$file" ]; then
        echo "$file: there is no test clip" >&2
        return 1
    fi
    actual=$(stat -L -c %s "$file")
    if [ "$actual" != "$size" ]; then
        echo "$file: not the reference clip ($actual bytes, the reference clip $size)" >&2
        return 1
    fi
    actual=$(sha256sum <"$file" | cut -d' ' -f1)
    if [ "$actual" != "$sha" ]; then
        echo "$file: not the reference clip (SHA-256 $actual, the reference clip's $sha)" >&2
        return 1
    fi
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
