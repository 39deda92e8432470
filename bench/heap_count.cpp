// Counts heap allocations by standing in front of the C library's allocator. Only <stddef.h>
// and <features.h> are included: the definitions below must be the only declarations of these
// functions seen here.
#include <features.h>
#include <stddef.h>

#include <atomic>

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

void* malloc(size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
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
