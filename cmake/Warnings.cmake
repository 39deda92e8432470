# Warnings are errors everywhere.
add_compile_options(-Wall -Wextra -Werror)

# Sanitizer builds: KESA_SANITIZE is a comma list handed to -fsanitize=.
set(KESA_SANITIZE "" CACHE STRING "sanitizers, e.g. address,undefined or thread")
if(KESA_SANITIZE)
    add_compile_options(-fsanitize=${KESA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${KESA_SANITIZE})
    # GCC's flow analysis gives false "maybe uninitialized" findings in the standard library's
    # templates once sanitizer instrumentation is optimised; the plain builds keep the warning.
    add_compile_options(-Wno-maybe-uninitialized)
endif()
