# Debian's hardening flags for every program of the build: fortified libc
# calls, the stack protector, read-only relocations and immediate binding, as
# dpkg-buildflags gives them. Only those flags are taken; optimisation and
# debug information stay the build type's.
if(WIN32)
    return()
endif()
option(TACHYRA_HARDENING "Build with Debian's hardening flags (from dpkg-buildflags)" ON)
if(NOT TACHYRA_HARDENING)
    return()
endif()
find_program(TACHYRA_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT TACHYRA_DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found (package dpkg-dev): building without Debian's hardening flags")
    return()
endif()

# The hardening part of one of dpkg-buildflags' variables, for the
# architecture the build makes programs for (a cross build's toolchain file
# names it in TACHYRA_DEB_HOST_ARCH).
set(TACHYRA_HARDENING_ARCH)
set(TACHYRA_HARDENING_FOR)
if(TACHYRA_DEB_HOST_ARCH)
    set(TACHYRA_HARDENING_ARCH DEB_HOST_ARCH=${TACHYRA_DEB_HOST_ARCH})
    set(TACHYRA_HARDENING_FOR " for ${TACHYRA_DEB_HOST_ARCH}")
endif()
function(tachyra_hardening_flags variable out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${TACHYRA_HARDENING_ARCH}
                ${TACHYRA_DPKG_BUILDFLAGS} --get ${variable}
        OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed (${status})")
    endif()
    separate_arguments(flags UNIX_COMMAND "${text}")
    set(kept)
    foreach(flag ${flags})
        if(flag MATCHES "^(-D_FORTIFY_SOURCE=|-fstack-protector|-fstack-clash-protection|-fcf-protection|-mbranch-protection=|-Wformat|-Werror=format-security|-Wl,-z,)")
            list(APPEND kept ${flag})
        endif()
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

tachyra_hardening_flags(CPPFLAGS TACHYRA_HARDENING_CPPFLAGS)
tachyra_hardening_flags(CXXFLAGS TACHYRA_HARDENING_CXXFLAGS)
tachyra_hardening_flags(LDFLAGS TACHYRA_HARDENING_LDFLAGS)
foreach(flag ${TACHYRA_HARDENING_CPPFLAGS})
    if(flag MATCHES "^-D_FORTIFY_SOURCE=")
        # Fortified calls need an optimising build; without one glibc warns
        # in every file.
        add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
        add_compile_options(${flag})
    endif()
endforeach()
add_compile_options(${TACHYRA_HARDENING_CXXFLAGS})
add_link_options(${TACHYRA_HARDENING_LDFLAGS})
message(STATUS "Hardening flags${TACHYRA_HARDENING_FOR}: ${TACHYRA_HARDENING_CPPFLAGS} ${TACHYRA_HARDENING_CXXFLAGS} ${TACHYRA_HARDENING_LDFLAGS}")
