# Install layout beside the programs (menu entry, icon, AppStream metadata, man pages,
# Debian copyright and changelog) and the Debian packages built by CPack, one per install
# component:
#   cmake --preset release && cmake --build --preset release && (cd build/release && cpack)
# scripts/package-check.sh builds, lints, installs and runs them.
#
# A new package: add a corvane_package() call below (before include(CPack)) and install its
# files with COMPONENT <its component>. Everything installed without a component belongs to
# the utility's package.
include(GNUInstallDirs)

# The hardening that Debian's own packages get: checked libc calls and a read-only GOT.
add_compile_definitions($<$<CONFIG:Release>:_FORTIFY_SOURCE=2>)
add_link_options($<$<CONFIG:Release>:LINKER:-z,relro,-z,now>)

set(CORVANE_PACKAGE_NAME corvane-ap-utility)
set(CORVANE_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVANE_PACKAGE_NAME})
set(CORVANE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME utility)

# Debian wants man pages and the changelog gzip-compressed without a time stamp (-n), so
# that the same sources give the same package.
# corvane_gzip(<file in packaging/> <output variable>)
add_custom_target(corvane_packaging_files ALL)
function(corvane_gzip source out)
    set(gzipped ${CMAKE_BINARY_DIR}/packaging/${source}.gz)
    add_custom_command(OUTPUT ${gzipped}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
        COMMAND gzip -9n -c ${CORVANE_PACKAGING_DIR}/${source} > ${gzipped}
        DEPENDS ${CORVANE_PACKAGING_DIR}/${source}
        VERBATIM)
    string(MAKE_C_IDENTIFIER ${source} name)
    add_custom_target(corvane_gzip_${name} DEPENDS ${gzipped})
    add_dependencies(corvane_packaging_files corvane_gzip_${name})
    set(${out} ${gzipped} PARENT_SCOPE)
endfunction()
corvane_gzip(changelog corvane_changelog_gz)

# corvane_package(<component> NAME <package> DESCRIPTION <summary line> <long text>
#                 [DEPENDS <list>] [RECOMMENDS <list>] [MANUALS <pages in packaging/>])
# One Debian package of the files installed with COMPONENT <component>. Every package
# carries the copyright file and the changelog in its own doc folder, as Debian requires;
# MANUALS go to section 1, compressed.
set(CORVANE_PACKAGE_COMPONENTS)
macro(corvane_package component)
    cmake_parse_arguments(P "" "NAME" "DESCRIPTION;DEPENDS;RECOMMENDS;MANUALS" ${ARGN})
    string(TOUPPER ${component} P_UPPER)
    list(APPEND CORVANE_PACKAGE_COMPONENTS ${component})
    set(CPACK_DEBIAN_${P_UPPER}_PACKAGE_NAME ${P_NAME})
    set(CPACK_DEBIAN_${P_UPPER}_FILE_NAME DEB-DEFAULT)
    list(JOIN P_DESCRIPTION "\n" CPACK_COMPONENT_${P_UPPER}_DESCRIPTION)
    list(JOIN P_DEPENDS ", " CPACK_DEBIAN_${P_UPPER}_PACKAGE_DEPENDS)
    list(JOIN P_RECOMMENDS ", " CPACK_DEBIAN_${P_UPPER}_PACKAGE_RECOMMENDS)
    install(FILES ${CORVANE_PACKAGING_DIR}/copyright ${corvane_changelog_gz}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${P_NAME} COMPONENT ${component})
    foreach(page IN ITEMS ${P_MANUALS})
        corvane_gzip(${page} page_gz)
        install(FILES ${page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    endforeach()
endmacro()

# The utility: the window program and corvane-apctl.
corvane_package(utility NAME ${CORVANE_PACKAGE_NAME}
    DESCRIPTION "find and set up the wireless access points on the local networks"
    "The Corvane Wireless AP Utility finds the wireless access points on every
network the computer is attached to and lists each one with its name, IP
address, ESS-ID, radio channel, WEP state and MAC address. For a listed device
it sets a static IP configuration or DHCP, uploads firmware by TFTP and opens
the device's web page.

The package also contains corvane-apctl, the same commands for scripts."
    # ip(8) flushes a device's ARP entry; xdg-open shows a device's web page outside the
    # big desktops; bash-completion loads corvane-apctl's completion. The Qt 6 runtime
    # libraries come from dpkg-shlibdeps.
    DEPENDS iproute2
    RECOMMENDS xdg-utils bash-completion
    MANUALS corvane-ap-utility.1 corvane-apctl.1)
install(FILES ${CORVANE_PACKAGING_DIR}/corvane-ap-utility.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT utility)
install(FILES ${CORVANE_PACKAGING_DIR}/corvane-ap-utility.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps COMPONENT utility)
install(FILES ${CORVANE_PACKAGING_DIR}/example.corvane.ap_utility.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT utility)
install(FILES ${CORVANE_PACKAGING_DIR}/corvane-apctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME corvane-apctl COMPONENT utility)

# The device simulator: for test machines, never a dependency of the utility.
set(CORVANE_SIMULATOR_PACKAGE corvane-ap-simulator)
corvane_package(simulator NAME ${CORVANE_SIMULATOR_PACKAGE}
    DESCRIPTION "simulated wireless access points for the Corvane Wireless AP Utility"
    "corvane-apsim plays many wireless access points from one process on a
virtual network of Linux network namespaces, so that the Corvane Wireless AP
Utility and corvane-apctl can be tried and tested without hardware. It answers
discovery and set-IP requests, plays devices in download mode, injects faults
and logs every datagram it receives or sends.

It answers broadcasts: do not run it on a production network."
    MANUALS corvane-apsim.1)
install(FILES ${CMAKE_SOURCE_DIR}/tools/apsim/README.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVANE_SIMULATOR_PACKAGE} COMPONENT simulator)
install(FILES ${CMAKE_SOURCE_DIR}/tools/apsim/examples/office.json
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVANE_SIMULATOR_PACKAGE}/examples COMPONENT simulator)

# The Ansible collection corvane.ap, for the controller that drives the sites: it needs
# Ansible, not Qt or the programs, which live on each site's host. Ansible looks in
# /usr/share/ansible/collections by default.
set(CORVANE_ANSIBLE_PACKAGE corvane-ap-ansible)
corvane_package(ansible NAME ${CORVANE_ANSIBLE_PACKAGE}
    DESCRIPTION "Ansible modules for Corvane wireless access points at many sites"
    "The Ansible collection corvane.ap drives corvane-apctl on one host at each
site over SSH: it gathers every site's access points into one report, gives
devices static addresses or DHCP (sending nothing when a device already has its
address) and uploads firmware to many devices at once. Install it on the
controller; each site's host needs the corvane-ap-utility package."
    DEPENDS "ansible-core (>= 2.14)")
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_ARCHITECTURE all)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/contrib/ansible/
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/ansible/collections/ansible_collections/corvane/ap
        COMPONENT ansible
        PATTERN __pycache__ EXCLUDE)
install(FILES ${CORVANE_PACKAGING_DIR}/lintian/${CORVANE_ANSIBLE_PACKAGE}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ansible)

add_subdirectory(${CORVANE_PACKAGING_DIR}/check ${CMAKE_BINARY_DIR}/packaging/check)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${CORVANE_PACKAGE_COMPONENTS})
set(CPACK_PACKAGE_NAME ${CORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane Networks")
set(CPACK_PACKAGE_CONTACT "Corvane Networks <support@corvane.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_CORVANE_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CORVANE_PACKAGING_DIR}/stripsections.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvane Networks <support@corvane.example>")
set(CPACK_DEBIAN_PACKAGE_SOURCE ${CORVANE_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
include(CPack)
