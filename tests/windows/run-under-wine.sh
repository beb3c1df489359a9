#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: the test program of the platform
# layer, then whole tachyra-cli.exe runs in a program folder of their own with
# the Windows build of the fake encoder.
#   tests/windows/run-under-wine.sh BUILD_DIR
# WINEPREFIX must name a prefix made with "wineboot -i". Wine runs with
# WINEDEBUG=-all; when a step fails it runs again with Wine's own messages
# shown (a missing DLL otherwise fails silently with exit status 53).
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?WINEPREFIX must name a Wine prefix}"
export WINEPREFIX
wine=${TACHYRA_WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || wine=$(command -v wine64)

tests_exe=$build/windows-tests/tachyra-windows-tests.exe
cli_exe=$build/stage/tachyra-cli.exe
encoder_exe=$build/fake-encoder/x264.exe

# The download tests talk to 127.0.0.1 directly, whatever proxy the machine has.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# The processor's brand text as the kernel gives it, to compare with CPUID under Wine.
TACHYRA_EXPECT_CPU_NAME=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
export TACHYRA_EXPECT_CPU_NAME

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
passed=0

now_ms() { echo $(($(date +%s%N) / 1000000)); }
took() { local ms=$(($(now_ms) - $2)); printf '%s took %d.%01d s\n' "$1" $((ms / 1000)) $((ms % 1000 / 100)); }

# Runs a Windows program quietly; the exit status is returned. A program that
# hangs is stopped after five minutes rather than holding the suite.
quiet() { WINEDEBUG=-all timeout -k 10 300 "$wine" "$@"; }
# The same with Wine's errors and module-loading warnings shown.
noisy() { WINEDEBUG=fixme-all,err+all,warn+module timeout -k 10 300 "$wine" "$@"; }

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
pass() {
    echo "PASS $*"
    passed=$((passed + 1))
}

# --- The test program of the platform layer --------------------------------
start=$(now_ms)
set +e
# Its output comes through the C runtime's text mode, with CR LF.
(cd "$scratch" && quiet "$tests_exe") | tr -d '\r' | tee "$scratch/tests.out"
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
    echo "tachyra-windows-tests.exe exited with status $status; again with Wine's messages:"
    failed_cases=$(sed -n 's/^FAIL \([A-Za-z0-9_]*\) .*/\1/p' "$scratch/tests.out")
    # Without any case reported the program itself did not start: run it all.
    # shellcheck disable=SC2086
    (cd "$scratch" && noisy "$tests_exe" $failed_cases) || true
fi
# Each case of the program counts as one.
if summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$scratch/tests.out"); then
    passed=$((passed + ${summary%% *}))
    failures=$((failures + $(echo "$summary" | sed 's/.*, \([0-9]*\) failed/\1/')))
fi
# A program that did not get to its summary (not started, crashed) fails too.
if [ "$status" -ne 0 ] && [ "$failures" -eq 0 ]; then
    fail "tachyra-windows-tests.exe ended with status $status"
fi
took "The Windows test program" "$start"

# --- Whole tachyra-cli.exe runs ---------------------------------------------
# A program folder as the staged one would be on Windows.
program_folder() {
    local folder=$1
    rm -rf "$folder"
    mkdir -p "$folder/x264"
    cp "$cli_exe" "$folder/tachyra-cli.exe"
    cp "$encoder_exe" "$folder/x264/x264.exe"
    cp "$top/res/x264/Readme.txt" "$folder/x264/Readme.txt"
    : > "$folder/x264/SVT_1080p50.mkv"
}

# The path Wine gives a folder of this system (its Z: drive).
windows_path() {
    local path=${1//\//\\}
    printf 'Z:%s' "$path"
}

# The folders' empty clip stands in for the reference clip, as in the Linux tests.
export TACHYRA_TEST_CLIP_REFERENCE=0:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855:100

# Runs tachyra-cli.exe from its folder with the given environment (NAME=value ...).
run_cli() {
    local folder=$1
    shift
    (cd "$folder" && env "$@" WINEDEBUG=-all timeout -k 10 120 "$wine" ./tachyra-cli.exe >"$folder.out" 2>"$folder.err")
}

# Shows what Wine says about a failed run.
explain_cli() {
    local folder=$1
    shift
    echo "--- standard output"; cat "$folder.out"
    echo "--- standard error"; cat "$folder.err"
    echo "--- again with Wine's messages"
    (cd "$folder" && env "$@" WINEDEBUG=fixme-all,err+all,warn+module timeout -k 10 120 "$wine" ./tachyra-cli.exe) 2>&1 |
        tail -n 40 || true
}

lines_of() { tr -d '\r' < "$1"; }

check_finished_run() {
    local folder=$scratch/finished status=0
    program_folder "$folder"
    run_cli "$folder" || status=$?
    local problems=()
    [ "$status" -eq 0 ] || problems+=("exit status $status")
    [ ! -s "$folder.err" ] || problems+=("messages on standard error")
    local result=""
    [ -f "$folder/x264/Result.txt" ] && result=$(cat "$folder/x264/Result.txt")
    [[ "$result" == "23.9 fps - "*$'\r' ]] || problems+=("x264\\Result.txt holds '$result'")
    local label=${result#23.9 fps - }
    label=${label%$'\r'}
    mapfile -t lines < <(lines_of "$folder.out")
    [ "${lines[0]:-}" = "$label" ] || problems+=("first line '${lines[0]:-}' is not the label '$label'")
    [ "${lines[2]:-}" = "x264 0.164.3095 fake" ] || problems+=("third line '${lines[2]:-}' is not the version")
    [ "${lines[-1]:-}" = "${result%$'\r'}" ] || problems+=("last line '${lines[-1]:-}' is not the result line")
    grep -qxF "encoded 100 frames, 23.87 fps, 11164.26 kb/s" < <(lines_of "$folder.out") || problems+=("no summary line")
    grep -qxF "Result file has been saved in executable directory." < <(lines_of "$folder.out") ||
        problems+=("no note about the report")
    # A pipe gets the last progress update only, each line ended by CR LF.
    [ "$(grep -c 'frames, .* fps, .* kb/s, eta' < <(lines_of "$folder.out"))" -eq 1 ] ||
        problems+=("not exactly one progress line")
    [ "$(grep -c $'\r$' "$folder.out")" -eq "$(wc -l < "$folder.out")" ] || problems+=("a line without CR LF")
    local report=$folder/${label//\//-}.txt
    if [ -f "$report" ]; then
        grep -q "^Verification Code: " "$report" || problems+=("the report has no verification code")
    else
        problems+=("no report file '$(basename "$report")'")
    fi
    if [ "${#problems[@]}" -eq 0 ]; then
        pass "tachyra-cli.exe: a finished run"
        echo "--- the run's standard output:"
        cat "$folder.out"
        echo "---"
    else
        printf '    %s\n' "${problems[@]}"
        explain_cli "$folder"
        fail "tachyra-cli.exe: a finished run"
    fi
}

# A run whose encoder gives no summary or encodes part of the clip, or that
# has no clip, stores nothing of a result: exit status 1, the message that
# says why, no report, no closing lines.
check_run_without_result() {
    local name=$1
    shift
    local folder=$scratch/$name status=0
    program_folder "$folder"
    [ "$name" = "missing-encoder" ] && rm "$folder/x264/x264.exe"
    [ "$name" = "missing-clip" ] && rm "$folder/x264/SVT_1080p50.mkv"
    [ "$name" = "clip-not-the-reference" ] && printf 'frames' >"$folder/x264/SVT_1080p50.mkv"
    [ "$name" = "clip-not-the-reference" ] && printf 'an earlier result\r\n' >"$folder/x264/Result.txt"
    [ "$name" = "part-of-the-clip" ] && printf 'an earlier result\r\n' >"$folder/x264/Result.txt"
    run_cli "$folder" "$@" || status=$?
    local problems=() expected="The run has no result: the encoder's output has no \"encoded\" line"
    [ "$name" = "missing-clip" ] && expected="The run cannot begin: the test clip "
    # The C runtime ends a program that raises SIGSEGV with exit status 3.
    [ "$name" = "crashing-encoder" ] && expected="The run has no result: the encoder ended with exit status 3 before"
    [ "$name" = "missing-encoder" ] && expected="The run has no result: the encoder \"$(windows_path "$folder")\\x264\\x264.exe\" could not be started ("

    [ "$name" = "clip-not-the-reference" ] && expected="The run cannot begin: the test clip "
    [ "$name" = "part-of-the-clip" ] && expected="The run has no result: the encoder encoded 30 of the clip's 100 frames"
    [ "$status" -eq 1 ] || problems+=("exit status $status")
    [[ "$(cat "$folder.err")" == "$expected"*$'\r' ]] || problems+=("standard error: '$(cat "$folder.err")'")
    if [ "$name" = "clip-not-the-reference" ]; then
        grep -q 'SVT_1080p50.mkv" is not the reference clip: it has 6 bytes, ' "$folder.err" ||
            problems+=("no word of the clip's size")
        [ "$(cat "$folder/x264/Result.txt")" = $'an earlier result\r' ] || problems+=("x264\\Result.txt was changed")
    elif [ "$name" = "part-of-the-clip" ]; then
        [ "$(cat "$folder/x264/Result.txt")" = $'an earlier result\r' ] || problems+=("x264\\Result.txt was changed")
    else
        [ ! -e "$folder/x264/Result.txt" ] || problems+=("x264\\Result.txt was written")
    fi
    ! grep -q "Verification Code: \|Result file has been saved" "$folder.out" || problems+=("closing lines shown")
    [ -z "$(find "$folder" -maxdepth 1 -name '*.txt')" ] || problems+=("a report was saved")
    if [ "${#problems[@]}" -eq 0 ]; then
        pass "tachyra-cli.exe: $name"
    else
        printf '    %s\n' "${problems[@]}"
        explain_cli "$folder" "$@"
        fail "tachyra-cli.exe: $name"
    fi
}

# The encoder stopped while it runs by another process of the program, which
# finds it by its folder's encoder file.
check_killed_encoder() {
    local folder=$scratch/killed
    program_folder "$folder"
    (cd "$folder" && FAKE_X264_HANG=1 WINEDEBUG=-all "$wine" ./tachyra-cli.exe >"$folder.out" 2>"$folder.err") &
    local cli=$! waited=0
    while ! grep -q "x264 \[info\]: profile" "$folder.out" 2>/dev/null && [ "$waited" -lt 300 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    quiet "$tests_exe" --child kill "$(windows_path "$folder")\\x264\\x264.exe" || true
    local status=0
    # The hanging encoder sleeps for five minutes; the kill must end the run long before.
    for _ in $(seq 1 300); do
        kill -0 "$cli" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$cli" 2>/dev/null; then
        kill "$cli" 2>/dev/null || true
        quiet "$tests_exe" --child kill tachyra-cli.exe || true
        fail "tachyra-cli.exe: encoder stopped by its file (the run did not end)"
        return
    fi
    wait "$cli" || status=$?
    if [ "$status" -eq 1 ] && ! grep -q "encoded" "$folder.out" && [ ! -e "$folder/x264/Result.txt" ]; then
        pass "tachyra-cli.exe: encoder stopped by its file"
    else
        echo "    exit status $status"
        explain_cli "$folder" FAKE_X264_HANG=1
        fail "tachyra-cli.exe: encoder stopped by its file"
    fi
}

# A series with a warm-up run: the run nearest the median is stored, and the
# noise figures, which Windows does not have, are null in the JSON export.
check_series_run() {
    local folder=$scratch/series status=0
    program_folder "$folder"
    (cd "$folder" && FAKE_X264_FPS_LIST=50,20,22,21 FAKE_X264_COUNTER_FILE=runs-counted WINEDEBUG=-all \
        timeout -k 10 120 "$wine" ./tachyra-cli.exe --runs 3 --json series.json >"$folder.out" 2>"$folder.err") ||
        status=$?
    local problems=()
    [ "$status" -eq 0 ] || problems+=("exit status $status")
    grep -q "^Warm-up run 1: 50 fps, not counted" < <(lines_of "$folder.out") || problems+=("no warm-up line")
    grep -qxF "Stored: run 3, 21 fps" < <(lines_of "$folder.out") || problems+=("no 'Stored: run 3, 21 fps'")
    [ "$(tr -d '\r' < "$folder/x264/Result.txt" 2>/dev/null)" = "$(lines_of "$folder.out" | tail -n 1)" ] ||
        problems+=("x264\\Result.txt is not the last line")
    # The warm-up run's and each counted run's.
    [ "$(grep -c '"stealPercent": null' "$folder/series.json" 2>/dev/null)" -eq 4 ] ||
        problems+=("steal is not null for each of the four encodes")
    ! grep -q $'\033' "$folder.out" || problems+=("an escape sequence in a pipe")
    if [ "${#problems[@]}" -eq 0 ]; then
        pass "tachyra-cli.exe: a series with a warm-up run"
    else
        printf '    %s\n' "${problems[@]}"
        cat "$folder.out" "$folder.err"
        fail "tachyra-cli.exe: a series with a warm-up run"
    fi
}

start=$(now_ms)
if [ ! -f "$cli_exe" ]; then
    fail "tachyra-cli.exe has not been built"
else
    check_finished_run
    check_run_without_result "no-summary" FAKE_X264_NO_SUMMARY=1
    check_run_without_result "crashing-encoder" FAKE_X264_CRASH=1
    check_run_without_result "missing-encoder"
    check_run_without_result "missing-clip" FAKE_X264_IGNORE_INPUT=1
    check_run_without_result "clip-not-the-reference" FAKE_X264_IGNORE_INPUT=1
    check_run_without_result "part-of-the-clip" FAKE_X264_FRAMES=3
    check_killed_encoder
    check_series_run
fi
took "The tachyra-cli.exe runs" "$start"

echo "Windows: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
