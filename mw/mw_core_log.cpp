// Output and heap booking of the middleware core.
#include "mw_core_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "mw_alloc.h"
#include "mw_print.h"

void mw_core_printf(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    // At most 511 characters and the NUL fit: a longer line loses its tail, with any newline at
    // its end, and the rest still goes out.
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    mw_puts(buf);
}

void* mw_core_dalloc(size_t size, const char* func, int line) {
    return d_malloc(size, 0, func, line);
}

void mw_core_dfree(void* p, size_t size, const char* func, int line) {
    d_free(p, size, 0, func, line);
}
