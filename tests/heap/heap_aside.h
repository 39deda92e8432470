// Allocations set aside from the heap: what a thread allocates while a HeapAside is open on it
// goes to a region of its own (freed there again, from any thread), so that the memory a
// benchmark's harness holds (simulated devices, their records) can be told from the memory of
// the code measured: the region's resident pages are the harness's part of the process's RSS.
// Where heap_counting() is false (no C library entry points, or a sanitizer owns the heap),
// nothing is set aside and heap_aside_working() says so.
#pragma once

#include <stddef.h>
#include <stdint.h>

class HeapAside {
public:
    HeapAside();
    ~HeapAside();
    HeapAside(const HeapAside&) = delete;
    HeapAside& operator=(const HeapAside&) = delete;
};

// From now on, what the calling thread allocates is set aside, for as long as it runs (a thread
// of the harness's own).
void heap_aside_thread();

bool heap_aside_working();
// The region's pages resident now, in KiB, and the bytes its live allocations asked for.
uint64_t heap_aside_resident_kib();
uint64_t heap_aside_live_bytes();

// For the allocator's entry points (heap_count.cpp): whether this thread sets aside now, and
// the region's own allocation, ownership test, release and size.
bool heap_aside_on();
void* heap_aside_alloc(size_t size);
bool heap_aside_owns(const void* p);
void heap_aside_free(void* p);
size_t heap_aside_size(const void* p);
