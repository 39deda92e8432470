/*
 * Checks the bookkeeping behind the allocation wrappers, the memory report and the in-place byte
 * swaps. Each kind of memory has an account read through mw_alloc_stat(), and because accounts
 * outlive a single test, most tests compare a snapshot taken before with one taken after. Printed
 * text is caught by attaching record() as the log ring, which appends to the shared g_out; a test
 * clears g_out first and detaches the ring when done.
 */
#include "mw_alloc.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mw_byte_swap.h"
#include "mw_hooks.h"

namespace {
std::string g_out;
int record(const char* text, int length) {
    g_out.append(text, static_cast<size_t>(length));
    return 1;
}
}  // namespace

TEST(MwAlloc, BooksAllocationsAndTheSizeGivenOnRelease) {
    MwAllocStat before = mw_alloc_stat(MW_ALLOC_SEMI);
    void* p = s_malloc(100, __func__, __LINE__);
    ASSERT_NE(p, nullptr);
    MwAllocStat mid = mw_alloc_stat(MW_ALLOC_SEMI);
    EXPECT_EQ(mid.alloc_count, before.alloc_count + 1);
    EXPECT_EQ(mid.alloc_size, before.alloc_size + 100);
    EXPECT_LE(mid.lower, reinterpret_cast<uintptr_t>(p));
    EXPECT_GE(mid.max_size, mid.alloc_size - mid.free_size);
    // Releasing 60 of the 100 bytes on purpose shows that the account trusts the size the caller
    // passes: free_size grows by 60, so a wrong size leaves the balance off.
    s_free(p, 60, __func__, __LINE__);
    MwAllocStat after = mw_alloc_stat(MW_ALLOC_SEMI);
    EXPECT_EQ(after.free_count, before.free_count + 1);
    EXPECT_EQ(after.free_size, before.free_size + 60);
    // Freeing null through s_free() is not counted, unlike d_delete() further down.
    s_free(nullptr, 10, __func__, __LINE__);
    EXPECT_EQ(mw_alloc_stat(MW_ALLOC_SEMI).free_count, after.free_count);
}

TEST(MwAlloc, FirstAllocationSetsTheLowestAddress) {
    // This needs an RP account that nothing has used yet in the process. It starts at the highest
    // address so that the first allocation always becomes the lowest.
    EXPECT_EQ(mw_alloc_stat(MW_ALLOC_RP).lower, UINTPTR_MAX);
    void* p = rp_malloc(16, 0, __func__, __LINE__);
    ASSERT_NE(p, nullptr);
    MwAllocStat s = mw_alloc_stat(MW_ALLOC_RP);
    EXPECT_EQ(s.lower, reinterpret_cast<uintptr_t>(p));
    EXPECT_EQ(s.upper_addr, reinterpret_cast<uintptr_t>(p));
    EXPECT_EQ(s.upper_size, 16u);
    rp_free(p, 16, __func__, __LINE__);
}

TEST(MwAlloc, NewAndDeleteOnlyBook) {
    MwAllocStat before = mw_alloc_stat(MW_ALLOC_DYNAMIC);
    int* obj = new int(3);
    // d_new() and d_delete() only record; the real new and delete stay with the caller. The null
    // d_delete() is booked as well, so one allocation stands against two releases.
    d_new(obj, sizeof(int), 0, __func__, __LINE__);
    d_delete(obj, sizeof(int), 0, __func__, __LINE__);
    delete obj;
    d_delete(nullptr, 8, 0, __func__, __LINE__);  // books even for null
    MwAllocStat after = mw_alloc_stat(MW_ALLOC_DYNAMIC);
    EXPECT_EQ(after.alloc_count, before.alloc_count + 1);
    EXPECT_EQ(after.free_count, before.free_count + 2);
    EXPECT_EQ(after.free_size, before.free_size + sizeof(int) + 8);

    g_out.clear();
    mw_attach_log_ring(record);
    // A null pointer here stands for a failed new, and the message must carry the caller's name
    // and line passed in.
    s_new(nullptr, 12, "caller", 77);
    mw_attach_log_ring(nullptr);
    EXPECT_NE(g_out.find("s_new] new error new_static="), std::string::npos);
    EXPECT_NE(g_out.find("size=12 (caller:77)\n"), std::string::npos);
}

TEST(MwAlloc, ConcurrentBookingLosesNothing) {
    MwAllocStat before = mw_alloc_stat(MW_ALLOC_TP);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([] {
            // Four threads with 1000 rounds of 8 bytes make 4000 allocations and 32000 bytes
            // released; a lost update would leave either total short.
            for (int i = 0; i < 1000; i++)
                tp_free(tp_malloc(8, 0, "t", 1), 8, "t", 2);
        });
    }
    for (auto& th : threads)
        th.join();
    MwAllocStat after = mw_alloc_stat(MW_ALLOC_TP);
    EXPECT_EQ(after.alloc_count - before.alloc_count, 4000u);
    EXPECT_EQ(after.free_size - before.free_size, 32000u);
}

TEST(MwAlloc, ReportLines) {
    g_out.clear();
    mw_attach_log_ring(record);
    show_mem_status();
    EXPECT_EQ(__chk_malloc_null(&g_out, "f"), 0);
    EXPECT_EQ(__chk_malloc_null(nullptr, "myfunc"), -1);
    mw_attach_log_ring(nullptr);
    // Only fixed fragments are searched for, in no particular order, since the figures after them
    // depend on what ran earlier.
    const char* expected[] = {"[compil]        s= 36964\n",
                              "[ stack] a=  11 s=720896\n",
                              "mallc status\n",
                              "[static] alloc[a=",
                              "[  semi] alloc[",
                              "[dynmic] alloc[",
                              "[    rp] alloc[",
                              "[    tp] alloc[",
                              "[   mem] cur=",
                              "\033[1;31mmyfunc] mallc null\033[0m"};
    for (const char* e : expected)
        EXPECT_NE(g_out.find(e), std::string::npos) << e;
}

// Each swap works on the result of the one before: 1 2 3 4 5 6 7 8 becomes 4 3 2 1 5 6 7 8, then 8
// 7 6 5 1 2 3 4, and the last swap brings 7 to the front.
TEST(MwByteSwap, ReversesInPlace) {
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    swap32(b);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[3], 1);
    swap64(b);
    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(b[7], 4);
    swap16(b);
    EXPECT_EQ(b[0], 7);
}
