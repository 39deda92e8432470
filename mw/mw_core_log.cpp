// Output and heap booking of the middleware core.
#include "mw_core_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

void mw_core_printf(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    fputs(buf, stdout);
    fflush(stdout);
}

void* mw_core_dalloc(size_t size, const char* func, int line) {
    (void)func;
    (void)line;
    return malloc(size);
}

void mw_core_dfree(void* p, size_t size, const char* func, int line) {
    (void)size;
    (void)func;
    (void)line;
    free(p);
}
