#!/usr/bin/env bash
# The Linux test suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (TACHYRA_SANITIZE) in build-sanitized/ (or
# TACHYRA_SANITIZED_BUILD_DIR): every program and test, the staged programs
# and the fake encoder that the tests start included. A sanitizer's report,
# from a test or from a program a test started, fails the run and is shown.
# tools/test.sh runs it as one of its legs, beside the Linux suite.
# TACHYRA_JOBS sets the jobs of the build and of ctest (all processors by
# default).
set -euo pipefail

#   test-sanitized.sh [--build-only | --test-only]
. "$(dirname "$0")/lib.sh"
steps=${1:-all}
case "$steps" in
    all | --build-only | --test-only) ;;
    *)
        echo "usage: $0 [--build-only | --test-only]" >&2
        exit 2
        ;;
esac
sanitized=${TACHYRA_SANITIZED_BUILD_DIR:-$top/build-sanitized}
jobs=${TACHYRA_JOBS:-$(nproc)}

# Without Debian's hardening flags: the fortified libc calls of
# _FORTIFY_SOURCE go past AddressSanitizer's own checks of those calls.
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTACHYRA_TESTS=ON -DTACHYRA_SERVER=ON -DTACHYRA_SANITIZE=ON
    -DTACHYRA_HARDENING=OFF)
# The compiler cache of build/, where it has one.
if [ -f "$build/CMakeCache.txt" ]; then
    for name in CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER; do
        value=$(sed -n "s/^$name:[A-Z]*=//p" "$build/CMakeCache.txt")
        [ -z "$value" ] || options+=("-D$name=$value")
    done
fi
if [ "$steps" != --test-only ]; then
    cmake -S "$top" -B "$sanitized" -G Ninja "${options[@]}" >/dev/null
    cmake --build "$sanitized" -j"$jobs"
fi
[ "$steps" != --build-only ] || exit 0

# Each process writes its reports to a file of its own here (named after its
# process id) instead of its standard error, which many tests read and
# compare: a report then fails the run here rather than some test's
# comparison of a program's output.
logs=$sanitized/sanitizer-reports
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=0:abort_on_error=0"
export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1"

# Tests that cannot run under the sanitizers, each with why (today every
# test runs under them: leaks are looked for too, LeakSanitizer works in the
# PID namespace below).
excluded=(
)
exclude=$(IFS='|'; echo "${excluded[*]:-}")
ctest_args=(--test-dir "$sanitized" --output-on-failure -j"$jobs")
[ -z "$exclude" ] || ctest_args+=(-E "^($exclude)\$")

status=0
# The programs stop every process named x264, so the suite runs in a PID
# namespace of its own where there is one (as root), as tools/test.sh's
# package test does.
if [ "$(id -u)" -eq 0 ] && unshare -p -f --mount-proc true 2>/dev/null; then
    unshare -p -f --mount-proc "$top/tools/with-postgres.sh" ctest "${ctest_args[@]}" || status=$?
else
    "$top/tools/with-postgres.sh" ctest "${ctest_args[@]}" || status=$?
fi

reports=$(find "$logs" -type f | sort)
if [ -n "$reports" ]; then
    for report in $reports; do
        echo "== $report"
        cat "$report"
    done
    echo "test-sanitized.sh: $(echo "$reports" | wc -l) sanitizer report(s), above" >&2
    exit 1
fi
exit "$status"
