// Counts heap allocations by standing in front of the C library's allocator, and sends those
// of a thread that sets them aside to the region of heap_aside.cpp. Only <stddef.h> and
// <features.h> are included (and the two headers of ours, which declare no allocator function):
// the definitions below must be the only declarations of these functions seen here.
#include <features.h>
#include <stddef.h>

#include <atomic>

#include "heap_aside.h"
#include "heap_count.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

uint64_t heap_allocations() {
    return g_allocations.load(std::memory_order_relaxed);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KESA_HEAP_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESA_HEAP_SANITIZED 1
#endif

#if defined(__GLIBC__) && !defined(KESA_HEAP_SANITIZED)

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

// A thread with a HeapAside open allocates in the region set aside; what the region holds is
// freed there, whoever frees it.
void* malloc(size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (heap_aside_on())
        if (void* p = heap_aside_alloc(size))
            return p;
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (heap_aside_on() && (size == 0 || n <= static_cast<size_t>(-1) / size)) {
        if (void* p = heap_aside_alloc(n * size)) {
            __builtin_memset(p, 0, n * size);
            return p;
        }
    }
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (p == nullptr && heap_aside_on())
        if (void* q = heap_aside_alloc(size))
            return q;
    if (p == nullptr || !heap_aside_owns(p))
        return __libc_realloc(p, size);
    // Moved within the region when set aside now, else to the heap.
    void* q = heap_aside_on() ? heap_aside_alloc(size) : nullptr;
    if (q == nullptr && (q = __libc_malloc(size)) == nullptr)
        return nullptr;
    const size_t had = heap_aside_size(p);
    __builtin_memcpy(q, p, had < size ? had : size);
    heap_aside_free(p);
    return q;
}

void free(void* p) noexcept {
    if (p != nullptr && heap_aside_owns(p))
        heap_aside_free(p);
    else
        __libc_free(p);
}
}

bool heap_counting() {
    return true;
}

#else

bool heap_counting() {
    return false;
}

#endif
