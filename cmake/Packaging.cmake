# Debian packages from the install rules (cmake/Install.cmake), one per
# component: `cmake --build build --target package` or `cpack` in build/, of a
# build configured with -DTACHYRA_TESTS=OFF.
if(WIN32)
    return()
endif()
# A build with its tests compiles in what lets them run another clip than the
# reference (TACHYRA_TEST_HOOKS, report/CMakeLists.txt): no package is made
# of its programs.
if(TACHYRA_TESTS)
    message(STATUS "No package target: this build has its tests on; configure a build folder with "
                   "-DTACHYRA_TESTS=OFF for the packages")
    return()
endif()

# The version is written in three places; a package must not disagree with
# what its programs print.
file(STRINGS common/Settings.h TACHYRA_SETTINGS_VERSION REGEX "ProgramVersion = \"[^\"]*\"")
string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" TACHYRA_SETTINGS_VERSION "${TACHYRA_SETTINGS_VERSION}")
file(STRINGS packaging/debian/changelog TACHYRA_CHANGELOG_TOP LIMIT_COUNT 1)
string(REGEX REPLACE "^[^(]*\\(([^)]*)\\).*" "\\1" TACHYRA_CHANGELOG_VERSION "${TACHYRA_CHANGELOG_TOP}")
if(NOT TACHYRA_SETTINGS_VERSION STREQUAL PROJECT_VERSION OR NOT TACHYRA_CHANGELOG_VERSION STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "Version ${PROJECT_VERSION} of CMakeLists.txt, ${TACHYRA_SETTINGS_VERSION} of common/Settings.h "
                        "and ${TACHYRA_CHANGELOG_VERSION} of packaging/debian/changelog differ")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tachyra)
set(CPACK_PACKAGE_VENDOR "The Tachyra developers")
set(CPACK_PACKAGE_CONTACT "The Tachyra developers <dev@tachyra.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.tachyra.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX ${TACHYRA_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A package that needs another of this build names it with its version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# The benchmark without Qt, for machines without a desktop.
set(CPACK_COMPONENTS_ALL tachyra-cli)
set(CPACK_DEBIAN_TACHYRA-CLI_PACKAGE_NAME tachyra-cli)
set(CPACK_DEBIAN_TACHYRA-CLI_PACKAGE_SECTION utils)
# What the programs start: the encoder, and ffmpeg for the test clip.
set(CPACK_DEBIAN_TACHYRA-CLI_PACKAGE_DEPENDS "x264, ffmpeg")
set(CPACK_COMPONENT_TACHYRA-CLI_DESCRIPTION "CPU benchmark that encodes 1080p50 video with x264 (command line)
Tachyra measures how fast a machine's processors encode video: it runs the
x264 encoder over a fixed 1080p50 clip at default settings and the highest
priority, shows the encoder's output live and turns the final frame rate into
a one-line result named after the machine. It saves a report that ends with a
verification code.
.
This package holds the headless front end tachyra-cli and the report checker
tachyra-verify, without the desktop program and without Qt. Each user gets a
program folder of their own, made at the first start.")

if(TARGET tachyra)
    list(APPEND CPACK_COMPONENTS_ALL tachyra)
    set(CPACK_DEBIAN_TACHYRA_PACKAGE_NAME tachyra)
    set(CPACK_DEBIAN_TACHYRA_PACKAGE_SECTION utils)
    # The desktop program runs in the program folder that tachyra-cli's files
    # make: the same version of them.
    set(CPACK_COMPONENT_TACHYRA_DEPENDS tachyra-cli)
    set(CPACK_COMPONENT_TACHYRA_DESCRIPTION "CPU benchmark that encodes 1080p50 video with x264 (desktop)
Tachyra measures how fast a machine's processors encode video: it runs the
x264 encoder over a fixed 1080p50 clip at default settings and the highest
priority, shows the encoder's output live and turns the final frame rate into
a one-line result named after the machine. It saves a report that ends with a
verification code and draws the machine's result beside other machines'.
.
This package holds the desktop program tachyra and its menu entry; the
command-line programs are in tachyra-cli.")
endif()

if(TARGET tachyra-server)
    list(APPEND CPACK_COMPONENTS_ALL tachyra-server)
    set(CPACK_DEBIAN_TACHYRA-SERVER_PACKAGE_NAME tachyra-server)
    set(CPACK_DEBIAN_TACHYRA-SERVER_PACKAGE_SECTION net)
    # adduser makes and removes the service's user (maintainer scripts); the
    # link-preview cards are drawn in DejaVu Sans (cairo itself comes from
    # the shared libraries' dependencies).
    set(CPACK_DEBIAN_TACHYRA-SERVER_PACKAGE_DEPENDS "adduser, fonts-dejavu-core")
    set(CPACK_DEBIAN_TACHYRA-SERVER_PACKAGE_CONTROL_EXTRA
        ${CMAKE_SOURCE_DIR}/packaging/server/postinst
        ${CMAKE_SOURCE_DIR}/packaging/server/prerm
        ${CMAKE_SOURCE_DIR}/packaging/server/postrm
        ${CMAKE_SOURCE_DIR}/packaging/server/conffiles)
    set(CPACK_COMPONENT_TACHYRA-SERVER_DESCRIPTION "results server for Tachyra benchmark reports
tachyra-server receives the reports of finished Tachyra runs and serves the
results table that the Tachyra desktop program draws beside its own result.
It runs as the system service tachyra-server.service under its own system
user, with its results in /var/lib/tachyra-server.")
endif()

# A cross build's packages are for its target, and dpkg-shlibdeps looks for
# their libraries in the target's root (tools/arm64-sysroot.sh gathers its
# packages' shlibs and symbols files there), not among the machine's own.
if(CMAKE_CROSSCOMPILING AND TACHYRA_DEB_HOST_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TACHYRA_DEB_HOST_ARCH})
    set(shlibdeps_config ${CMAKE_BINARY_DIR}/CPackCrossShlibdeps.cmake)
    file(WRITE ${shlibdeps_config}
         "set(SHLIBDEPS_EXECUTABLE \"${CMAKE_SOURCE_DIR}/packaging/cross-shlibdeps.sh\")\n"
         "set(ENV{TACHYRA_DEB_HOST_ARCH} \"${TACHYRA_DEB_HOST_ARCH}\")\n"
         "set(ENV{TACHYRA_SHLIBDEPS_ROOT} \"${CMAKE_SYSROOT}\")\n")
    set(CPACK_PROJECT_CONFIG_FILE ${shlibdeps_config})
endif()

include(CPack)
