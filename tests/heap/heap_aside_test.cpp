// What a thread allocates with a HeapAside open goes to the region set aside, whatever the way
// (malloc, calloc, realloc, new), and comes back to it when freed, from any thread; the rest of
// the process allocates on the heap as before, and the region's resident pages are counted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "heap_aside.h"

namespace {

// Keeps the compiler from taking an allocation and its release away.
void* volatile g_keep;

void* kept(void* p) {
    g_keep = p;
    return g_keep;
}

class HeapAsideTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!heap_aside_working())
            GTEST_SKIP() << "the C library's allocator cannot be stood in front of here";
    }
};

TEST_F(HeapAsideTest, AllocationsOfTheScopeGoToTheRegionAndComeBack) {
    const uint64_t live = heap_aside_live_bytes();
    void* heap = kept(malloc(100));
    void* m;
    void* c;
    std::unique_ptr<std::vector<int>> v;
    {
        HeapAside aside;
        m = kept(malloc(100));
        c = kept(calloc(10, 30));
        v = std::make_unique<std::vector<int>>(1000, 7);
    }
    void* after = kept(malloc(100));
    EXPECT_FALSE(heap_aside_owns(heap));
    EXPECT_FALSE(heap_aside_owns(after));
    EXPECT_TRUE(heap_aside_owns(m));
    EXPECT_TRUE(heap_aside_owns(c));
    EXPECT_TRUE(heap_aside_owns(v.get()));
    EXPECT_TRUE(heap_aside_owns(v->data()));
    EXPECT_EQ(heap_aside_live_bytes(),
              live + 100 + 300 + sizeof(std::vector<int>) + 1000 * sizeof(int));
    // Freed on another thread, outside any scope: back to the region.
    std::thread([&] {
        free(m);
        free(c);
        v.reset();
    }).join();
    EXPECT_EQ(heap_aside_live_bytes(), live);
    free(heap);
    free(after);
}

TEST_F(HeapAsideTest, AThreadSetAsideAllocatesInTheRegionForAsLongAsItRuns) {
    void* before = nullptr;
    void* inner = nullptr;
    void* later = nullptr;
    std::thread([&] {
        before = kept(malloc(40));
        heap_aside_thread();
        inner = kept(malloc(40));
        later = kept(malloc(40));
    }).join();
    void* here = kept(malloc(40));
    EXPECT_FALSE(heap_aside_owns(before));
    EXPECT_TRUE(heap_aside_owns(inner));
    EXPECT_TRUE(heap_aside_owns(later));
    // The calling thread is not set aside.
    EXPECT_FALSE(heap_aside_owns(here));
    for (void* p : {before, inner, later, here})
        free(p);
}

TEST_F(HeapAsideTest, ReusedBlocksAreClearedAndReallocKeepsTheBytes) {
    HeapAside aside;
    volatile char* a = static_cast<char*>(kept(malloc(64)));
    for (int i = 0; i < 64; i++)
        a[i] = 0x5a;
    free(const_cast<char*>(a));
    char* z = static_cast<char*>(kept(calloc(8, 8)));
    ASSERT_TRUE(heap_aside_owns(z));
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(z[i], 0) << i;
    free(z);

    char* r = static_cast<char*>(kept(malloc(20)));
    memcpy(r, "set aside, and moved", 20);
    r = static_cast<char*>(kept(realloc(r, 5000)));
    ASSERT_TRUE(heap_aside_owns(r));
    EXPECT_EQ(std::string(r, 20), "set aside, and moved");
    {
        // A reallocation once the scope is left takes the bytes to the heap.
        std::thread([&] { r = static_cast<char*>(kept(realloc(r, 9000))); }).join();
    }
    EXPECT_FALSE(heap_aside_owns(r));
    EXPECT_EQ(std::string(r, 20), "set aside, and moved");
    free(r);
    // A size the block's header would wrap past size_t's end gets no block at all.
    for (size_t huge : {SIZE_MAX, SIZE_MAX - 8, SIZE_MAX / 2})
        EXPECT_EQ(heap_aside_alloc(huge), nullptr) << huge;
}

TEST_F(HeapAsideTest, ResidentPagesFollowWhatIsTouched) {
    const uint64_t before = heap_aside_resident_kib();
    char* big;
    {
        HeapAside aside;
        big = static_cast<char*>(kept(malloc(8 << 20)));
    }
    memset(big, 1, 8 << 20);
    EXPECT_GE(heap_aside_resident_kib(), before + 8 * 1024 - 8);
    free(big);
}

}  // namespace
