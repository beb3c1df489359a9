#!/usr/bin/env bash
# Builds the encoder of the Windows package, a static 64-bit x264.exe that
# needs only Windows' own DLLs, from Debian 12's own x264 and ffmpeg source
# packages with MinGW-w64:
#   tools/build-windows-encoder.sh [BUILD_DIR]
# BUILD_DIR is the Windows build folder (default: build-windows/ in the
# repository); everything goes under BUILD_DIR/encoder/ and the encoder ends up
# as BUILD_DIR/encoder/x264.exe. A second run with the same inputs does
# nothing: a stamp holds their checksums.
#
# - The sources come through "apt-get source" with an apt configuration of
#   this build's own (its own sources list with deb-src lines, its own lists
#   and cache under BUILD_DIR/encoder/apt); the machine's apt state is never
#   read for sources nor changed. apt checks every archive against the .dsc,
#   whose signature it checks through the signed Sources index; the versions
#   and the .dsc files' SHA-256 are pinned here as well.
# - FFmpeg is built as small as the encoder's input needs: the Matroska
#   demuxer, the H.264 decoder and parser, the file protocol, swscale and
#   avutil, with Windows threads, static, nothing found by itself.
# - x264 is Debian's with its patches, plus packaging/windows/x264.patch:
#   the option "--demuxer-threads N" that the benchmark passes goes to the
#   decoder; the lavf input counts the clip's frames (Matroska does not
#   say), so that the live lines show "[20.0%] 100/500 frames, ... eta" as
#   the Linux encoder's ffms input does; its messages end with CR LF.
# Needs: g++-mingw-w64-x86-64-posix, nasm, pkg-config, dpkg-dev (tools/setup.sh --windows).
#   TACHYRA_BUILD_JOBS   parallel jobs (default: the processor count)
set -euo pipefail
export LC_ALL=C

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TACHYRA_WINDOWS_BUILD_DIR:-$top/build-windows}}
mkdir -p "$build"
build=$(cd "$build" && pwd)
work=$build/encoder
jobs=${TACHYRA_BUILD_JOBS:-$(nproc)}
triplet=x86_64-w64-mingw32

# Debian 12's versions and their source descriptions' SHA-256. When the
# archive moves on (a security update), these change together, after the
# encoder built from the new sources has been checked (tools/test-windows.sh).
x264_version=2:0.164.3095+gitbaee400-3
x264_dsc=x264_0.164.3095+gitbaee400-3.dsc
x264_dsc_sha256=ff07057854b87d9b6751e2de93bb131739faff3ac079f35db2a371e89e876f2a
ffmpeg_version=7:5.1.9-0+deb12u1
ffmpeg_dsc=ffmpeg_5.1.9-0+deb12u1.dsc
ffmpeg_dsc_sha256=055f82fca9a92f1d47216be2c2488d09373c7ca154806fbc36b0127c191d5104
patch_file=$top/packaging/windows/x264.patch

ffmpeg_flags=(
    --enable-cross-compile --cross-prefix=$triplet- --arch=x86_64 --target-os=mingw32
    --disable-everything --disable-autodetect --enable-w32threads --enable-static --disable-shared
    --disable-programs --disable-doc --disable-debug --disable-network
    --disable-avdevice --disable-avfilter --disable-swresample --disable-postproc
    --enable-avformat --enable-avcodec --enable-swscale
    --enable-demuxer=matroska --enable-decoder=h264 --enable-parser=h264 --enable-protocol=file
)
x264_flags=(
    --host=$triplet --cross-prefix=$triplet- --chroma-format=all
    --disable-opencl --disable-gpac --disable-lsmash --disable-ffms --disable-avs
    --extra-ldflags=-static
)

# What FFmpeg and the encoder are made of: when none of it changed, they stand.
ffmpeg_inputs_digest() {
    {
        echo "ffmpeg $ffmpeg_version $ffmpeg_dsc_sha256"
        echo "ffmpeg flags ${ffmpeg_flags[*]}"
        $triplet-gcc-posix --version | head -n 1
        nasm --version
    } | sha256sum | cut -d' ' -f1
}
inputs_digest() {
    {
        ffmpeg_inputs_digest
        echo "x264 $x264_version $x264_dsc_sha256"
        echo "x264 flags ${x264_flags[*]}"
        sha256sum "$patch_file" | cut -d' ' -f1
        sha256sum "$0" | cut -d' ' -f1
    } | sha256sum | cut -d' ' -f1
}
stamp=$work/x264.exe.stamp
digest=$(inputs_digest)
if [ -f "$work/x264.exe" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$digest" ]; then
    echo "The Windows encoder is up to date: $work/x264.exe"
    exit 0
fi
started=$(date +%s)
rm -f "$stamp" "$work/x264.exe"

for tool in $triplet-gcc-posix nasm pkg-config dpkg-source apt-get; do
    command -v "$tool" >/dev/null || {
        echo "build-windows-encoder: $tool is missing; run tools/setup.sh --windows" >&2
        exit 1
    }
done

# --- The sources, through an apt configuration of this build's own ----------
apt=$work/apt
mkdir -p "$apt/etc/sources.list.d" "$apt/etc/preferences.d" "$apt/etc/apt.conf.d" \
    "$apt/lists/partial" "$apt/cache/archives/partial" "$work/sources"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || { echo "build-windows-encoder: Debian's archive keyring $keyring is missing" >&2; exit 1; }
cat >"$apt/etc/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
# Nor is the machine's apt.conf.d read: its hooks (after an update, say)
# would act on the machine's own cache. A proxy comes from http_proxy.
cat >"$apt/apt.conf" <<EOF
Dir::Etc "$apt/etc";
Dir::Etc::sourcelist "$apt/etc/sources.list";
Dir::Etc::sourceparts "$apt/etc/sources.list.d";
Dir::Etc::preferencesparts "$apt/etc/preferences.d";
Dir::Etc::parts "$apt/etc/apt.conf.d";
Dir::State "$apt";
Dir::State::lists "$apt/lists";
Dir::State::status "/dev/null";
Dir::Cache "$apt/cache";
Dir::Cache::archives "$apt/cache/archives";
APT::Sandbox::User "root";
EOF
export APT_CONFIG=$apt/apt.conf

sources=$work/sources
have_sources() {
    [ -f "$sources/$x264_dsc" ] && [ -f "$sources/$ffmpeg_dsc" ] &&
        echo "$x264_dsc_sha256  $sources/$x264_dsc" | sha256sum --quiet -c - 2>/dev/null &&
        echo "$ffmpeg_dsc_sha256  $sources/$ffmpeg_dsc" | sha256sum --quiet -c - 2>/dev/null
}
if ! have_sources; then
    echo "Fetching Debian 12's x264 $x264_version and ffmpeg $ffmpeg_version sources"
    apt-get -q update >"$work/apt-update.log" 2>&1 || {
        cat "$work/apt-update.log" >&2
        echo "build-windows-encoder: the source lists could not be fetched" >&2
        exit 1
    }
    (cd "$sources" && apt-get -q source --download-only "x264=$x264_version" "ffmpeg=$ffmpeg_version") \
        >"$work/apt-source.log" 2>&1 || {
        cat "$work/apt-source.log" >&2
        echo "build-windows-encoder: the pinned sources are not in the archive any more; the versions and" \
            "SHA-256 at the top of $0 must move to the archive's" >&2
        exit 1
    }
fi
for pinned in "$x264_dsc_sha256  $sources/$x264_dsc" "$ffmpeg_dsc_sha256  $sources/$ffmpeg_dsc"; do
    echo "$pinned" | sha256sum --quiet -c - || {
        echo "build-windows-encoder: ${pinned##* } is not the pinned source description" >&2
        exit 1
    }
done

# dpkg-source checks every archive against the .dsc's checksums and applies
# Debian's patches; the tree is unpacked afresh each time the encoder is made.
unpack() {
    local dsc=$1 dir=$2
    rm -rf "$dir"
    dpkg-source --require-strong-checksums -x "$sources/$dsc" "$dir" >"$dir.unpack.log" 2>&1 || {
        cat "$dir.unpack.log" >&2
        echo "build-windows-encoder: $dsc did not unpack (an archive's checksum?)" >&2
        exit 1
    }
}

# --- FFmpeg: the decoding libraries, static ------------------------------------
ffmpeg_prefix=$work/ffmpeg-prefix
ffmpeg_stamp=$ffmpeg_prefix/stamp
ffmpeg_digest=$(ffmpeg_inputs_digest)
if [ "$(cat "$ffmpeg_stamp" 2>/dev/null)" = "$ffmpeg_digest" ]; then
    echo "The minimal FFmpeg for Windows is up to date"
else
    echo "Building the minimal FFmpeg for Windows ($jobs jobs)"
    unpack "$ffmpeg_dsc" "$work/ffmpeg"
    rm -rf "$ffmpeg_prefix"
    (
        cd "$work/ffmpeg"
        ./configure --prefix="$ffmpeg_prefix" "${ffmpeg_flags[@]}" >"$work/ffmpeg-configure.log" 2>&1 || {
            tail -n 30 ffbuild/config.log >&2
            exit 1
        }
        make -j"$jobs" >"$work/ffmpeg-build.log" 2>&1 || { tail -n 30 "$work/ffmpeg-build.log" >&2; exit 1; }
        make install >>"$work/ffmpeg-build.log" 2>&1
    )
    echo "$ffmpeg_digest" >"$ffmpeg_stamp"
    # Its build tree is not needed again.
    rm -rf "$work/ffmpeg"
fi
ffmpeg_done=$(date +%s)

# --- x264 against it ---------------------------------------------------------
echo "Building x264.exe ($jobs jobs)"
unpack "$x264_dsc" "$work/x264"
(
    cd "$work/x264"
    patch -p1 --quiet <"$patch_file"
    # Only this FFmpeg's libraries are found, never the host's; they are
    # static, so their own dependencies (bcrypt and the like) come along.
    PKGCONFIG="pkg-config --static" PKG_CONFIG_LIBDIR=$ffmpeg_prefix/lib/pkgconfig PKG_CONFIG_PATH= \
        ./configure "${x264_flags[@]}" >"$work/x264-configure.log" 2>&1 || {
        tail -n 30 config.log >&2
        exit 1
    }
    grep -q '^lavf:[[:space:]]*yes' "$work/x264-configure.log" || {
        cat "$work/x264-configure.log" >&2
        echo "build-windows-encoder: x264 found no lavf input in the FFmpeg it was given" >&2
        exit 1
    }
    make -j"$jobs" x264.exe >"$work/x264-build.log" 2>&1 || { tail -n 30 "$work/x264-build.log" >&2; exit 1; }
)
$triplet-strip -o "$work/x264.exe.part" "$work/x264/x264.exe"

# Only Windows' own DLLs: no MinGW runtime, no FFmpeg DLL.
imports=$($triplet-objdump -p "$work/x264.exe.part" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $imports; do
    case $dll in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | bcrypt.dll | shell32.dll | ole32.dll | ws2_32.dll | api-ms-win-*) ;;
    *)
        echo "build-windows-encoder: x264.exe needs $dll, which Windows does not have" >&2
        exit 1
        ;;
    esac
done
mv -f "$work/x264.exe.part" "$work/x264.exe"
echo "$digest" >"$stamp"
now=$(date +%s)
echo "Built $work/x264.exe ($(stat -c %s "$work/x264.exe") bytes; imports: $(echo $imports)):" \
    "FFmpeg $((ffmpeg_done - started)) s, x264 $((now - ffmpeg_done)) s"
