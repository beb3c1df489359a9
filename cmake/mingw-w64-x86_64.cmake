# Cross build for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTACHYRA_GUI=OFF -DTACHYRA_TESTS=OFF
# The compiler is named with its "-posix" suffix on purpose: the unsuffixed
# name may select the win32 thread model, with which GCC 12 has no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TACHYRA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TACHYRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TACHYRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TACHYRA_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW sysroot only; programs (the build
# tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TACHYRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Built programs are run under Wine where CMake needs to run one.
find_program(TACHYRA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(TACHYRA_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TACHYRA_WINE64})
endif()
