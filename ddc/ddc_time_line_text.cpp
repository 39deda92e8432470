#include "ddc_time_line_text.h"

#include <stdarg.h>
#include <stdio.h>

#include "ddc_timer.h"

void ddc_tl_add_written(int* total_len, int n) {
    if (*total_len < 0)
        *total_len = 0;
    const int room = DDC_TL_LINE_ROOM - *total_len;
    if (n <= 0 || room <= 0)
        return;
    // The room held the text and its end: at most room - 1 characters.
    *total_len += n < room ? n : room - 1;
}

void ddc_tl_append(char* buf, int* total_len, const char* format, ...) {
    if (buf == nullptr || total_len == nullptr)
        return;
    if (*total_len < 0)
        *total_len = 0;
    const int room = DDC_TL_LINE_ROOM - *total_len;
    if (room <= 1)
        return;
    va_list ap;
    va_start(ap, format);
    // vsnprintf tells the length it would have written: only what it wrote counts.
    const int n = vsnprintf(buf + *total_len, static_cast<size_t>(room), format, ap);
    va_end(ap);
    ddc_tl_add_written(total_len, n);
}
