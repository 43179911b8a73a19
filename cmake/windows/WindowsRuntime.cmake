# What a Windows program of this build needs beside it: the Qt DLLs and plugins and the
# compiler's runtime DLLs, found once for the Wine runner and the installer.
set(CORVANE_QT_PREFIX ${QT6_INSTALL_PREFIX})
set(CORVANE_QT_DLLS Core Gui Widgets)
list(TRANSFORM CORVANE_QT_DLLS REPLACE "(.+)" "${CORVANE_QT_PREFIX}/bin/Qt6\\1.dll")
set(CORVANE_QT_PLUGINS
    platforms/qwindows.dll platforms/qoffscreen.dll
    styles/qwindowsvistastyle.dll
    imageformats/qico.dll)
set(CORVANE_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        message(FATAL_ERROR "The compiler's runtime ${dll} was not found")
    endif()
    list(APPEND CORVANE_RUNTIME_DLLS ${found})
endforeach()

# The Wine runner: CTest starts every test through it.
set(CORVANE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(wine_path)
foreach(folder ${CORVANE_QT_PREFIX}/bin ${CORVANE_RUNTIME_DLLS})
    if(NOT IS_DIRECTORY ${folder})
        get_filename_component(folder ${folder} DIRECTORY)
    endif()
    string(REPLACE "/" "\\" folder "Z:${folder}")
    list(APPEND wine_path "${folder}")
endforeach()
list(REMOVE_DUPLICATES wine_path)
list(JOIN wine_path ";" CORVANE_WINE_PATH)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
