#!/usr/bin/env bash
# The Debian packages as a user gets them: builds them in BUILD_DIR-packages
# without the tests, checks them with lintian (no errors or warnings, and
# none of the notes of a binary built without Debian's hardening flags) and
# desktop-file-validate, installs tachyra-cli alone and runs it as an
# ordinary user made for the test with Qt's libraries hidden (a whole run on
# a shared copy of the reference clip, with the fake encoder in the user's
# program folder where a patched encoder build would go, checking that its
# output is what was run, and a run that the tests' clip setting does not
# steer), then installs the desktop package and runs the menu
# entry's command under Xvfb with a screenshot, starts the packaged results
# server by its unit's command line and sends it a report, and purges the
# packages again, checking that nothing of theirs is left outside the users'
# folders. Whatever happens, the packages and the test user are removed at
# the end.
#   test-packages.sh [BUILD_DIR]
# Run as root, inside a PID namespace of its own (the programs stop every
# process named x264): unshare -p -f --mount-proc tools/test-packages.sh
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/lib.sh"
build=$(cd "${1:-$top/build}" && pwd)
# The packages come from a build folder of their own, beside BUILD_DIR, built
# as they ship: without the tests, whose hooks let a program run another clip
# than the reference. BUILD_DIR (a build with the tests) gives the fake
# encoder and the screenshot tool.
packages=${build}-packages
[ "$(id -u)" -eq 0 ] || { echo "test-packages: run as root" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
# One package test at a time on this machine: another one's install and purge
# of the same packages would pull the ground from under this one.
exec 9>/run/lock/tachyra-package-test.lock
flock -w 900 9 || { echo "test-packages: another package test holds the lock" >&2; exit 2; }

work=$(mktemp -d /tmp/tachyra-package-test.XXXXXX)
chmod 755 "$work"
user=tachyra-test-$$
home=$work/home
server_pid=
failures=0
shots=$build/package-test
mkdir -p "$shots"

step() { printf '\n== %s\n' "$*"; }
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() {  # WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

user_exists() { getent passwd "$1" >/dev/null; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# apt may be busy for a moment with someone else's work on this machine.
apt_get() {
    local attempt
    for attempt in 1 2 3 4 5 6; do
        apt-get -o DPkg::Lock::Timeout=60 "$@" && return 0
        echo "apt-get $* failed (attempt $attempt); trying again" >&2
        sleep 10
    done
    return 1
}

cleanup() {
    set +e
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    local packages=()
    for p in tachyra tachyra-cli tachyra-server; do
        dpkg-query -W "$p" >/dev/null 2>&1 && packages+=("$p")
    done
    [ "${#packages[@]}" -gt 0 ] && apt_get purge -y "${packages[@]}" >/dev/null
    getent passwd "$user" >/dev/null && userdel -r "$user" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# A signal ends the script through its exit, so that the clean-up runs then
# too; as the first process of a PID namespace the script would otherwise not
# even see a signal it has no handler for.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# What the check after the purge compares: every path outside the users' and
# the temporary folders, outside what apt and the logs keep for themselves,
# and outside this checkout and its build folder (the test writes its
# screenshot there, and a clone may live anywhere, not only under /work).
file_list() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
        -o -path "$top" -o -path "$build" -o -path "$packages" \
        -o -path /home -o -path /root -o -path /work -o -path /var/log -o -path /var/cache \
        -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/backups -o -path /var/mail \) -prune \
        -o -print 2>/dev/null | sort
}

step "Building the packages"
# The same build type, programs and compiler cache as BUILD_DIR.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
options=(-DTACHYRA_TESTS=OFF)
for name in CMAKE_BUILD_TYPE TACHYRA_GUI TACHYRA_SERVER TACHYRA_VERIFICATION_KEY TACHYRA_RESULTS_SERVER \
    CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER; do
    grep -q "^$name:" "$build/CMakeCache.txt" && options+=("-D$name=$(cached "$name")")
done
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S "$top" -B "$packages" -G Ninja "${options[@]}" >/dev/null
rm -f "$packages"/tachyra*.deb
cmake --build "$packages" -j8 --target package
cli_deb=$(ls "$packages"/tachyra-cli_*.deb)
desktop_deb=$(ls "$packages"/tachyra_*.deb)
debs=("$cli_deb" "$desktop_deb")
server_deb=$(ls "$packages"/tachyra-server_*.deb 2>/dev/null || true)
[ -n "$server_deb" ] && debs+=("$server_deb")
for deb in "${debs[@]}"; do
    echo "$(basename "$deb"):"
    dpkg-deb -f "$deb" Package Version Depends | sed 's/^/    /'
done
check "tachyra-cli's dependencies name no Qt" test -z "$(dpkg-deb -f "$cli_deb" Depends | grep -i qt)"
check "tachyra depends on this very tachyra-cli" \
    grep -qF "tachyra-cli (= $(dpkg-deb -f "$cli_deb" Version))" <(dpkg-deb -f "$desktop_deb" Depends)
in_package() { dpkg-deb -c "$1" | awk '{print $6}' | grep -qx "./$2"; }
for file in usr/bin/tachyra-cli usr/bin/tachyra-verify usr/libexec/tachyra/x264 usr/libexec/tachyra/make-clip \
    usr/share/tachyra/x264/Readme.txt usr/share/man/man1/tachyra-cli.1.gz usr/share/man/man1/tachyra-verify.1.gz \
    usr/share/bash-completion/completions/tachyra-cli usr/share/bash-completion/completions/tachyra-verify; do
    check "tachyra-cli holds /$file" in_package "$cli_deb" "$file"
done
for file in usr/bin/tachyra usr/share/applications/tachyra.desktop usr/share/man/man1/tachyra.1.gz; do
    check "tachyra holds /$file" in_package "$desktop_deb" "$file"
done

step "lintian"
# Besides errors and warnings, the notes that a binary was built without
# Debian's hardening flags (some of them are only informational).
hardening_tags=hardening-no-fortify-functions,hardening-no-bindnow,hardening-no-relro,hardening-no-pie
for deb in "${debs[@]}"; do
    lintian --fail-on error --display-level ">=warning" "$deb" >"$work/lintian.out" 2>&1 && lintian_ok=1 || lintian_ok=0
    grep -v "running with root privileges" "$work/lintian.out" || echo "$(basename "$deb"): no errors, no warnings"
    [ "$lintian_ok" = 1 ] || fail "lintian reports errors on $(basename "$deb")"
    lintian --tags "$hardening_tags" "$deb" 2>&1 | grep -v "running with root privileges" >"$work/hardening.out" || true
    cat "$work/hardening.out"
    check "lintian finds every binary of $(basename "$deb") hardened" test ! -s "$work/hardening.out"
done

step "Manual pages"
# Read from the packages themselves: a minimal system may keep no manual pages.
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$work/unpacked"
done
for page in "$work"/unpacked/usr/share/man/man*/*.gz; do
    check "man shows $(basename "$page" .gz) without warnings" \
        test -z "$(man --warnings -l "$page" 2>&1 >/dev/null)"
done

step "Installing tachyra-cli alone"
# The test's user first: what making a user changes is not the packages' doing.
useradd --create-home --home-dir "$home" --shell /bin/bash "$user"
file_list >"$work/before"
apt_get install -y "$cli_deb" >/dev/null
check "tachyra-cli is installed" installed tachyra-cli
not_installed() { ! installed "$1"; }
check "the desktop package is not" not_installed tachyra
check "tachyra-cli and tachyra-verify link no Qt library" \
    test -z "$(ldd /usr/bin/tachyra-cli /usr/bin/tachyra-verify | grep -i qt)"
completes() {  # PROGRAM WORDS... : what bash completes for the last word
    bash -c 'source /usr/share/bash-completion/bash_completion
             _completion_loader "$1"
             COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             $(complete -p "$1" | sed -n "s/.*-F \([^ ]*\).*/\1/p") "$1" "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
             echo "${COMPREPLY[*]}"' _ "$@"
}
check "bash completes tachyra-cli --r to --runs" test "$(completes tachyra-cli --r)" = "--runs"
check "bash completes tachyra-verify --v to --version" test "$(completes tachyra-verify --v)" = "--version"

# Runs a command with Qt's libraries covered by empty files, in a mount
# namespace of its own: what needs Qt cannot load there. Where no namespace
# can be made (a container without the right), the command runs as it is.
without_qt() {
    if ! unshare --mount true 2>/dev/null; then
        "$@"
        return
    fi
    unshare --mount bash -c '
        for library in /usr/lib/*/libQt6*.so* /usr/lib/libQt6*.so*; do
            [ -f "$library" ] && [ ! -L "$library" ] && mount --bind /dev/null "$library"
        done
        exec "$@"' _ "$@"
}
if unshare --mount true 2>/dev/null; then
    check "a program that needs Qt does not start without it" \
        grep -q "libQt6" <(without_qt "$build/stage/tachyra" --version 2>&1)
else
    echo "No mount namespace here: tachyra-cli runs with Qt's libraries in sight (its dependencies were checked)"
fi

step "As the user $user, with tachyra-cli alone and without Qt"
install -d -o "$user" "$work/elsewhere"
# The session folder a login would give the user, removed with the rest.
install -d -o "$user" -m 700 "$work/runtime"
folder=$home/.local/share/tachyra
# The fake encoder in the user's program folder, where a user puts a patched
# encoder build: the first start keeps it (it links x264/x264 to the installed
# adapter only where nothing is), and the run runs it, at a frame rate that
# the stock encoder would not give.
# The encoder prints two decimals (the server refuses other forms); the
# result line rounds to one.
fake_fps=61.70
result_fps=61.7
runuser -u "$user" -- mkdir -p "$folder/x264"
install -o "$user" -m 755 "$build/fake-encoder/x264" "$folder/x264/x264"
# A shared copy of the reference clip, where an administrator would put one:
# the packaged programs take no other. It is made once (about a minute) and
# kept in the packages' build folder for the next test; the fake encoder
# does not decode it.
shared=$work/shared
mkdir -p "$shared/tachyra/x264"
reference_clip=$packages/package-test/SVT_1080p50.mkv
if ! is_reference_clip "$reference_clip" 2>/dev/null; then
    mkdir -p "$(dirname "$reference_clip")"
    rm -f "$reference_clip"
    "$top/tools/make-clip.sh" "$reference_clip"
fi
check "the shared copy is the reference clip" is_reference_clip "$reference_clip"
cp "$reference_clip" "$shared/tachyra/x264/SVT_1080p50.mkv"
chmod -R a+rX "$shared"
# A command as the user, in a login's clean environment, from a folder of
# theirs. The fake encoder encodes the clip's 500 frames in 50 updates.
as_user_command=(runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user"
    PATH="/usr/bin:/bin" XDG_DATA_DIRS="$shared" XDG_RUNTIME_DIR="$work/runtime"
    LC_ALL=C.UTF-8 FAKE_X264_FPS="$fake_fps" FAKE_X264_FRAMES=50)
as_user() { (cd "$work/elsewhere" && "${as_user_command[@]}" "$@"); }

version=$(as_user tachyra-cli --version)
echo "$version"
check "tachyra-cli --version names the package's version" \
    test "$(head -1 <<<"$version")" = "tachyra-cli $(dpkg-query -W -f='${Version}' tachyra-cli)"

(cd "$work/elsewhere" && without_qt "${as_user_command[@]}" tachyra-cli) >"$work/run.out" 2>"$work/run.err" &&
    run_status=0 || run_status=$?
tail -3 "$work/run.out"
cat "$work/run.err"
check "tachyra-cli ran to its end without Qt (status $run_status)" test "$run_status" = 0
check "x264/Result.txt is in the user's folder" test -f "$folder/x264/Result.txt"
report=$(find "$folder" -maxdepth 1 -name '*.txt' | head -1)
check "the report is in the user's folder" test -n "$report"
check "the user's own encoder stayed in place" cmp -s "$build/fake-encoder/x264" "$folder/x264/x264"
check "the encoder that ran is the fake one (its version text is in the report)" \
    grep -q "built as the fake encoder of Tachyra's tests" "$report"
check "the result is the fake encoder's frame rate" \
    test "$(head -1 "$folder/x264/Result.txt" | cut -d' ' -f1-2)" = "$result_fps fps"
check "the log has the fake encoder's closing line" \
    grep -qF "frames, $fake_fps fps," "$work/run.out" "$work/run.err"
check "x264/Readme.txt links to the installed text" test "$(readlink "$folder/x264/Readme.txt")" = /usr/share/tachyra/x264/Readme.txt
check "the clip links to the shared copy" test "$(readlink "$folder/x264/SVT_1080p50.mkv")" = "$shared/tachyra/x264/SVT_1080p50.mkv"
check "the user owns the folder" test "$(stat -c %U "$folder/x264")" = "$user"
check "the last line on standard output is the result line" \
    test "$(tail -1 "$work/run.out" | tr -d '\r')" = "$(head -1 "$folder/x264/Result.txt" | tr -d '\r')"
[ -n "$report" ] && check "tachyra-verify finds the report intact" as_user tachyra-verify "$report"

# The test builds' clip setting names another clip as the reference: the
# packaged program ignores it, says so and checks the clip against the
# reference clip; its first start finds the other clip no reference and links
# the shared copy in its place, so that the run runs on the reference clip.
other_clip=$folder/x264/SVT_1080p50.mkv
runuser -u "$user" -- rm -f "$other_clip"
runuser -u "$user" -- sh -c 'printf "another clip" >"$1"' _ "$other_clip"
other_reference="$(stat -c %s "$other_clip"):$(sha256sum <"$other_clip" | cut -d' ' -f1)"
(cd "$work/elsewhere" && "${as_user_command[@]}" TACHYRA_TEST_CLIP_REFERENCE="$other_reference" tachyra-cli) \
    >"$work/other.out" 2>"$work/other.err" && other_status=0 || other_status=$?
cat "$work/other.err"
check "with the test clip setting, tachyra-cli runs to its end (status $other_status)" test "$other_status" = 0
check "it says that it ignores the setting" grep -q "TACHYRA_TEST_CLIP_REFERENCE is set and ignored" "$work/other.err"
check "it finds the other clip no reference clip" \
    grep -q "was not the reference clip (it has 12 bytes, the reference clip 38,544,081); it is replaced" "$work/other.err"
check "the run had the shared reference clip" test "$(readlink "$other_clip")" = "$shared/tachyra/x264/SVT_1080p50.mkv"

step "Installing the desktop package"
apt_get install -y "$desktop_deb" ${server_deb:+"$server_deb"} >/dev/null
check "tachyra is installed" installed tachyra
check "desktop-file-validate accepts the desktop entry" desktop-file-validate --no-hints /usr/share/applications/tachyra.desktop

step "The menu entry's command, from another folder, under Xvfb"
# Without the user's own encoder the first start links the installed adapter.
rm -f "$folder/x264/x264"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/tachyra.desktop)
echo "Exec=$exec_line"
install -m 755 "$build/tools/screenshot" "$work/screenshot"
as_user xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
    sh -c "$1" &
    program=$!
    # The main window comes after the splash and the machine probe.
    sleep 8
    "$2" "$3"
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    true' _ "$exec_line" "$work/screenshot" "$work/elsewhere/desktop-entry.png"
check "the screenshot was taken" test -s "$work/elsewhere/desktop-entry.png"
cp -f "$work/elsewhere/desktop-entry.png" "$shots/desktop-entry.png" 2>/dev/null && echo "screenshot: $shots/desktop-entry.png"
check "x264/x264 links to the installed adapter" test "$(readlink "$folder/x264/x264")" = /usr/libexec/tachyra/x264
# The adapter runs the stock encoder that the package depends on (its version
# query only: the test runs no real encode).
check "the installed adapter answers with the stock encoder's version" \
    test "$(as_user "$folder/x264/x264" --version | head -1)" = "$(/usr/bin/x264 --version | head -1)"

step "The results server"
if [ -z "$server_deb" ]; then
    echo "SKIPPED: this build has no tachyra-server (no server/ in the tree), so there is no server package to test"
elif [ -z "$report" ]; then
    fail "no report to send to the server"
else
    check "tachyra-server is installed" installed tachyra-server
    check "tachyra-server links no Qt library and no libcurl" \
        test -n "$(ldd /usr/sbin/tachyra-server)" -a -z "$(ldd /usr/sbin/tachyra-server | grep -i 'qt\|curl')"
    check "the service's user exists" user_exists tachyra-server
    unit=/lib/systemd/system/tachyra-server.service
    check "the unit is installed" test -f "$unit"
    check "bash completes tachyra-server's subcommands" \
        test "$(completes tachyra-server --data /srv "")" = "list hide show delete copy"
    check "the service's user owns its data folder" test "$(stat -c %U /var/lib/tachyra-server)" = tachyra-server
    if command -v systemd-analyze >/dev/null; then
        check "systemd-analyze verifies the unit" systemd-analyze verify "$unit"
    fi
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    # As an administrator would: the options in the default file (a conffile,
    # which the purge removes).
    sed -i "s/^TACHYRA_SERVER_OPTIONS=.*/TACHYRA_SERVER_OPTIONS=\"--listen 127.0.0.1:$port\"/" /etc/default/tachyra-server
    # systemd is not running here: the unit's command line, started by hand as its user.
    command_line=$(sed -n 's/^ExecStart=//p' "$unit")
    (
        set -a
        . /etc/default/tachyra-server
        set +a
        eval "set -- $command_line"
        exec runuser -u tachyra-server -- "$@"
    ) >"$work/server.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
        sleep 0.1
    done
    status=$(python3 - "$port" "$report" <<'EOF'
import sys, urllib.request, urllib.error
port, report = sys.argv[1], sys.argv[2]
request = urllib.request.Request(f"http://127.0.0.1:{port}/reports", data=open(report, "rb").read(), method="POST")
try:
    with urllib.request.urlopen(request, timeout=10) as response:
        print(response.status)
except urllib.error.HTTPError as error:
    print(error.code)
except OSError as error:
    print(f"no answer: {error}")
EOF
)
    echo "POST /reports: $status"
    check "the server took the report" test "${status:0:1}" = 2
    kill "$server_pid" 2>/dev/null || echo "the server had ended already"
    echo "the server's output:"
    sed 's/^/    /' "$work/server.out"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    listed=$(runuser -u tachyra-server -- tachyra-server --data /var/lib/tachyra-server list 2>&1) && list_ok=1 || list_ok=0
    echo "$listed"
    check "everything in its data folder is the service user's" \
        test -z "$(find /var/lib/tachyra-server ! -user tachyra-server)"
    check "the server lists its reports" test "$list_ok" = 1
    check "the list is not empty" test -n "$listed"
fi

step "Purging"
apt_get purge -y tachyra tachyra-cli ${server_deb:+tachyra-server} >/dev/null
check "the packages are gone" test -z "$(dpkg-query -W tachyra tachyra-cli tachyra-server 2>/dev/null)"
check "the service's user is gone" test -z "$(getent passwd tachyra-server)"
file_list >"$work/after"
# Paths that were not there before; another package's own (someone else's
# work on this machine) do not count.
left=()
while IFS= read -r path; do
    dpkg -S "$path" >/dev/null 2>&1 || left+=("$path")
done < <(comm -13 "$work/before" "$work/after")
[ "${#left[@]}" = 0 ] || printf 'left behind: %s\n' "${left[@]}"
check "no file of the packages is left" test "${#left[@]}" = 0

echo
if [ "$failures" -gt 0 ]; then
    echo "test-packages: $failures check(s) failed"
    exit 1
fi
echo "test-packages: all checks passed"
