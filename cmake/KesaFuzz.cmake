# kesa_add_fuzzer(NAME name LIBS ... [SUPPORT lib]): the libFuzzer target fuzz_<name> of
# fuzz/<name>_fuzz.cpp, linked with the shipped libraries it decodes with and the fuzz support
# (kesa_fuzz_support on kesagw's middleware; app's targets name kesa_fuzz_support_app). Its seed
# corpus is fuzz/corpus/<name>/ and its dictionary, where the format has tags,
# fuzz/<name>.dict (tools/fuzz.sh finds both by the name). Every target joins the build target "fuzzers".
function(kesa_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;SUPPORT" "LIBS" ${ARGN})
    if(NOT F_SUPPORT)
        set(F_SUPPORT kesa_fuzz_support)
    endif()
    set(target fuzz_${F_NAME})
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${F_NAME}_fuzz.cpp)
    target_link_libraries(${target} PRIVATE ${F_LIBS} ${F_SUPPORT} Threads::Threads)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    if(NOT TARGET fuzzers)
        add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${target})
endfunction()
