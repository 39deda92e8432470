/*
 * Formats one dump line and sends it to the console or the masked trace.
 */
#include "rlc_dump.h"

#include <stdarg.h>
#include <stdio.h>

#include "mw_print.h"
#include "rlc_print.h"

bool rlc_dump_on(int32_t mask) {
    return mask == 0 || IsPrint(MW_BLK_RLC, mask) != 0;
}

void rlc_dump_line(int32_t mask, const char* format, ...) {
    // A longer line is cut to 255 characters. The finished text is passed on through "%s", so a
    // percent sign in it is not read as a format.
    char line[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    if (mask == 0)
        mw_printf("%s", line);
    else
        rlc_print(mask, "%s", line);
}
