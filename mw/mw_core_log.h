// Output and heap booking of the middleware core (blocks, queues, tasks, timers), in one place.
#pragma once

#include <stddef.h>

// A failure or report line of the core, through the system's log output.
void mw_core_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Heap memory booked in the dynamic account.
void* mw_core_dalloc(size_t size, const char* func, int line);
void mw_core_dfree(void* p, size_t size, const char* func, int line);
