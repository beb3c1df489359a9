# Shell functions that install, check and uninstall Tachyra's Windows
# installer under Wine; sourced (by tests/windows/test-installer.sh, and by
# any test that needs the installed programs, such as one of the desktop
# program), never run. Each says what is wrong on standard error and
# returns non-zero; none trusts an exit status alone (a 32-bit installer
# exits 0 under a Wine without its 32-bit part and installs nothing).
# Needs WINEPREFIX (a prefix made with "wineboot -i") and TACHYRA_WINE (wine64).

installer_wine() { WINEDEBUG=-all timeout -k 10 120 "${TACHYRA_WINE:-/usr/lib/wine/wine64}" "$@"; }
installer_wineserver_wait() {
    WINEDEBUG=-all timeout -k 10 120 "$(dirname "${TACHYRA_WINE:-/usr/lib/wine/wine64}")/wineserver" -w 2>/dev/null || true
}

tachyra_uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tachyra'

# The value NAME of the entry in the list of installed programs, or nothing.
tachyra_uninstall_value() {
    installer_wine reg query "$tachyra_uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# This system's path of a Windows path in the prefix ("C:\..." or "Z:\...").
tachyra_unix_path() {
    local path=$1 drive rest
    drive=$(printf '%s' "${path:0:1}" | tr 'A-Z' 'a-z')
    rest=${path:2}
    rest=${rest//\\//}
    if [ "$drive" = z ]; then
        printf '%s' "$rest"
    else
        printf '%s' "$WINEPREFIX/drive_$drive$rest"
    fi
}

# The Windows path of a path of this system (Wine's Z: drive).
tachyra_windows_path() {
    local path=${1//\//\\}
    printf 'Z:%s' "$path"
}

# The Start menu entry of an installation for all users.
tachyra_start_menu_entry() {
    printf '%s' "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tachyra.lnk"
}

# Installs SETUP silently into its default folder (C:\Program Files\Tachyra)
# after removing an earlier installation's traces, and waits for the
# installer's processes. Sets tachyra_installed_folder (this system's path)
# from the entry it registered.
#   tachyra_install SETUP
tachyra_install() {
    local setup=$1 location
    rm -rf "$WINEPREFIX/drive_c/Program Files/Tachyra" "$(tachyra_start_menu_entry)"
    installer_wine reg delete "$tachyra_uninstall_key" /f >/dev/null 2>&1 || true
    installer_wine "$setup" /S || { echo "the installer ended with status $?" >&2; return 1; }
    installer_wineserver_wait
    location=$(tachyra_uninstall_value InstallLocation)
    [ -n "$location" ] || { echo "the installer registered no InstallLocation" >&2; return 1; }
    tachyra_installed_folder=$(tachyra_unix_path "$location")
    [ -d "$tachyra_installed_folder" ] || { echo "the installed folder $location is not there" >&2; return 1; }
}

# Checks the installed folder FOLDER file by file against the program folder
# STAGED that was packed, and the entry in the list of installed programs.
#   tachyra_check_installed FOLDER STAGED VERSION
tachyra_check_installed() {
    local folder=$1 staged=$2 version=$3 problems=0 file value
    while IFS= read -r file; do
        if [ ! -f "$folder/$file" ]; then
            echo "not installed: $file" >&2
            problems=$((problems + 1))
        elif ! cmp -s "$staged/$file" "$folder/$file"; then
            echo "installed, but not the packed file: $file" >&2
            problems=$((problems + 1))
        fi
    done < <(cd "$staged" && find . -type f | sed 's|^\./||' | sort)
    [ -f "$folder/uninstall.exe" ] || { echo "no uninstall.exe" >&2; problems=$((problems + 1)); }
    [ -f "$(tachyra_start_menu_entry)" ] || { echo "no Start menu entry" >&2; problems=$((problems + 1)); }
    local windows_folder
    windows_folder=$(tachyra_uninstall_value InstallLocation)
    for check in "DisplayName=Tachyra" "DisplayVersion=$version" "Publisher=The Tachyra project" \
        "UninstallString=\"$windows_folder\\uninstall.exe\"" \
        "QuietUninstallString=\"$windows_folder\\uninstall.exe\" /S"; do
        value=$(tachyra_uninstall_value "${check%%=*}")
        if [ "$value" != "${check#*=}" ]; then
            echo "the entry's ${check%%=*} is '$value', not '${check#*=}'" >&2
            problems=$((problems + 1))
        fi
    done
    [ "$problems" -eq 0 ]
}

# Uninstalls the installation in FOLDER silently and waits for the copy of
# the uninstaller that does the work (the one started returns at once).
#   tachyra_uninstall FOLDER
tachyra_uninstall() {
    local folder=$1
    [ -f "$folder/uninstall.exe" ] || { echo "no uninstall.exe in $folder" >&2; return 1; }
    (cd / && installer_wine "$folder/uninstall.exe" /S) || { echo "the uninstaller ended with status $?" >&2; return 1; }
    installer_wineserver_wait
}

# Checks that the programs of the installation in FOLDER are gone with its
# entry and Start menu entry, and that each file KEPT (relative to FOLDER)
# is still there.
#   tachyra_check_uninstalled FOLDER KEPT...
tachyra_check_uninstalled() {
    local folder=$1 problems=0 file
    shift
    for file in tachyra.exe tachyra-cli.exe tachyra-verify.exe uninstall.exe x264/x264.exe x264/SVT_1080p50.mkv x264/Readme.txt; do
        [ ! -e "$folder/$file" ] || { echo "still there: $file" >&2; problems=$((problems + 1)); }
    done
    for file in "$@"; do
        [ -f "$folder/$file" ] || { echo "the user's $file is gone" >&2; problems=$((problems + 1)); }
    done
    [ ! -e "$(tachyra_start_menu_entry)" ] || { echo "the Start menu entry is still there" >&2; problems=$((problems + 1)); }
    if installer_wine reg query "$tachyra_uninstall_key" >/dev/null 2>&1; then
        echo "the entry in the list of installed programs is still there" >&2
        problems=$((problems + 1))
    fi
    [ "$problems" -eq 0 ]
}
