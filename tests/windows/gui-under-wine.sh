#!/usr/bin/env bash
# The desktop program tachyra.exe under Wine on a virtual display (Xvfb of
# its own), from a program folder laid out as the package lays it out:
# - the splash, then the main window (its client size at 96 and at 144 DPI,
#   Wine's LogPixels);
# - the keyboard: Start has the focus, Space presses it, Tab goes on to
#   Compare, Enter presses that, Down opens Submit's menu;
# - a run of the encoder on a short test clip (the test-only clip
#   reference): the result line, x264\Result.txt and the sealed report, which
#   the Linux tachyra-verify finds intact, and the log holding that report;
# - Submit to a local tachyra-server and its answer: this run's report, and a
#   report file chosen through Submit's menu and its file dialog;
# - Compare drawing that server's table with this machine marked, the notice
#   with the table's date, the search bringing a machine into sight;
# - a close during a run, which stops this folder's encoder only.
#   tests/windows/gui-under-wine.sh BUILD_DIR
# WINEPREFIX must name a prefix made with "wineboot -i".
#   TACHYRA_LINUX_BUILD_DIR   the Linux build with tachyra-server, tachyra-verify and
#                             make-reports (default: build/ in the repository)
#   TACHYRA_WINDOWS_ENCODER   the x264.exe to run (default: BUILD_DIR/encoder/x264.exe
#                             when it is there, else the fake encoder, which may also be named)
#   TACHYRA_WINDOWS_INSTALLED a program folder that an installer made or a zip held:
#                             its tachyra.exe, x264\x264.exe and x264\Readme.txt are
#                             tested (in a folder of the test's own, with its short clip)
#   TACHYRA_WINDOWS_SHOTS     a folder for screenshots of each step at each DPI
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?WINEPREFIX must name a Wine prefix}"
export WINEPREFIX
wine=${TACHYRA_WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || wine=$(command -v wine64)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
linux_build=${TACHYRA_LINUX_BUILD_DIR:-$top/build}
shots=${TACHYRA_WINDOWS_SHOTS:-}
installed=${TACHYRA_WINDOWS_INSTALLED:-}
probe_exe=$build/windows-tests/tachyra-window-probe.exe
program_exe=${installed:+$installed/tachyra.exe}
program_exe=${program_exe:-$build/stage/tachyra.exe}
readme=${installed:+$installed/x264/Readme.txt}
readme=${readme:-$top/res/x264/Readme.txt}
fake_encoder=$build/fake-encoder/x264.exe
encoder=${TACHYRA_WINDOWS_ENCODER:-${installed:+$installed/x264/x264.exe}}
[ -z "$encoder" ] && [ -f "$build/encoder/x264.exe" ] && encoder=$build/encoder/x264.exe
[ -z "$encoder" ] && encoder=$fake_encoder
# The fake encoder's runs take the empty clip, a real one's a short real clip.
real_encoder=1
cmp -s "$encoder" "$fake_encoder" && real_encoder=0

for f in "$probe_exe" "$program_exe" "$fake_encoder" "$encoder" "$readme"; do
    [ -f "$f" ] || { echo "FAIL $f is missing (build the Windows tree first)"; exit 1; }
done
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "FAIL $tool is missing (tools/setup.sh --windows installs it)"; exit 1; }
done
server_exe=$linux_build/stage/tachyra-server
verify_exe=$linux_build/stage/tachyra-verify
make_reports=$linux_build/tools/make-reports
with_server=1
for f in "$server_exe" "$verify_exe" "$make_reports"; do
    [ -x "$f" ] || { echo "SKIP the server's and the checker's steps: $f is missing (build the Linux tree first)"; with_server=0; }
done

unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
scratch=$(mktemp -d)
xvfb_pid=""
server_pid=""
other_pid=""
cleanup() {
    [ -n "$other_pid" ] && kill "$other_pid" 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    "$wineserver" -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
passed=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "PASS $*"; passed=$((passed + 1)); }
started=$(date +%s)

# A display of our own: the first free number from 90 on.
display=""
for n in $(seq 90 150); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "FAIL no free X display number"; exit 1; }
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

quiet() { WINEDEBUG=-all timeout -k 5 60 "$wine" "$@"; }
probe() { quiet "$probe_exe" "$@" | tr -d '\r'; }

shot() {
    [ -n "$shots" ] || return 0
    mkdir -p "$shots"
    # The main window and the splash lie in the middle of the screen; the
    # whole screen is kept, cut to the windows' part.
    xwd -root -silent -display "$display" | convert xwd:- -trim +repage "$shots/$1.png" 2>/dev/null || true
}

# Wine's DPI for the programs it starts next; the server is restarted to read it.
set_dpi() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    local hex
    hex=$(printf '0x%x' "$1")
    quiet reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$hex" /f >/dev/null 2>&1
    quiet reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
        /t REG_DWORD /d "$hex" /f >/dev/null 2>&1
}

# --- The program folder, the clip and the results server --------------------
folder=$scratch/program
mkdir -p "$folder/x264"
cp "$program_exe" "$folder/tachyra.exe"
cp "$encoder" "$folder/x264/x264.exe"
cp "$readme" "$folder/x264/Readme.txt"
if [ "$real_encoder" = 1 ]; then
    # A few frames of 1080p50 in Matroska, as the reference clip is made.
    ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=50 -frames:v 8 -c:v libx264 -preset ultrafast \
        -pix_fmt yuv420p "$folder/x264/SVT_1080p50.mkv"
    clip_frames=8
    encoder_words="the encoder $encoder"
else
    : >"$folder/x264/SVT_1080p50.mkv"
    clip_frames=100
    encoder_words="the fake encoder"
fi
clip_reference="$(stat -c %s "$folder/x264/SVT_1080p50.mkv"):$(sha256sum "$folder/x264/SVT_1080p50.mkv" | cut -d' ' -f1):$clip_frames"
export TACHYRA_TEST_CLIP_REFERENCE=$clip_reference
echo "Running $program_exe with $encoder_words on a $clip_frames-frame clip"

server_url=""
if [ "$with_server" = 1 ]; then
    "$server_exe" --listen 127.0.0.1:0 --data "$scratch/server-data" --rate-limit 0 >"$scratch/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 200); do
        server_url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$scratch/server.log" | head -n1 || true)
        [ -n "$server_url" ] && break
        sleep 0.05
    done
    if [ -z "$server_url" ]; then
        fail "tachyra-server did not start: $(cat "$scratch/server.log")"
        with_server=0
    else
        # Other machines' results, so that the table has rows besides ours.
        "$make_reports" "$scratch/seed" 6 >/dev/null
        for report in "$scratch"/seed/*; do
            curl -sf --data-binary @"$report" -H 'Content-Type: text/plain' "$server_url/reports" >/dev/null ||
                fail "the seed report $(basename "$report") was not taken"
        done
    fi
fi
export TACHYRA_SERVER=${server_url:-http://127.0.0.1:9}

# The program, started from its folder with the environment settings given
# and the arguments in program_arguments; its Wine process in program_pid.
program_arguments=()
start_program() {
    (cd "$folder" && exec env WINEDEBUG=-all "$@" timeout -k 5 120 "$wine" tachyra.exe "${program_arguments[@]}" \
        >>"$scratch/program.log" 2>&1) &
    program_pid=$!
}

# Waits for the program to end after its main window has closed.
wait_program() {
    local i
    for i in $(seq 150); do
        kill -0 "$program_pid" 2>/dev/null || { wait "$program_pid" 2>/dev/null || true; return 0; }
        sleep 0.1
    done
    return 1
}

# A session at one DPI: the start, a finished run, Submit; then a second start
# with Compare and a close during a run.
session() {
    local dpi=$1 width=$2 height=$3 line
    set_dpi "$dpi"
    rm -f "$folder/x264/Result.txt" "$folder/x264/Results.txt" "$folder"/*.txt
    cp "$encoder" "$folder/x264/x264.exe"
    : >"$scratch/program.log"

    # The splash may show for a moment only: the probe looks before the
    # program starts, once Wine is up for both.
    probe wait-gone NoSuchWindow 0 >/dev/null || true
    probe wait-window TachyraSplash 60 >"$scratch/splash.txt" &
    local splash_probe=$!
    sleep 1
    # At 144 DPI the server comes from the user's settings file, in
    # %APPDATA%, with no TACHYRA_SERVER (empty counts as not set).
    local server_setting=()
    if [ "$dpi" = 144 ] && [ -n "$server_url" ]; then
        local appdata
        appdata=$(quiet cmd /c echo %APPDATA% | tr -d '\r')
        settings_file=$(quiet winepath -u "$appdata\\Tachyra\\tachyra.conf" | tr -d '\r')
        mkdir -p "$(dirname "$settings_file")"
        printf '# Where Tachyra fetches its table from and sends reports to\r\nserver = %s\r\n' "$server_url" >"$settings_file"
        server_setting=(TACHYRA_SERVER=)
    fi
    start_program FAKE_X264_DELAY_MS=150 "${server_setting[@]}"
    if wait "$splash_probe" && line=$(cat "$scratch/splash.txt"); then
        shot "splash-$dpi"
        local side=$((256 * dpi / 96))
        [ "$line" = "client $side $side dpi $dpi" ] && pass "$dpi DPI: the splash shows ($line)" ||
            fail "$dpi DPI: the splash: $line, not client $side $side dpi $dpi"
    else
        fail "$dpi DPI: no splash window within 30 s"
    fi
    if ! line=$(probe wait-window TachyraMainWindow 60); then
        fail "$dpi DPI: no main window within 60 s"
        probe close >/dev/null 2>&1 || true
        return
    fi
    [ "$line" = "client $width $height dpi $dpi" ] && pass "$dpi DPI: main window $line" ||
        fail "$dpi DPI: main window $line, not client $width $height dpi $dpi"
    probe wait-hidden TachyraSplash 5 && pass "$dpi DPI: the splash went" || fail "$dpi DPI: the splash still shows"
    if [ "${#server_setting[@]}" -gt 0 ]; then
        line=$(probe text 1021)
        grep -q -F "$server_url (from the settings file" <<<"$line" && pass "$dpi DPI: the server comes from the settings file: $line" ||
            fail "$dpi DPI: the server's line with the settings file: $line"
        rm -f "$settings_file"
    fi
    [ "$(probe text 1001)" = "Start" ] && [ "$(probe focus)" = "1001" ] && pass "$dpi DPI: Start has the focus" ||
        fail "$dpi DPI: Start has not the focus ($(probe focus))"
    sleep 0.5
    shot "main-$dpi"

    # Space presses the focused Start.
    xdotool key space
    if probe wait-text 1001 Abort 10 >/dev/null; then
        pass "$dpi DPI: Space pressed Start; the run runs"
        sleep 0.8
        shot "run-$dpi"
    else
        fail "$dpi DPI: Space did not start a run"
        probe click 1001
    fi
    if ! probe wait-text 1001 Start 60 >/dev/null; then
        fail "$dpi DPI: the run did not end within 60 s"
        probe close >/dev/null || true
        wait_program || true
        return
    fi
    sleep 0.3
    local result stored report
    result=$(probe text 1022)
    stored=$(head -n1 "$folder/x264/Result.txt" 2>/dev/null | tr -d '\r' || true)
    if [ -n "$result" ] && [ "$result" = "$stored" ]; then
        pass "$dpi DPI: the result shows: $result"
    else
        fail "$dpi DPI: result shown \"$result\", x264\\Result.txt \"$stored\"; message box: $(probe message-box || true)"
    fi
    report=$(find "$folder" -maxdepth 1 -name '*.txt' | head -n1)
    if [ -z "$report" ]; then
        fail "$dpi DPI: no report in the program folder"
    elif [ "$with_server" = 1 ]; then
        local verdict
        verdict=$("$verify_exe" "$report" 2>&1 || true)
        case "$verdict" in
        *intact*) pass "$dpi DPI: tachyra-verify: $verdict" ;;
        *) fail "$dpi DPI: tachyra-verify: $verdict" ;;
        esac
    fi
    # The log view shows the report as it was saved, line for line
    if [ -n "$report" ]; then
        # (and the closing lines after it).
        probe text 1020 | head -n "$(wc -l <"$report")" >"$scratch/log.txt"
        if diff <(tr -d '\r' <"$report") <(tr -d '\r' <"$scratch/log.txt") >/dev/null; then
            pass "$dpi DPI: the log view holds the report as saved"
        else
            fail "$dpi DPI: the log view differs from the report: $(diff <(tr -d '\r' <"$report") "$scratch/log.txt" | head -n 5)"
        fi
    fi
    shot "after-run-$dpi"

    if [ "$with_server" = 1 ]; then
        probe click 1003
        if line=$(probe wait-text 1021 'Open its page' 30); then
            pass "$dpi DPI: Submit's answer: $line"
            sleep 0.3
            shot "submit-$dpi"
        else
            fail "$dpi DPI: no answer to Submit: $line"
        fi
    fi
    probe close
    probe wait-gone TachyraMainWindow 30 && wait_program && pass "$dpi DPI: the window closed and the program ended" ||
        fail "$dpi DPI: the program did not end after its window closed"

    # The second start: the table now holds this machine's result too.
    [ "$with_server" = 1 ] || return 0
    mkdir -p "$scratch/other"
    cp "$fake_encoder" "$scratch/other/x264.exe"
    (cd "$scratch/other" && exec env WINEDEBUG=-all FAKE_X264_IGNORE_INPUT=1 FAKE_X264_DELAY_MS=1000 FAKE_X264_FRAMES=90 \
        timeout -k 5 120 "$wine" x264.exe -o NUL none.mkv >/dev/null 2>&1) &
    other_pid=$!
    # The run to be closed is a long one: the fake encoder's, whatever ran before.
    cp "$fake_encoder" "$folder/x264/x264.exe"
    # The server from the command line, which wins over TACHYRA_SERVER (here no address).
    program_arguments=(--server "$server_url")
    start_program FAKE_X264_DELAY_MS=1000 FAKE_X264_FRAMES=60 TACHYRA_SERVER=not-an-address
    program_arguments=()
    probe wait-window TachyraMainWindow 60 >/dev/null || { fail "$dpi DPI: no main window at the second start"; return; }
    line=$(probe text 1021)
    grep -q -F "$server_url (from --server)" <<<"$line" && pass "$dpi DPI: the server comes from --server: $line" ||
        fail "$dpi DPI: the server's line at a start with --server: $line"
    # The table's download has to end before Compare shows it.
    probe wait-text 1021 'table fetched' 30 >/dev/null || fail "$dpi DPI: the table was not fetched: $(probe text 1021)"
    # Tab goes from Start to Compare, and Enter presses Compare.
    xdotool key Tab
    sleep 0.3
    if [ "$(probe focus)" = "1002" ]; then
        pass "$dpi DPI: Tab moves the focus from Start to Compare"
        xdotool key Return
    else
        fail "$dpi DPI: after Tab the focus is on $(probe focus), not on Compare"
        probe click 1002
    fi
    if probe wait-text 1002 Info 10 >/dev/null; then
        local table own
        table=$(probe text 1031)
        own=$(probe text 1030)
        if [ "$(grep -c ' | ' <<<"$table")" -ge 2 ] && grep -q ' | own\( | in sight\)\?$' <<<"$table" && [ -n "$own" ]; then
            pass "$dpi DPI: Compare draws $(grep -c ' | ' <<<"$table") bars, this machine's marked"
        else
            fail "$dpi DPI: Compare's charts: table \"$table\", own \"$own\""
        fi
        grep -q 'fetched' <<<"$(probe text 1033)" && pass "$dpi DPI: the notice tells the table's server and date" ||
            fail "$dpi DPI: the notice: $(probe text 1033)"
        # The search brings the machine it names into sight.
        probe set-text 1004 'test cpu 0 @'
        grep -q '^Test CPU 0 @.* | in sight$' <<<"$(probe text 1031)" && pass "$dpi DPI: the search brings its machine into sight" ||
            fail "$dpi DPI: the search for \"test cpu 0 @\": $(probe text 1031)"
        probe set-text 1004 ''
        sleep 0.3
        shot "compare-$dpi"
        probe click 1002
        probe wait-text 1002 Compare 10 >/dev/null || fail "$dpi DPI: Info did not go back to the log"
    else
        fail "$dpi DPI: Compare did not open the results page ($(probe text 1002))"
    fi

    # Submit sends the last finished run's report, kept from the start before.
    probe click 1003
    if line=$(probe wait-text 1021 'Open its page' 30); then
        pass "$dpi DPI: Submit sends the last run's report again: $line"
    else
        fail "$dpi DPI: no answer to Submit of the last run's report: $line"
    fi
    # Down opens Submit's menu, "f" chooses a report file, which the file
    # dialog takes by its name: another machine's report, sent before.
    xdotool key Down
    sleep 0.5
    xdotool key f
    # The first one posted, report 1.
    local seeds=("$scratch"/seed/*)
    local seed=${seeds[0]}
    if probe wait-window '#32770' 10 >/dev/null; then
        sleep 0.5
        xdotool type --delay 10 "Z:$(tr / '\\' <<<"$seed")"
        xdotool key Return
        if line=$(probe wait-text 1021 'as report 1:' 30); then
            pass "$dpi DPI: Submit sent a report file chosen in its dialog: $line"
        else
            fail "$dpi DPI: no answer to Submit of a report file: $line"
        fi
    else
        fail "$dpi DPI: Submit's menu did not open the file dialog"
        xdotool key Escape
    fi

    # A close during a run stops this folder's encoder, not another one.
    probe click 1001
    probe wait-text 1001 Abort 10 >/dev/null || fail "$dpi DPI: the second run did not start"
    sleep 1.5
    probe close
    if probe wait-gone TachyraMainWindow 30 && wait_program; then
        pass "$dpi DPI: closed during a run, the program ended"
    else
        fail "$dpi DPI: closed during a run, the program did not end"
    fi
    if kill -0 "$other_pid" 2>/dev/null; then
        pass "$dpi DPI: the x264.exe outside the folder still runs"
    else
        fail "$dpi DPI: the x264.exe outside the folder was stopped too"
    fi
    kill "$other_pid" 2>/dev/null || true
    wait "$other_pid" 2>/dev/null || true
    other_pid=""
}

session 96 665 562
session 144 998 843

"$wineserver" -k 2>/dev/null || true
set_dpi 96
echo "The desktop program's test under Wine: $passed passed, $failures failed, $(($(date +%s) - started)) s"
[ "$failures" -eq 0 ]
