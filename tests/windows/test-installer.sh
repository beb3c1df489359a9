#!/usr/bin/env bash
# The Windows installer under Wine: an installer made as the release one is
# (tools/windows-package-lib.sh), of the test build's programs with the real
# encoder (tools/build-windows-encoder.sh) and a clip of a few frames, is
# installed silently and checked file by file; the installed tachyra-cli.exe
# runs a whole benchmark with it (the clip named as the reference by the
# tests' setting), and the Linux tachyra-verify finds its report intact;
# as root, a user of its own runs it from a program folder that it cannot
# write to, and its results go to its %LOCALAPPDATA%\Tachyra; the
# uninstaller removes the programs and keeps the user's results.
#   tests/windows/test-installer.sh BUILD_DIR
# WINEPREFIX must name a prefix made with "wineboot -i". The Linux
# tachyra-verify is the Linux test build's (TACHYRA_BUILD_DIR, default
# build/ in the repository); it is built there when the folder is configured.
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?WINEPREFIX must name a Wine prefix}"
export WINEPREFIX
export TACHYRA_WINE=${TACHYRA_WINE:-/usr/lib/wine/wine64}
# shellcheck source=tools/windows-package-lib.sh
. "$top/tools/windows-package-lib.sh"
# shellcheck source=tests/windows/installer-lib.sh
. "$top/tests/windows/installer-lib.sh"

passed=0
failures=0
pass() { echo "PASS $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# Runs a check with its messages; the test goes on either way.
check() {
    local name=$1 errors
    shift
    errors=$(mktemp)
    if "$@" 2>"$errors"; then
        pass "$name"
    else
        sed 's/^/    /' "$errors"
        fail "$name"
    fi
    rm -f "$errors"
}
finish() {
    echo "Windows installer: $passed passed, $failures failed"
    [ "$failures" -eq 0 ]
    exit
}

work=$build/installer-test
mkdir -p "$work"
version=$(tachyra_version)

# The real encoder, built once and kept in the build folder.
if ! "$top/tools/build-windows-encoder.sh" "$build" >"$work/encoder.log" 2>&1; then
    cat "$work/encoder.log"
    fail "the Windows encoder could not be built"
    finish
fi
tail -n 1 "$work/encoder.log"

# A clip of a few frames, kept while the clip tool stays as it is.
clip=$work/clip-12.mkv
clip_stamp=$(sha256sum "$top/tools/make-clip.sh" | cut -d' ' -f1)
if [ ! -f "$clip" ] || [ "$(cat "$clip.stamp" 2>/dev/null)" != "$clip_stamp" ]; then
    "$top/tools/make-clip.sh" "$clip" 12 320x180
    echo "$clip_stamp" >"$clip.stamp"
fi
frames=12
reference="$(stat -c %s "$clip"):$(sha256sum <"$clip" | cut -d' ' -f1):$frames"

staged=$work/program-folder
setup=$work/tachyra-$version-test-setup.exe
if ! stage_windows_program_folder "$build/stage" "$build/encoder/x264.exe" "$clip" "$staged" ||
    ! make_windows_installer "$staged" "$version" "$setup"; then
    fail "the test installer could not be made"
    finish
fi

# --- The portable zip: the same program folder -------------------------------------
zip=$work/tachyra-$version-test-windows-x64.zip
check_zip() {
    make_windows_zip "$staged" "$zip" || return 1
    rm -rf "$work/unzipped"
    unzip -q "$zip" -d "$work/unzipped" || return 1
    diff -r "$staged" "$work/unzipped/Tachyra" >&2 || return 1
    # Unpacked anywhere, the programs run from there.
    (cd "$work/unzipped/Tachyra" && WINEDEBUG=-all timeout -k 10 60 "$TACHYRA_WINE" ./tachyra-cli.exe --version) \
        >"$work/unzipped.out" 2>&1 || { cat "$work/unzipped.out" >&2; return 1; }
}
check "the portable zip holds the program folder, whose programs run where it is unpacked" check_zip
rm -rf "$work/unzipped"

# --- Install --------------------------------------------------------------------
start=$(date +%s%N)
if ! tachyra_install "$setup" 2>"$work/install.err"; then
    sed 's/^/    /' "$work/install.err"
    fail "the installer installs silently"
    finish
fi
pass "the installer installs silently ($((($(date +%s%N) - start) / 1000000)) ms)"
folder=$tachyra_installed_folder
check "every file is in place, with the entry under Uninstall and the Start menu entry" \
    tachyra_check_installed "$folder" "$staged" "$version"

# --- A run of the installed program with the real encoder -------------------------
run_installed() {
    (cd "$folder" && TACHYRA_TEST_CLIP_REFERENCE=$reference WINEDEBUG=-all \
        timeout -k 10 120 "$TACHYRA_WINE" ./tachyra-cli.exe >"$work/run.out" 2>"$work/run.err")
}
run_status=0
run_installed || run_status=$?
result=$(tr -d '\r' <"$folder/x264/Result.txt" 2>/dev/null || true)
label=${result#* fps - }
report=$folder/${label//\//-}.txt
check_run() {
    local problems=0
    [ "$run_status" -eq 0 ] || { echo "exit status $run_status" >&2; problems=$((problems + 1)); }
    [[ "$result" == *" fps - "* ]] || { echo "x264\\Result.txt holds '$result'" >&2; problems=$((problems + 1)); }
    grep -q "^x264 0\.164\.3095 baee400" < <(tr -d '\r' <"$work/run.out") ||
        { echo "no version line of Debian's x264" >&2; problems=$((problems + 1)); }
    grep -qE "^encoded $frames frames, [0-9.]+ fps" < <(tr -d '\r' <"$work/run.out") ||
        { echo "no line 'encoded $frames frames'" >&2; problems=$((problems + 1)); }
    # The live line with the clip's frame count, the share done and the time left.
    grep -qE "^\[[0-9.]+%\] [0-9]+/$frames frames, [0-9.]+ fps, [0-9.]+ kb/s, eta [0-9]+:[0-9]{2}:[0-9]{2}" \
        < <(tr -d '\r' <"$work/run.out") || { echo "no progress line '[N%] n/$frames frames ... eta'" >&2; problems=$((problems + 1)); }
    [ -f "$report" ] || { echo "no report '$(basename "$report")'" >&2; problems=$((problems + 1)); }
    if [ "$problems" -ne 0 ]; then
        echo "--- standard output" >&2; cat "$work/run.out" >&2
        echo "--- standard error" >&2; cat "$work/run.err" >&2
    fi
    [ "$problems" -eq 0 ]
}
check "the installed tachyra-cli.exe runs the benchmark with the real x264.exe" check_run

linux=${TACHYRA_BUILD_DIR:-$top/build}
verify=$linux/stage/tachyra-verify
if [ ! -x "$verify" ] && [ -f "$linux/CMakeCache.txt" ]; then
    cmake --build "$linux" --target tachyra-verify >/dev/null
fi
check_report() {
    [ -f "$report" ] || { echo "no report to check" >&2; return 1; }
    local out
    out=$(TACHYRA_TEST_CLIP_REFERENCE=$reference "$verify" "$report" 2>&1) || { echo "$out" >&2; return 1; }
    [[ "$out" == *intact* ]] || { echo "$out" >&2; return 1; }
}
if [ -x "$verify" ] && grep -q '^TACHYRA_TESTS:BOOL=ON' "$linux/CMakeCache.txt" 2>/dev/null; then
    check "the Linux tachyra-verify finds the report intact" check_report
else
    echo "SKIP the report's check: no Linux test build in $linux (tools/test.sh makes it)"
fi

# --- A program folder that cannot be written to -------------------------------------
# Under Program Files a user without the administrator's rights cannot write;
# as root under Wine everything can be written. So a user of its own, in a
# prefix of its own, installs, the folder is then handed to root (as the
# administrators own Program Files), and the user's run goes to its own
# folder, %LOCALAPPDATA%\Tachyra, which the closing lines name.
check_read_only_program_folder() {
    local user=tachyra-wine-$$ home problems=0
    # Where any user can reach it, whatever folder the build is in.
    home=$(mktemp -d /tmp/tachyra-wine-user.XXXXXX)
    # Gone also when the test is stopped half way.
    trap 'userdel "'"$user"'" 2>/dev/null; rm -rf "'"$home"'"' EXIT
    useradd --no-create-home --home-dir "$home" --shell /bin/sh "$user" || { rm -rf "$home"; return 1; }
    cp "$setup" "$home/setup.exe"
    chown -R "$user:" "$home"
    as_user() {
        runuser -u "$user" -- env HOME="$home" WINEPREFIX="$home/prefix" WINEDEBUG=-all \
            WINEDLLOVERRIDES="mscoree,mshtml=" TACHYRA_TEST_CLIP_REFERENCE="$reference" "$@"
    }
    local wineserver
    wineserver=$(dirname "$TACHYRA_WINE")/wineserver
    as_user sh -c "'$TACHYRA_WINE' wineboot -i >/dev/null 2>&1; '$wineserver' -w" || true
    as_user sh -c "'$TACHYRA_WINE' '$home/setup.exe' /S; '$wineserver' -w" || true
    local installed="$home/prefix/drive_c/Program Files/Tachyra"
    local own="$home/prefix/drive_c/users/$user/AppData/Local/Tachyra"
    if [ -f "$installed/tachyra-cli.exe" ]; then
        chown -R root: "$installed"
        chmod -R go-w "$installed"
        as_user sh -c "cd '$installed' && timeout -k 10 120 '$TACHYRA_WINE' ./tachyra-cli.exe" \
            >"$work/read-only.out" 2>"$work/read-only.err" || { echo "exit status $?" >&2; problems=$((problems + 1)); }
        grep -qxF "Result file has been saved in C:\users\\$user\AppData\Local\Tachyra." < <(tr -d '\r' <"$work/read-only.out") ||
            { echo "no closing line that names C:\users\\$user\AppData\Local\Tachyra" >&2; problems=$((problems + 1)); }
        [ -f "$own/x264/Result.txt" ] || { echo "no x264\Result.txt in the user's folder" >&2; problems=$((problems + 1)); }
        [ -n "$(find "$own" -maxdepth 1 -name '*.txt')" ] || { echo "no report in the user's folder" >&2; problems=$((problems + 1)); }
        [ ! -e "$installed/x264/Result.txt" ] || { echo "a result in the program folder" >&2; problems=$((problems + 1)); }
        if [ "$problems" -ne 0 ]; then
            echo "--- standard output" >&2; tail -n 20 "$work/read-only.out" >&2
            echo "--- standard error" >&2; cat "$work/read-only.err" >&2
        fi
    else
        echo "the user's installation did not install" >&2
        problems=$((problems + 1))
    fi
    as_user "$wineserver" -k 2>/dev/null || true
    # Wine's processes of the user's prefix end with its server, before the user goes.
    for _ in $(seq 50); do
        pgrep -u "$user" >/dev/null || break
        sleep 0.1
    done
    userdel "$user" 2>/dev/null || echo "the user $user could not be removed" >&2
    rm -rf "$home"
    trap - EXIT
    [ "$problems" -eq 0 ]
}
if [ "$(id -u)" -eq 0 ] && command -v useradd >/dev/null && command -v runuser >/dev/null; then
    check "a folder that cannot be written to: the results go to the user's %LOCALAPPDATA%\\Tachyra" \
        check_read_only_program_folder
else
    echo "SKIP the read-only program folder: it needs root (a user of its own runs Wine)"
fi

# --- Uninstall ------------------------------------------------------------------
kept=(x264/Result.txt)
[ -f "$report" ] && kept+=("$(basename "$report")")
# A user's own program folder, as a start without the administrator's
# rights lays it out: its copies of the installed files go, its results stay.
user_folder=$(tachyra_unix_path "$(installer_wine cmd /c echo '%LOCALAPPDATA%' | tr -d '\r')")/Tachyra
rm -rf "$user_folder"
mkdir -p "$user_folder/x264"
cp "$staged/x264/x264.exe" "$staged/x264/Readme.txt" "$staged/x264/SVT_1080p50.mkv" "$user_folder/x264/"
printf '1 fps - a machine\r\n' >"$user_folder/x264/Result.txt"
printf 'a report\r\n' >"$user_folder/a machine.txt"
check_user_folder() {
    local problems=0 file
    for file in x264/x264.exe x264/Readme.txt x264/SVT_1080p50.mkv; do
        [ ! -e "$user_folder/$file" ] || { echo "still there: $user_folder/$file" >&2; problems=$((problems + 1)); }
    done
    for file in x264/Result.txt "a machine.txt"; do
        [ -f "$user_folder/$file" ] || { echo "the user's $user_folder/$file is gone" >&2; problems=$((problems + 1)); }
    done
    [ "$problems" -eq 0 ]
}
if tachyra_uninstall "$folder" 2>"$work/uninstall.err"; then
    check "the uninstaller removes the programs and keeps the user's results" \
        tachyra_check_uninstalled "$folder" "${kept[@]}"
    check "in the user's own program folder too" check_user_folder
    rm -rf "$user_folder"
else
    sed 's/^/    /' "$work/uninstall.err"
    fail "the uninstaller runs silently"
fi
finish
