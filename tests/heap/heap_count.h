// Heap allocations made by this process, counted at malloc, calloc and realloc (operator new
// reaches them too). Counting needs the C library's own entry points to forward to; where they
// are missing, or a sanitizer owns the heap, nothing is counted and heap_counting() says so.
#pragma once

#include <stdint.h>

uint64_t heap_allocations();
bool heap_counting();
