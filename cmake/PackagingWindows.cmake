# The Windows installer, built by CPack's NSIS generator (Debian's makensis):
#   cmake --preset windows && cmake --build --preset windows && (cd build/windows && cpack)
# scripts/windows/installer-check.sh builds it and installs, runs and uninstalls it under
# Wine. Everything lies in one folder, as Windows programs ship: the two programs, the Qt
# DLLs with their plugin folders and the compiler's runtime.
enable_language(RC)
set(CMAKE_INSTALL_BINDIR .)
set(CORVANE_PACKAGE_NAME corvane-ap-utility)

# corvane_windows_resource(<target> <description>): version information and the icon.
function(corvane_windows_resource target description)
    set(CORVANE_RC_NAME ${target})
    set(CORVANE_RC_DESCRIPTION ${description})
    set(CORVANE_ICON ${CMAKE_SOURCE_DIR}/packaging/windows/corvane-ap-utility.ico)
    set(rc ${CMAKE_BINARY_DIR}/packaging/${target}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()

install(FILES ${CORVANE_QT_DLLS} ${CORVANE_RUNTIME_DLLS} DESTINATION .)
foreach(plugin IN LISTS CORVANE_QT_PLUGINS)
    get_filename_component(folder ${plugin} DIRECTORY)
    install(FILES ${CORVANE_QT_PREFIX}/plugins/${plugin} DESTINATION ${folder})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME copyright.txt)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME "Corvane Wireless AP Utility")
set(CPACK_PACKAGE_FILE_NAME ${CORVANE_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane Networks")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Corvane Wireless AP Utility")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Corvane Wireless AP Utility")
set(CPACK_PACKAGE_EXECUTABLES corvane-ap-utility "Corvane Wireless AP Utility")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/packaging/copyright)
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "Corvane Wireless AP Utility")
set(CPACK_NSIS_PACKAGE_NAME "Corvane Wireless AP Utility")
set(CPACK_NSIS_PUBLISHER "Corvane Networks")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/packaging/windows/corvane-ap-utility.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/packaging/windows/corvane-ap-utility.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME corvane-ap-utility.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# Without it makensis builds a 32-bit installer, which a 64-bit-only Wine cannot start.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
include(CPack)
