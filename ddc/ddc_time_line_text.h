// Appending one piece to a row of the time-line report.
#pragma once

// Appends the formatted piece at buf + *total_len with the room left of the row's 4080 bytes
// and adds what it wrote: a piece that does not fit is cut, and a full row takes nothing more.
void ddc_tl_append(char* buf, int* total_len, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Adds n characters that another layer wrote at buf + *total_len, bounded by the room it had.
void ddc_tl_add_written(int* total_len, int n);
