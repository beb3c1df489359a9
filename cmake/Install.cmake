# Where an installation puts each file; the packages are made from these rules
# (cmake/Packaging.cmake). Components: "tachyra-cli" (the benchmark without
# Qt: the headless front end, the report checker, the encoder adapter, the
# clip tool and the information text), "tachyra" (the desktop program, which
# needs the first) and "tachyra-server" (the results server, when this tree
# builds it).
if(WIN32)
    return()
endif()
include(GNUInstallDirs)
# The packages install under this prefix; the service's unit names the server by it.
set(TACHYRA_PACKAGE_PREFIX /usr)

set(TACHYRA_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tachyra)
set(TACHYRA_INSTALL_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/tachyra)
set(TACHYRA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(TACHYRA_GENERATED_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${TACHYRA_GENERATED_DIR})

# The installed programs find their files relative to their own folder, so an
# installation under another prefix works as well.
file(RELATIVE_PATH TACHYRA_DATA_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${TACHYRA_INSTALL_DATA_DIR})
file(RELATIVE_PATH TACHYRA_LIBEXEC_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${TACHYRA_INSTALL_LIBEXEC_DIR})
target_compile_definitions(tachyra_platform_files PRIVATE
    TACHYRA_INSTALLED_DATA_DIR="${TACHYRA_DATA_FROM_BIN}"
    TACHYRA_INSTALLED_LIBEXEC_DIR="${TACHYRA_LIBEXEC_FROM_BIN}")

# Manual pages: scdoc sources, turned into roff and compressed by the build.
# Without scdoc (tools/setup.sh --packages installs it) the build goes on without them.
find_program(TACHYRA_SCDOC scdoc)
set(TACHYRA_MAN_PAGES)
if(TACHYRA_SCDOC)
    set(TACHYRA_MAN_PAGES tachyra-cli.1 tachyra-verify.1)
    if(TARGET tachyra)
        list(APPEND TACHYRA_MAN_PAGES tachyra.1)
    endif()
    if(TARGET tachyra-server)
        list(APPEND TACHYRA_MAN_PAGES tachyra-server.8)
    endif()
else()
    message(STATUS "scdoc not found (tools/setup.sh --packages installs it): installations and packages will have no manual pages")
endif()
set(TACHYRA_MAN_OUTPUTS)
foreach(page ${TACHYRA_MAN_PAGES})
    set(source ${TACHYRA_PACKAGING_DIR}/man/${page}.scd)
    set(output ${TACHYRA_GENERATED_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TACHYRA_GENERATED_DIR}/man
        COMMAND sh -c "\"$0\" < \"$1\" | gzip -9n > \"$2\"" ${TACHYRA_SCDOC} ${source} ${output}
        DEPENDS ${source}
        COMMENT "Manual page ${page}"
        VERBATIM)
    list(APPEND TACHYRA_MAN_OUTPUTS ${output})
endforeach()

# Each package's changelog, compressed as Debian keeps it.
set(TACHYRA_CHANGELOG ${TACHYRA_GENERATED_DIR}/changelog.gz)
add_custom_command(OUTPUT ${TACHYRA_CHANGELOG}
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${TACHYRA_PACKAGING_DIR}/debian/changelog ${TACHYRA_CHANGELOG}
    DEPENDS ${TACHYRA_PACKAGING_DIR}/debian/changelog
    VERBATIM)
add_custom_target(tachyra-install-files ALL DEPENDS ${TACHYRA_MAN_OUTPUTS} ${TACHYRA_CHANGELOG})

# The benchmark without windows: the command-line programs, the encoder
# adapter and the clip tool, the information text.
install(TARGETS tachyra-cli tachyra-verify RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tachyra-cli)
# The encoder adapter (res/), named x264 as the build stages it.
install(TARGETS x264-adapter RUNTIME DESTINATION ${TACHYRA_INSTALL_LIBEXEC_DIR} COMPONENT tachyra-cli)
install(PROGRAMS tools/make-clip.sh DESTINATION ${TACHYRA_INSTALL_LIBEXEC_DIR} RENAME make-clip
    COMPONENT tachyra-cli)
# From the source: the staged copy is the one a run's download replaces.
install(FILES res/x264/Readme.txt DESTINATION ${TACHYRA_INSTALL_DATA_DIR}/x264 COMPONENT tachyra-cli)
install(FILES packaging/completion/tachyra-cli packaging/completion/tachyra-verify
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tachyra-cli)
# The desktop program, its menu entry and icon.
if(TARGET tachyra)
    install(TARGETS tachyra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tachyra)
    install(FILES res/tachyra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tachyra)
    install(FILES res/tachyra.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT tachyra)
endif()
# Each page goes to its section's folder and to the package of its program.
foreach(page ${TACHYRA_MAN_PAGES})
    string(REGEX MATCH "[0-9]$" section ${page})
    string(REGEX REPLACE "\\.[0-9]$" "" program ${page})
    if(program STREQUAL "tachyra-server" OR program STREQUAL "tachyra")
        set(component ${program})
    else()
        set(component tachyra-cli)
    endif()
    install(FILES ${TACHYRA_GENERATED_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
        COMPONENT ${component})
endforeach()
# Every package has its copyright and changelog.
set(TACHYRA_COMPONENTS tachyra-cli)
if(TARGET tachyra)
    list(APPEND TACHYRA_COMPONENTS tachyra)
endif()
foreach(component ${TACHYRA_COMPONENTS})
    install(FILES packaging/debian/copyright ${TACHYRA_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()

# The results server: a system service of its own user, its options in
# /etc/default. The unit and the default file live where Debian keeps them,
# whatever the prefix.
if(TARGET tachyra-server)
    set(TACHYRA_SERVER_EXECUTABLE ${TACHYRA_PACKAGE_PREFIX}/${CMAKE_INSTALL_SBINDIR}/tachyra-server)
    configure_file(packaging/server/tachyra-server.service.in ${TACHYRA_GENERATED_DIR}/tachyra-server.service @ONLY)
    install(TARGETS tachyra-server RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT tachyra-server)
    install(FILES ${TACHYRA_GENERATED_DIR}/tachyra-server.service DESTINATION /lib/systemd/system
        COMPONENT tachyra-server)
    install(FILES packaging/server/tachyra-server.default DESTINATION /etc/default RENAME tachyra-server
        COMPONENT tachyra-server)
    install(FILES packaging/completion/tachyra-server
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tachyra-server)
    install(FILES packaging/debian/copyright ${TACHYRA_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tachyra-server COMPONENT tachyra-server)
endif()
