/*
 * Prints a trace line with printf formatting and flushes it at once; a masked-out line returns
 * before any formatting.
 */
#include "ddc_log_trace.h"

#include <stdarg.h>
#include <stdio.h>

#include "mw_print.h"

void ddc_log_trace(int32_t mask, const char* format, ...) {
    if (!is_print_enabled(MW_BLK_DDC, mask))
        return;
    va_list ap;
    va_start(ap, format);
    vfprintf(stdout, format, ap);
    va_end(ap);
    fflush(stdout);
}
