# Shell functions shared by the developer scripts; sourced, never run.

# The repository's top folder and the one build folder that both tools/run.sh
# and tools/test.sh use, with one build type: run.sh builds only the
# programs in it, test.sh everything else besides, so that going from one to
# the other builds only what changed.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TACHYRA_BUILD_DIR:-$top/build}

# What tools/run.sh builds and starts: the programs and the encoder adapter.
program_targets=(tachyra tachyra-cli tachyra-verify x264-adapter)

# Configures the build folder with the options given; a build folder that is
# there already keeps the options it has unless they are given.
configure() {
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# tools/run.sh: installs what building and running need, then builds the
# programs alone. A first configuration leaves out the tests and the results
# server (and so their packages); a build folder that has them keeps them.
set_up_and_build_programs() {
    "$top/tools/setup.sh"
    if [ -f "$build/CMakeCache.txt" ]; then
        configure
    else
        configure -DTACHYRA_TESTS=OFF -DTACHYRA_SERVER=OFF
    fi
    cmake --build "$build" -j"$(nproc)" --target "${program_targets[@]}"
}

# tools/test.sh: installs what the tests need as well, then builds everything.
set_up_and_build_all() {
    "$top/tools/setup.sh" --tests
    configure -DTACHYRA_TESTS=ON -DTACHYRA_SERVER=ON
    cmake --build "$build" -j"$(nproc)"
}

# Shows the lines "frame N of TOTAL" of make-clip.sh --progress as one line
# rewritten in place on a terminal, elsewhere every tenth of the clip.
clip_progress() {
    local frame total percent shown=-1
    while read -r _ frame _ total; do
        case "$frame$total" in *[!0-9]*|"") continue ;; esac
        [ "$total" -gt 0 ] || continue
        percent=$((100 * frame / total))
        if [ -t 1 ]; then
            printf '\rMaking the test clip: frame %s of %s (%s %%)' "$frame" "$total" "$percent"
            shown=$percent
        elif [ "$((percent / 10))" -gt "$((shown / 10))" ] || [ "$shown" = -1 ]; then
            echo "Making the test clip: frame $frame of $total ($percent %)"
            shown=$percent
        fi
    done
    if [ -t 1 ] && [ "$shown" != -1 ]; then echo; fi
    return 0
}

# Whether FILE is the reference clip: its size and SHA-256 against the ones
# the programs hold (report/ClipReference.h, the one place they are written).
# Says on standard error what differs.
is_reference_clip() {
    local file=$1 header=$top/report/ClipReference.h size sha actual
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
