#!/usr/bin/env bash
# Makes (once) an arm64 Debian 12 root from downloaded packages, for the cross
# build and for running its programs under qemu-user:
#   arm64-sysroot.sh FOLDER [PACKAGE...]
#   arm64-sysroot.sh FOLDER --only PACKAGE...   those packages (and what they
#                                              need) alone, not the build's
# FOLDER/apt holds an apt configuration of its own (architecture arm64, the
# machine's sources, an empty package status), FOLDER/debs the packages and
# FOLDER/root what they unpack to. The machine's own apt state, dpkg
# architectures and packages stay untouched: nothing is installed, every
# package is only downloaded and unpacked with dpkg-deb -x. Packages already
# unpacked are not unpacked again, so a second call with more packages adds
# only what they bring.
set -euo pipefail

[ "$#" -ge 1 ] || { echo "usage: $0 FOLDER [PACKAGE...]" >&2; exit 2; }
folder=$(mkdir -p "$1" && cd "$1" && pwd)
shift
only=0
if [ "${1:-}" = --only ]; then
    only=1
    shift
fi
# What the cross build links and its tests and programs run on: the C and C++
# run-time, curl, Qt's core, test and network libraries, and the results
# server's SQLite, libpq, OpenSSL and Boost headers.
packages=(
    libc6-dev libstdc++-12-dev libcurl4-openssl-dev
    qt6-base-dev libqt6test6 libqt6network6
    libsqlite3-dev libpq-dev libssl-dev libboost-dev nlohmann-json3-dev libcairo2-dev
)
if [ "$only" = 1 ]; then
    packages=("$@")
else
    packages+=("$@")
fi

apt_dir=$folder/apt
root=$folder/root
debs=$folder/debs
mkdir -p "$apt_dir"/{lists/partial,archives/partial,etc/apt.conf.d,etc/preferences.d,etc/trusted.gpg.d} "$root" "$debs"
touch "$apt_dir/status"

# The machine's Debian sources, as they are; only the architecture differs.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sources+=("$f")
done
[ "${#sources[@]}" -gt 0 ] || { echo "no apt sources on this machine" >&2; exit 1; }
rm -rf "$apt_dir/etc/sources.list.d"
mkdir -p "$apt_dir/etc/sources.list.d"
for f in "${sources[@]}"; do
    cp "$f" "$apt_dir/etc/sources.list.d/"
done
[ -f "$apt_dir/etc/sources.list.d/sources.list" ] &&
    mv "$apt_dir/etc/sources.list.d/sources.list" "$apt_dir/etc/sources.list.d/machine.list"

cat >"$apt_dir/apt.conf" <<CONF
APT::Architecture "arm64";
APT::Architectures { "arm64"; };
APT::Install-Recommends "false";
APT::Get::Download-Only "true";
Dir::State "$apt_dir";
Dir::State::Lists "$apt_dir/lists";
Dir::State::status "$apt_dir/status";
Dir::Cache "$apt_dir";
Dir::Cache::Archives "$apt_dir/archives";
Dir::Etc "$apt_dir/etc";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_dir/etc/sources.list.d";
Dir::Etc::Parts "$apt_dir/etc/apt.conf.d";
Dir::Etc::PreferencesParts "$apt_dir/etc/preferences.d";
Dir::Etc::TrustedParts "/etc/apt/trusted.gpg.d";
Dir::Log "$apt_dir";
Debug::NoLocking "true";
CONF
export APT_CONFIG=$apt_dir/apt.conf

if [ ! -f "$apt_dir/updated" ] || [ -n "$(find "$apt_dir/updated" -mtime +7)" ]; then
    apt-get -q update >"$apt_dir/update.log" 2>&1 || { cat "$apt_dir/update.log" >&2; exit 1; }
    touch "$apt_dir/updated"
fi

wanted=$(printf '%s\n' "${packages[@]}" | sort -u)
if [ -f "$folder/unpacked-for" ] && [ -z "$(comm -23 <(echo "$wanted") "$folder/unpacked-for")" ]; then
    exit 0
fi
apt-get -q -y install "${packages[@]}" >"$apt_dir/install.log" 2>&1 ||
    { cat "$apt_dir/install.log" >&2; exit 1; }

# Each package's files, and its shlibs and symbols files gathered in
# root/DEBIAN, where dpkg-shlibdeps -S finds which package gives a library
# (the root has no package database).
count=0
mkdir -p "$root/DEBIAN"
for deb in "$apt_dir"/archives/*.deb; do
    name=$(basename "$deb")
    [ -f "$debs/$name.unpacked" ] && continue
    dpkg-deb -x "$deb" "$root"
    control=$(mktemp -d)
    dpkg-deb -e "$deb" "$control"
    [ -f "$control/shlibs" ] && cat "$control/shlibs" >>"$root/DEBIAN/shlibs"
    [ -f "$control/symbols" ] && cat "$control/symbols" >>"$root/DEBIAN/symbols"
    # And a package database that knows it, so that the arm64 dpkg run in
    # the root installs packages that depend on it.
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    touch "$root/var/lib/dpkg/available"
    {
        sed -e '/^$/d' -e '1a Status: install ok installed' "$control/control"
        echo
    } >>"$root/var/lib/dpkg/status"
    rm -rf "$control"
    touch "$debs/$name.unpacked"
    count=$((count + 1))
done
# The packages' absolute links (libfoo.so -> /lib/...) are made relative, so
# that the linker finds their targets inside the root, and so do programs run
# there.
find "$root" -type l -lname '/*' | while read -r link; do
    ln -sfnr "$root$(readlink "$link")" "$link"
done
# Libraries that maintainer scripts would offer through alternatives (BLAS
# and LAPACK, which ffmpeg's filters load): linked where the loader looks.
for lib in "$root"/usr/lib/aarch64-linux-gnu/{blas,lapack}/lib*.so.*; do
    [ -e "$lib" ] || continue
    [ -e "$root/usr/lib/aarch64-linux-gnu/$(basename "$lib")" ] ||
        ln -sr "$lib" "$root/usr/lib/aarch64-linux-gnu/$(basename "$lib")"
done
if [ -f "$folder/unpacked-for" ]; then
    sort -u - "$folder/unpacked-for" <<<"$wanted" >"$folder/unpacked-for.new"
else
    echo "$wanted" >"$folder/unpacked-for.new"
fi
mv "$folder/unpacked-for.new" "$folder/unpacked-for"
echo "arm64 root: $count packages unpacked into $root"
