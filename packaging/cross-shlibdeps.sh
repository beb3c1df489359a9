#!/bin/sh
# dpkg-shlibdeps for the packages of a cross build (cmake/Packaging.cmake
# names it to CPack): for the target's architecture, its libraries and their
# packages' shlibs and symbols files taken from the target's root.
set -e
: "${TACHYRA_DEB_HOST_ARCH:?}" "${TACHYRA_SHLIBDEPS_ROOT:?}"
DEB_HOST_ARCH=$TACHYRA_DEB_HOST_ARCH exec dpkg-shlibdeps -S"$TACHYRA_SHLIBDEPS_ROOT" "$@"
