# Warnings are errors everywhere.
add_compile_options(-Wall -Wextra -Werror)
# GCC for 32-bit ARM notes every function whose parameters' passing changed in GCC 7.1 (records
# of a 64-bit member): the note concerns only code built by a GCC before 7.1, which nothing of
# this system links, so it is no warning here.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    add_compile_options(-Wno-psabi)
endif()
# clang's -Wall holds two warnings GCC's does not: a reserved record field and a task's Create
# overload are kept on purpose.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-Wno-unused-private-field -Wno-overloaded-virtual)
endif()

# Sanitizer builds: KESA_SANITIZE is a comma list handed to -fsanitize=.
set(KESA_SANITIZE "" CACHE STRING "sanitizers, e.g. address,undefined or thread")
if(KESA_SANITIZE)
    add_compile_options(-fsanitize=${KESA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${KESA_SANITIZE})
    # GCC's flow analysis gives false "maybe uninitialized" findings in the standard library's
    # templates once sanitizer instrumentation is optimised; the plain builds keep the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()

# Fuzzing builds (clang): every library carries libFuzzer's coverage instrumentation, but for the
# stand-in board and the driver's bus (fuzz/coverage_ignore.txt), and the targets in fuzz/ link
# libFuzzer's driver.
option(KESA_FUZZ "build the libFuzzer targets of fuzz/ (clang)" OFF)
if(KESA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KESA_FUZZ needs clang (cmake --preset fuzz)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link
                        -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/coverage_ignore.txt)
endif()
