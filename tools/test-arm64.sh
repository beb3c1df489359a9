#!/usr/bin/env bash
# The arm64 leg: cross-builds the Qt-free part (core, tachyra-cli,
# tachyra-verify, the encoder adapter, the fake encoder, the results server
# and the tests that need no widgets) for aarch64 with Debian's cross
# compiler against an arm64 root of downloaded packages, and runs the tests
# under qemu-user. Needs no display, and leaves the machine's packages, apt
# state and binfmt_misc as they are: qemu is registered in a private
# binfmt_misc of a user namespace of the leg's own.
#   TACHYRA_ARM64_BUILD_DIR   build folder (default: build-arm64/ in the repository);
#                             the root is cached in its sysroot/, the build in build/
#   test-arm64.sh [CTEST-ARGUMENT...]   passed on to ctest (say, -R TestNumbers)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
folder=${TACHYRA_ARM64_BUILD_DIR:-$top/build-arm64}
started=$(date +%s)

"$top/tools/setup.sh" --arm64
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
"$top/tools/arm64-sysroot.sh" "$folder/sysroot"
root=$folder/sysroot/root
build=$folder/build
export TACHYRA_ARM64_SYSROOT=$root

# No base folder for ccache here: it would hand the compiler a relative
# --sysroot, CMake would then take the root's include folders for others
# and put them before the cross compiler's own (-isystem), which breaks
# libstdc++'s headers.
unset CCACHE_BASEDIR
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
    -DTACHYRA_GUI=OFF -DTACHYRA_TESTS=ON -DTACHYRA_SERVER=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
built=$(date +%s)

# Tests that start programs through Qt's QProcess cannot run under qemu-user
# 7.2: QProcess starts its child with a clone() flag set that qemu rejects
# ("fork failure: Invalid argument"); the results server's tests start the
# server that way too. The program's own launcher (the one that runs the
# encoder) works there and is tested. One more fails there: TestUpload's
# https-to-plain-HTTP case ends as a time-out under emulation instead of a
# failed handshake.
qprocess='TestCli|TestCliRuns|TestEncoderAdapter|TestExportTargets|TestFakeEncoder|TestFolderTrust|TestKillProcess'
qprocess+='|TestMakeClip|TestReportCheck|TestRunLock|TestSeriesFiles|TestSubmission|TestUserProgramFolder'
qprocess+='|TestServer|TestServerNetwork|TestServerDatabaseFile|TestServerDatabaseOutage|TestServerLog'
qprocess+='|TestServerTableSending|TestServerWebPage|TestServerNetworkOnPostgres|TestServerOnPostgres'
others='TestUpload'
echo "Not run under qemu: ${qprocess//|/ } (they start programs through QProcess); ${others//|/ }"
not_under_qemu="^($qprocess|$others)\$"

status=0
tested=$(date +%s)
"$top/tools/arm64-run.sh" "$root" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 240 \
    -E "$not_under_qemu" "$@" || status=$?
tests_done=$(date +%s)

# A whole run of tachyra-cli with the fake encoder on each architecture (the
# x86-64 one from the Linux build, where tools/test.sh made it): the two
# reports are the same bytes but for the label's measured clock and the code
# over it, and each architecture's tachyra-verify finds the other's intact.
x86_build=${TACHYRA_BUILD_DIR:-$top/build}
if [ -x "$x86_build/stage/tachyra-cli" ] && [ -x "$x86_build/fake-encoder/x264" ]; then
    runs=$folder/cross-runs
    rm -rf "$runs"
    for side in x86-64:"$x86_build" arm64:"$build"; do
        mkdir -p "$runs/${side%%:*}/x264"
        cp "${side#*:}/stage/tachyra-cli" "${side#*:}/stage/tachyra-verify" "$runs/${side%%:*}/"
        cp "${side#*:}/fake-encoder/x264" "$runs/${side%%:*}/x264/x264"
        : >"$runs/${side%%:*}/x264/SVT_1080p50.mkv"
    done
    # The tests' empty clip, with the fake encoder's 100 frames.
    export TACHYRA_TEST_CLIP_REFERENCE=0:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855:100
    in_own_pids=()
    unshare -p -f --mount-proc true 2>/dev/null && in_own_pids=(unshare -p -f --mount-proc)
    (cd "$runs/x86-64" && "${in_own_pids[@]}" ./tachyra-cli -q >/dev/null 2>&1) || true
    "$top/tools/arm64-run.sh" "$root" sh -c 'cd "$1" && ./tachyra-cli -q >/dev/null 2>&1' sh "$runs/arm64" || true
    x86_report=$(find "$runs/x86-64" -maxdepth 1 -name '*.txt' | head -1)
    arm64_report=$(find "$runs/arm64" -maxdepth 1 -name '*.txt' | head -1)
    if [ -z "$x86_report" ] || [ -z "$arm64_report" ]; then
        echo "A whole run left no report (x86-64: ${x86_report:-none}, arm64: ${arm64_report:-none})"
        status=1
    elif ! diff <(sed -e 1d -e '/^Verification Code: /d' "$x86_report") \
        <(sed -e 1d -e '/^Verification Code: /d' "$arm64_report") >/dev/null; then
        echo "The x86-64 and arm64 reports differ beyond the label and its code"
        status=1
    elif ! "$runs/x86-64/tachyra-verify" "$arm64_report" >/dev/null ||
        ! "$top/tools/arm64-run.sh" "$root" "$runs/arm64/tachyra-verify" "$x86_report" >/dev/null; then
        echo "A report of one architecture does not verify with the other's tachyra-verify"
        status=1
    else
        echo "Whole runs: the x86-64 and arm64 reports alike but for the label's clock, each intact for the other"
    fi
    unset TACHYRA_TEST_CLIP_REFERENCE
else
    echo "No x86-64 build in $x86_build: the reports of the two architectures are not compared"
fi

# The Debian packages for arm64, from a build without the tests (as
# tools/test-packages.sh makes them for the machine's own architecture):
# with arm64's hardening flags, their library dependencies from the arm64
# root, and lintian's checks. Then the arm64 dpkg installs them into an arm64
# root of their dependencies under qemu, and tachyra-cli runs there.
package_build=$folder/package
cmake -S "$top" -B "$package_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
    -DTACHYRA_GUI=OFF -DTACHYRA_TESTS=OFF -DTACHYRA_SERVER=ON "${launcher[@]}" >/dev/null
cmake --build "$package_build" -j"$(nproc)"
rm -f "$package_build"/*.deb
(cd "$package_build" && cpack >/dev/null)
debs=("$package_build"/*_arm64.deb)
hardening_tags=hardening-no-fortify-functions,hardening-no-bindnow,hardening-no-relro,hardening-no-pie
for deb in "${debs[@]}"; do
    echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
    if lintian --fail-on error --display-level ">=warning" "$deb" >"$package_build/lintian.out" 2>&1; then
        grep -v "running with root privileges" "$package_build/lintian.out" || echo "$(basename "$deb"): lintian: no errors, no warnings"
    else
        cat "$package_build/lintian.out"
        echo "lintian reports errors on $(basename "$deb")"
        status=1
    fi
    if lintian --tags "$hardening_tags" "$deb" 2>&1 | grep -v "running with root privileges" | grep .; then
        echo "lintian finds binaries of $(basename "$deb") not hardened"
        status=1
    fi
done
# The root: dpkg and the essential packages that maintainer scripts use
# (Essential packages are nobody's dependency), and every package the debs
# depend on.
needed=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; done |
    tr ',' '\n' | sed -e 's/(.*//' -e 's/|.*//' -e 's/ //g' | grep -v '^tachyra' | sort -u)
# shellcheck disable=SC2086 # one package name a word
"$top/tools/arm64-sysroot.sh" "$folder/install-root" --only dpkg dash coreutils diffutils libc-bin tar passwd base-passwd login libpam-runtime libpam-modules perl-base sed grep findutils $needed
install_root=$folder/install-root/root
mkdir -p "$install_root/tmp/tachyra-debs"
rm -f "$install_root"/tmp/tachyra-debs/*
cp "${debs[@]}" "$install_root/tmp/tachyra-debs/"
# What runs in the root (arm64 programs, under qemu): install, look, run, purge.
cat >"$install_root/tmp/tachyra-debs/install.sh" <<'SCRIPT'
set -e
# What the base packages' own scripts would have made: /run, the user and
# group files that the server's maintainer script adds its user to, and
# PAM's common files (adduser runs chfn).
mkdir -p /run /var/lock
[ -f /etc/passwd ] || cp /usr/share/base-passwd/passwd.master /etc/passwd
[ -f /etc/group ] || cp /usr/share/base-passwd/group.master /etc/group
[ -f /etc/shadow ] || { pwconv && grpconv; }
pam-auth-update --package --force
# The root's packages were unpacked, not installed: dpkg has no file lists of
# them and says so for each, which is no news here.
dpkg -i /tmp/tachyra-debs/*.deb >/tmp/tachyra-debs/dpkg.out 2>&1 ||
    { grep -v "files list file for package" /tmp/tachyra-debs/dpkg.out; exit 1; }
dpkg-query -W -f='${Package} ${Version} ${Architecture}: ${Status}\n' tachyra-cli tachyra-server
tachyra-cli --version
tachyra-server --help >/dev/null
# (the folders the root's unpacked packages share are theirs, not kept by dpkg)
dpkg --purge tachyra-server tachyra-cli >/tmp/tachyra-debs/dpkg.out 2>&1 ||
    { grep -v "not empty so not removed" /tmp/tachyra-debs/dpkg.out; exit 1; }
SCRIPT
# The root gets the machine's /dev/null, bound in the namespace's own mounts.
if "$top/tools/arm64-run.sh" "$install_root" sh -c '
    mkdir -p "$1/dev" && touch "$1/dev/null" && mount --bind /dev/null "$1/dev/null" &&
    exec env PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot "$1" /bin/sh /tmp/tachyra-debs/install.sh' sh "$install_root"; then
    echo "The arm64 packages install into an arm64 root, and tachyra-cli runs there"
else
    echo "The arm64 packages did not install or run in the arm64 root"
    status=1
fi

echo "The arm64 leg took $(($(date +%s) - started)) s (build $((built - started)) s," \
    "tests $((tests_done - tested)) s, whole runs and packages $(($(date +%s) - tests_done)) s)"
exit "$status"
