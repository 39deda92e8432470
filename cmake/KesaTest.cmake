# GoogleTest: the installed package natively, the shipped sources in the cross build.
option(KESA_GTEST_FROM_SOURCE "build GoogleTest from /usr/src/googletest" OFF)
if(KESA_GTEST_FROM_SOURCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # GoogleTest's own sources are not held to our warning set.
    foreach(t gtest gtest_main gmock gmock_main)
        if(TARGET ${t})
            target_compile_options(${t} PRIVATE -w)
        endif()
    endforeach()
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
        add_library(GTest::gmock ALIAS gmock)
    endif()
else()
    # Without GoogleTest (a machine set up only to build and run kesagw) the test executables
    # are declared but left out of the build, and no test is registered.
    find_package(GTest)
    if(NOT GTest_FOUND)
        message(STATUS "GoogleTest not found: the tests are not built (tools/setup.sh native)")
    endif()
endif()
include(GoogleTest)

# kesa_add_test(NAME name SOURCES ... LIBS ... [PROCESS | ROAD] [SERIAL]): one GoogleTest
# executable registered with CTest. PROCESS marks tests that start the programs as child
# processes: they carry the label "process" and are left out of the thread sanitizer's run (the
# cross build's run under qemu-arm starts the programs through the emulator). ROAD marks tests
# that run kesagw's whole stack in their own process (label "road"): the thread sanitizer and
# the cross build's run under qemu-arm run them (the app a road starts beside it runs through
# the emulator too); they step the stack through thousands of intervals, which the sanitizer
# and the emulator slow many times, so they get a longer time-out.
# SERIAL runs them alone, for tests that follow the host's real clock.
function(kesa_add_test)
    cmake_parse_arguments(T "PROCESS;ROAD;SERIAL" "NAME" "SOURCES;LIBS" ${ARGN})
    if(NOT TARGET GTest::gtest)
        add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
        return()
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    set(labels unit)
    set(timeout 300)
    if(T_PROCESS)
        set(labels process)
        # A process test may restart the programs and wait on their real timers (DDC's echo
        # supervision, T3450) many times over: the seeded traffic of DDC, app and a service
        # application takes over three minutes on its own, under the emulator too.
        set(timeout 600)
    elseif(T_ROAD)
        set(labels road)
        set(timeout 1800)
    endif()
    # cmake_parse_arguments sets an option to TRUE or FALSE.
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT ${timeout} LABELS ${labels} RUN_SERIAL ${T_SERIAL})
endfunction()
