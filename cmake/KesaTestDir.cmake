# kesa_add_test_dir(PREFIX p DIR d LIBS ...): every d/*_test.cpp becomes its own test executable
# p_<name>, so one directory's tests build and run apart from each other.
function(kesa_add_test_dir)
    cmake_parse_arguments(T "" "PREFIX;DIR" "LIBS;EXTRA" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        kesa_add_test(NAME ${T_PREFIX}_${name} SOURCES ${src} ${T_EXTRA} LIBS ${T_LIBS})
    endforeach()
endfunction()
