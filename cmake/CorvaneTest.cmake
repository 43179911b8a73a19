# In the Windows build CTest runs every test under Wine (cmake/windows/wine-run.sh.in).
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows/WindowsRuntime.cmake)
endif()

# Tests of Linux facts that Windows does not have, each with its reason; the Windows
# build leaves them out.
set(CORVANE_LINUX_ONLY_TESTS
    tst_apsimdevicefile # the simulator's device files: FIFOs and SIGPIPE
    tst_targets         # a FIFO as the target list
    tst_badinput)       # a second user's files by setfsuid()

# Tests outside the widgets label that open windows all the same.
set(CORVANE_WINDOWS_TESTS_WITH_WINDOWS tst_safety)

# corvane_add_test(<name> LABEL <unit|widgets|e2e> SOURCES ... LIBS ... [TIMEOUT s])
# One executable per test file, run by CTest on the offscreen platform.
function(corvane_add_test name)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(WIN32 AND name IN_LIST CORVANE_LINUX_ONLY_TESTS)
        return()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test corvane_test_support ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        LABELS "${T_LABEL}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FORCE_STDERR_LOGGING=1")
    # Under Wine the programs of one run share one desktop, where a window of one test
    # takes the activation from another's: tests with windows run one at a time.
    if(WIN32 AND (T_LABEL STREQUAL "widgets" OR name IN_LIST CORVANE_WINDOWS_TESTS_WITH_WINDOWS))
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()

# corvane_add_netns_test(<name> SCRIPT <path> [TIMEOUT s] [ARGS ...])
# A test that builds its own namespaced LAN; skipped (code 77) when not root.
function(corvane_add_netns_test name)
    cmake_parse_arguments(T "" "SCRIPT;TIMEOUT" "ARGS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND bash ${T_SCRIPT} ${T_ARGS})
    set_tests_properties(${name} PROPERTIES
        LABELS "e2e"
        TIMEOUT ${T_TIMEOUT}
        SKIP_RETURN_CODE 77
        RUN_SERIAL TRUE
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CORVANE_BUILD_DIR=${CMAKE_BINARY_DIR};CORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};CORVANE_APSIM=$<TARGET_FILE:corvane-apsim>")
endfunction()
