# Install layout beside the programs (menu entry, icon, AppStream metadata, man pages,
# Debian copyright and changelog) and the Debian package built by CPack:
#   cmake --preset release && cmake --build --preset release && (cd build/release && cpack)
# scripts/package-check.sh builds, lints, installs and runs that package.
include(GNUInstallDirs)

# The hardening that Debian's own packages get: checked libc calls and a read-only GOT.
add_compile_definitions($<$<CONFIG:Release>:_FORTIFY_SOURCE=2>)
add_link_options($<$<CONFIG:Release>:LINKER:-z,relro,-z,now>)

set(CORVANE_PACKAGE_NAME corvane-ap-utility)
set(CORVANE_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVANE_PACKAGE_NAME})
set(CORVANE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

install(FILES ${CORVANE_PACKAGING_DIR}/corvane-ap-utility.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CORVANE_PACKAGING_DIR}/corvane-ap-utility.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${CORVANE_PACKAGING_DIR}/example.corvane.ap_utility.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${CORVANE_PACKAGING_DIR}/copyright DESTINATION ${CORVANE_PACKAGE_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/tools/apsim/README.md DESTINATION ${CORVANE_PACKAGE_DOCDIR}/apsim)
install(FILES ${CMAKE_SOURCE_DIR}/tools/apsim/examples/office.json DESTINATION ${CORVANE_PACKAGE_DOCDIR}/apsim/examples)

# Debian wants man pages and the changelog gzip-compressed without a time stamp (-n), so
# that the same sources give the same package.
set(corvane_gzipped)
foreach(source corvane-ap-utility.1 apsim.1 corvane-apctl.1 changelog)
    set(gzipped ${CMAKE_BINARY_DIR}/packaging/${source}.gz)
    add_custom_command(OUTPUT ${gzipped}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
        COMMAND gzip -9n -c ${CORVANE_PACKAGING_DIR}/${source} > ${gzipped}
        DEPENDS ${CORVANE_PACKAGING_DIR}/${source}
        VERBATIM)
    list(APPEND corvane_gzipped ${gzipped})
endforeach()
add_custom_target(corvane_packaging_files ALL DEPENDS ${corvane_gzipped})
install(FILES ${CMAKE_BINARY_DIR}/packaging/corvane-ap-utility.1.gz ${CMAKE_BINARY_DIR}/packaging/apsim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CORVANE_PACKAGE_DOCDIR})
# The command-line companion's page goes with it once src/cli is part of the build; this
# file is read before src/, so look when the top directory is done.
function(corvane_install_cli_manual)
    if(TARGET corvane-apctl)
        install(FILES ${CMAKE_BINARY_DIR}/packaging/corvane-apctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endfunction()
cmake_language(DEFER CALL corvane_install_cli_manual)

add_subdirectory(${CORVANE_PACKAGING_DIR}/check ${CMAKE_BINARY_DIR}/packaging/check)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane Networks")
set(CPACK_PACKAGE_CONTACT "Corvane Networks <support@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and set up the wireless access points on the local networks")
set(CPACK_PACKAGE_DESCRIPTION
    "The Corvane Wireless AP Utility finds the wireless access points on every
network the computer is attached to and lists each one with its name, IP
address, ESS-ID, radio channel, WEP state and MAC address. For a listed device
it sets a static IP configuration or DHCP, uploads firmware by TFTP and opens
the device's web page.

The package also contains corvane-apctl, the same commands for scripts, and
apsim, a simulator that plays many access points on a virtual network of
Linux network namespaces, for trying the utility without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_CORVANE_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CORVANE_PACKAGING_DIR}/stripsections.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvane Networks <support@corvane.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt 6 runtime libraries come from dpkg-shlibdeps; ip(8) flushes a device's ARP entry.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "iproute2")
# xdg-open shows a device's web page outside the big desktops.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
include(CPack)
