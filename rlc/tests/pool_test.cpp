/*
 * Tests two item pools with opposite rules. The first takes items from the dynamic allocator, sets
 * no limit and keeps just a current and a highest count. The second hands out a fixed number of
 * items in address order and works as a stack, so the item taken last is the one it accepts back.
 * Both must keep their counts right when they are used wrongly.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "mw_alloc.h"
#include "rlc_memory_index_pool.h"
#include "rlc_memory_pool.h"

namespace {

TEST(RlcMemoryPool, CountsItemsOutAndTheHighestCount) {
    const uint32_t before = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    RlcMemoryPool pool(32, 4);
    std::vector<void*> items;
    for (int i = 0; i < 6; i++)
        items.push_back(pool.GetMemoryItem("t", __func__, __LINE__));
    for (void* p : items)
        ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool.GetCount(), 6);  // the count sets no limit
    pool.PutMemoryItem(items[0], __func__, __LINE__);
    pool.PutMemoryItem(items[1], __func__, __LINE__);
    EXPECT_EQ(pool.GetCount(), 4);
    // Giving items back lowers the current count to 4 but leaves the highest at 6.
    EXPECT_EQ(pool.GetMaxCount(), 6);
    for (size_t i = 2; i < items.size(); i++)
        pool.PutMemoryItem(items[i], __func__, __LINE__);
    EXPECT_EQ(pool.GetCount(), 0);
    // Checked while the pool still exists: items given back return to the allocator and are not
    // kept for reuse.
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), before);
}

// The pool has no bound: past 65,535 items out the counts stay true, and all go back to 0.
TEST(RlcMemoryPool, CountsPast65535ItemsOut) {
    const uint32_t before = mw_alloc_outstanding(MW_ALLOC_DYNAMIC);
    RlcMemoryPool pool(8, 0);
    std::vector<void*> items;
    for (int i = 0; i < 70000; i++) {
        items.push_back(pool.GetMemoryItem("t", __func__, __LINE__));
        ASSERT_NE(items.back(), nullptr);
    }
    // A 16-bit count would have wrapped to 70000 - 65536 = 4464 here.
    EXPECT_EQ(pool.GetCount(), 70000u);
    EXPECT_EQ(pool.GetMaxCount(), 70000u);
    for (void* p : items)
        pool.PutMemoryItem(p, __func__, __LINE__);
    EXPECT_EQ(pool.GetCount(), 0u);
    EXPECT_EQ(pool.GetMaxCount(), 70000u);
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_DYNAMIC), before);
}

TEST(RlcMemoryPool, GivingBackAtZeroStaysAtZero) {
    RlcMemoryPool a(24, 0);
    RlcMemoryPool b(24, 0);
    void* p = a.GetMemoryItem("t", __func__, __LINE__);
    ASSERT_NE(p, nullptr);
    b.PutMemoryItem(p, __func__, __LINE__);  // freed through the wrong pool
    // The count stops at 0 and does not wrap to a huge number. Pool a never learns of the return,
    // so its count stays at 1.
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(a.GetCount(), 1);
}

// The pointer sets the alignment, and the five words make the size differ with the pointer width:
// 24 bytes with 4-byte pointers, 32 with 8-byte ones.
struct Item {
    void* ptr;
    uint32_t words[5];
};

TEST(RlcMemoryIndexPool, HandsOutInStackOrderAndRefusesWhenEmpty) {
    RlcMemoryIndexPool pool(sizeof(Item), 20);
    std::vector<uint8_t*> items;
    for (int i = 0; i < 20; i++) {
        auto* p = static_cast<uint8_t*>(pool.GetMemoryItem("t", __func__, __LINE__));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(Item), 0u);
        if (!items.empty()) {
            // Addresses rise by at least one item, so neighbours never overlap.
            EXPECT_GE(p - items.back(), static_cast<ptrdiff_t>(sizeof(Item)));
        }
        items.push_back(p);
    }
    EXPECT_EQ(pool.GetItemCount(), 0);
    EXPECT_EQ(pool.GetMemoryItem("t", __func__, __LINE__), nullptr);
    EXPECT_EQ(pool.GetMaxUsedCount(), 20);
    // Takes everything back at once without single returns. Pointers handed out earlier must not
    // be used after it, as the next item is the first one again.
    pool.reset();
    EXPECT_EQ(pool.GetItemCount(), 20);
    EXPECT_EQ(pool.GetMemoryItem("t", __func__, __LINE__), items[0]);
}

TEST(RlcMemoryIndexPool, TakesBackOnlyTheLastItem) {
    RlcMemoryIndexPool pool(sizeof(Item), 20);
    void* a = pool.GetMemoryItem("t", __func__, __LINE__);
    void* b = pool.GetMemoryItem("t", __func__, __LINE__);
    void* c = pool.GetMemoryItem("t", __func__, __LINE__);
    ASSERT_NE(a, nullptr);
    pool.PutMemoryItem(b, __func__, __LINE__);  // not the last: refused
    // 20 - 3 = 17 are left. The refused return changes nothing, and only the return of c brings
    // the count to 18.
    EXPECT_EQ(pool.GetItemCount(), 17);
    pool.PutMemoryItem(c, __func__, __LINE__);
    EXPECT_EQ(pool.GetItemCount(), 18);
    EXPECT_EQ(pool.GetMemoryItem("t", __func__, __LINE__), c);
    RlcMemoryIndexPool empty(sizeof(Item), 3);
    // With nothing out there is no last item to compare with, so the count must stay at 3 and not
    // rise above the pool's size.
    empty.PutMemoryItem(a, __func__, __LINE__);  // nothing out: refused
    EXPECT_EQ(empty.GetItemCount(), 3);
}

}  // namespace
