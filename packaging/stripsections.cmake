# Run by CPack on the staged files before it builds the package: CMake's install-time
# strip leaves the compiler's .comment and the .note section in the programs, which a
# Debian package does not carry.
# One package per component: each component is staged in a folder of its own.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*"
     "${CPACK_TEMPORARY_DIRECTORY}/*${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_CORVANE_OBJCOPY}" --remove-section=.comment --remove-section=.note
                            "${program}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot remove the .comment section of ${program}")
    endif()
endforeach()
if(NOT programs)
    message(FATAL_ERROR "no programs staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
