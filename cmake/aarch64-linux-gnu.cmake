# Cross build for arm64 Linux with Debian's cross compiler (packages
# gcc-aarch64-linux-gnu and g++-aarch64-linux-gnu) against an arm64 root made
# of downloaded packages (tools/arm64-sysroot.sh), named by the environment
# variable or cache entry TACHYRA_ARM64_SYSROOT:
#   tools/arm64-sysroot.sh build-arm64/sysroot
#   TACHYRA_ARM64_SYSROOT=$PWD/build-arm64/sysroot/root cmake -S . -B build-arm64/build -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DTACHYRA_GUI=OFF
# tools/test-arm64.sh does all of it and runs the tests under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Debian's name for the architecture: the hardening flags and the packages'.
set(TACHYRA_DEB_HOST_ARCH arm64)

set(TACHYRA_ARM64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TACHYRA_ARM64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TACHYRA_ARM64_TRIPLET}-g++)

if(NOT TACHYRA_ARM64_SYSROOT)
    set(TACHYRA_ARM64_SYSROOT "$ENV{TACHYRA_ARM64_SYSROOT}")
endif()
if(NOT TACHYRA_ARM64_SYSROOT OR NOT EXISTS "${TACHYRA_ARM64_SYSROOT}/usr/lib/${TACHYRA_ARM64_TRIPLET}")
    message(FATAL_ERROR "TACHYRA_ARM64_SYSROOT names no arm64 root (tools/arm64-sysroot.sh makes one)")
endif()
set(TACHYRA_ARM64_SYSROOT "${TACHYRA_ARM64_SYSROOT}" CACHE PATH "The arm64 root the build compiles and links against")
# Checks that CMake compiles on the way see the same root.
set(ENV{TACHYRA_ARM64_SYSROOT} "${TACHYRA_ARM64_SYSROOT}")
set(CMAKE_SYSROOT "${TACHYRA_ARM64_SYSROOT}")

# Libraries, headers and CMake packages from the root only; programs (the
# build tools, Qt's moc among them) from the host.
set(CMAKE_FIND_ROOT_PATH "${TACHYRA_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the root's .pc files, not the host's (the server's cairo).
set(ENV{PKG_CONFIG_LIBDIR}
    "${TACHYRA_ARM64_SYSROOT}/usr/lib/${TACHYRA_ARM64_TRIPLET}/pkgconfig:${TACHYRA_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TACHYRA_ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")
# Qt's tools run on the host: the host's Qt of the same version has them.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# Built programs run under qemu-user where CMake needs to run one.
find_program(TACHYRA_QEMU_AARCH64 qemu-aarch64-static)
if(TACHYRA_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TACHYRA_QEMU_AARCH64} -L ${TACHYRA_ARM64_SYSROOT})
endif()
