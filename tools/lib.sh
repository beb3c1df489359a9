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

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
