# Shell functions that make the Windows package: the program folder to ship,
# its installer and its zip. Sourced by tools/package-windows.sh (the
# release files) and tools/test-windows.sh (an installer of the test build,
# installed under Wine); never run. Needs $top, the repository's top folder.

# The version of the sources, as CMake has it (project(... VERSION ...)).
tachyra_version() {
    sed -n 's/^project(Tachyra VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt"
}

# Lays out the program folder FOLDER from a Windows build's stage folder
# (tachyra-cli.exe, tachyra-verify.exe, and tachyra.exe where the desktop
# program was built), the encoder ENCODER and the clip CLIP:
#   stage_windows_program_folder STAGE ENCODER CLIP FOLDER
stage_windows_program_folder() {
    local stage=$1 encoder=$2 clip=$3 folder=$4 exe
    rm -rf "$folder"
    mkdir -p "$folder/x264"
    for exe in tachyra-cli.exe tachyra-verify.exe; do
        [ -f "$stage/$exe" ] || { echo "package: $stage/$exe has not been built" >&2; return 1; }
        cp "$stage/$exe" "$folder/$exe"
    done
    # The desktop program, once its target is there.
    if [ -f "$stage/tachyra.exe" ]; then
        cp "$stage/tachyra.exe" "$folder/tachyra.exe"
    fi
    cp "$encoder" "$folder/x264/x264.exe"
    cp "$top/res/x264/Readme.txt" "$folder/x264/Readme.txt"
    # Hard-linked where it can be: the clip is large and never changes.
    ln -f "$clip" "$folder/x264/SVT_1080p50.mkv" 2>/dev/null || cp "$clip" "$folder/x264/SVT_1080p50.mkv"
}

# Makes the 64-bit installer OUTPUT of the program folder FOLDER:
#   make_windows_installer FOLDER VERSION OUTPUT
make_windows_installer() {
    local folder=$1 version=$2 output=$3
    rm -f "$output"
    makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$folder" -DOUTFILE="$output" \
        "$top/packaging/windows/tachyra.nsi" >"$output.log" 2>&1 || {
        cat "$output.log" >&2
        echo "package: makensis failed" >&2
        return 1
    }
    # A 32-bit installer would run on no machine this one is made for
    # (and exits 0 under a Wine without its 32-bit part, installing nothing).
    if ! x86_64-w64-mingw32-objdump -f "$output" 2>/dev/null | grep -q 'pei-x86-64'; then
        echo "package: $output is not a 64-bit program" >&2
        return 1
    fi
}

# Makes the portable zip OUTPUT of the program folder FOLDER, whose files it
# holds in a folder "Tachyra":
#   make_windows_zip FOLDER OUTPUT
make_windows_zip() {
    local folder=$1 output=$2 scratch
    scratch=$(mktemp -d)
    rm -f "$output"
    cp -al "$folder" "$scratch/Tachyra" 2>/dev/null || cp -a "$folder" "$scratch/Tachyra"
    # The clip is compressed already: stored as it is.
    (cd "$scratch" && zip -q -X -r -9 "$output.part" Tachyra -x '*.mkv' &&
        zip -q -X -r -0 "$output.part" Tachyra -i '*.mkv') || {
        rm -rf "$scratch"
        return 1
    }
    rm -rf "$scratch"
    mv -f "$output.part" "$output"
}
