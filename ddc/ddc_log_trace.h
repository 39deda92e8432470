// The trace lines of the log link. They are written straight to standard output when DDC's
// print block would print that mask, never through mw_puts: that would feed them back into the
// log ring, and the ring's own lines run with its mutex held.
#pragma once

#include <stdint.h>

void ddc_log_trace(int32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
