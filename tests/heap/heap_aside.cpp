#include "heap_aside.h"

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "heap_count.h"

namespace {

// Blocks of 2^k bytes, a header of 16 before what the caller gets (16-byte aligned, as malloc).
constexpr size_t kHeader = 16;
constexpr int kMinClass = 5;
constexpr int kClasses = sizeof(size_t) >= 8 ? 48 : 31;  // each class below the width of size_t
// Address space reserved at the first allocation; pages are taken as they are touched. A 32-bit
// process (the board's) has room for a quarter of a GiB of it.
constexpr size_t kRegionBytes = size_t{1} << (sizeof(void*) >= 8 ? 36 : 28);

struct Region {
    std::mutex mutex;
    std::atomic<char*> base{nullptr};
    char* end = nullptr;
    char* bump = nullptr;
    void* free_list[kClasses] = {};
    std::atomic<uint64_t> live{0};
};

Region& region() {
    static Region r;  // no allocation: a mutex, pointers and counters
    return r;
}

thread_local int t_aside = 0;

struct Header {
    uint32_t size_class;
    uint32_t pad;
    uint64_t size;
};

int class_of(size_t size) {
    // A size whose header would wrap it past size_t's end fits no class.
    if (size > SIZE_MAX - kHeader)
        return kClasses;
    int k = kMinClass;
    while (k < kClasses && (size_t{1} << k) < size + kHeader)
        k++;
    return k;
}

}  // namespace

HeapAside::HeapAside() {
    t_aside++;
}

HeapAside::~HeapAside() {
    t_aside--;
}

void heap_aside_thread() {
    t_aside++;
}

bool heap_aside_working() {
    return heap_counting();
}

bool heap_aside_on() {
    return t_aside > 0;
}

void* heap_aside_alloc(size_t size) {
    Region& r = region();
    const int k = class_of(size);
    if (k >= kClasses)
        return nullptr;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.base.load(std::memory_order_relaxed) == nullptr) {
        void* m = mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED)
            return nullptr;
        r.bump = static_cast<char*>(m);
        r.end = r.bump + kRegionBytes;
        r.base.store(r.bump, std::memory_order_release);
    }
    char* block = static_cast<char*>(r.free_list[k]);
    if (block != nullptr) {
        memcpy(&r.free_list[k], block + kHeader, sizeof(void*));
    } else {
        const size_t bytes = size_t{1} << k;
        if (static_cast<size_t>(r.end - r.bump) < bytes)
            return nullptr;
        block = r.bump;
        r.bump += bytes;
    }
    const Header h{static_cast<uint32_t>(k), 0, size};
    memcpy(block, &h, sizeof(h));
    r.live.fetch_add(size, std::memory_order_relaxed);
    return block + kHeader;
}

bool heap_aside_owns(const void* p) {
    Region& r = region();
    const char* base = r.base.load(std::memory_order_acquire);
    const char* c = static_cast<const char*>(p);
    return base != nullptr && c >= base && c < base + kRegionBytes;
}

size_t heap_aside_size(const void* p) {
    Header h;
    memcpy(&h, static_cast<const char*>(p) - kHeader, sizeof(h));
    return h.size;
}

void heap_aside_free(void* p) {
    Region& r = region();
    char* block = static_cast<char*>(p) - kHeader;
    Header h;
    memcpy(&h, block, sizeof(h));
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.fetch_sub(h.size, std::memory_order_relaxed);
    memcpy(block + kHeader, &r.free_list[h.size_class], sizeof(void*));
    r.free_list[h.size_class] = block;
}

uint64_t heap_aside_live_bytes() {
    return region().live.load(std::memory_order_relaxed);
}

uint64_t heap_aside_resident_kib() {
    Region& r = region();
    char* base = nullptr;
    size_t used = 0;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        base = r.base.load(std::memory_order_relaxed);
        used = base != nullptr ? static_cast<size_t>(r.bump - base) : 0;
    }
    if (used == 0)
        return 0;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (used + page - 1) / page;
    // mincore's vector, in chunks on the stack: nothing here may allocate on the heap.
    unsigned char vec[4096];
    uint64_t resident = 0;
    for (size_t at = 0; at < pages; at += sizeof(vec)) {
        const size_t n = pages - at < sizeof(vec) ? pages - at : sizeof(vec);
        if (mincore(base + at * page, n * page, vec) != 0)
            return 0;
        for (size_t i = 0; i < n; i++)
            resident += vec[i] & 1;
    }
    return resident * page / 1024;
}
