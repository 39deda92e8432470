// app's build of the timer service: entries from the single heap pool, app's report, and the
// 50 ms tick (driven here one tick walk at a time).
#include <gtest/gtest.h>

#include <string>

#include "mw_app_owner_task.h"
#include "mw_block_pool.h"
#include "mw_task.h"
#include "mw_timer.h"

namespace {

// Walks the timer by calling Tick directly and takes the expiries from an owner that never
// services its queue. An entry is a pool buffer, and the same buffer arrives as the expiry
// message, so releasing the message also gives back the entry. At 50 ms a tick, 1000 ms is 20
// ticks: 19 walks deliver nothing and the next one delivers.
TEST(MwAppTimer, OneSecondTimerFiresAtTheTwentiethTick) {
    MwTimer timer;
    Owner owner;
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    const uint32_t freeDesc = pool->FreeDataBlocks(MDB_ALLOC);
    MwTimerData* h = timer.StartTimer(&owner, 0xBCFE, 1000, nullptr, 1);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(freeDesc - 1, pool->FreeDataBlocks(MDB_ALLOC)) << "the entry is a heap buffer";
    for (int t = 1; t < 20; t++) {
        timer.Tick();
        ASSERT_EQ(nullptr, owner.Take()) << "tick " << t;
    }
    timer.Tick();
    MwMsgBlock* mb = owner.Take();
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(0xBCFE, mb->GetMsgID());
    // The source is the top four bits of the message id 0xBCFE.
    EXPECT_EQ(0xB, mb->GetSourceID());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(h), mb->rd_ptr());
    EXPECT_EQ(128, mb->DataBlockSize());
    mb->Release();
    EXPECT_EQ(freeDesc, pool->FreeDataBlocks(MDB_ALLOC));
}

TEST(MwAppTimer, ReportHasNoHeaderAndOneBlockPerEntry) {
    MwTimer timer;
    Owner owner;
    MwTimerParam p = {2, {7, 0x1234, 0, 0}};
    MwTimerData* h = timer.StartTimer(&owner, 0xBCFA, 100, &p, 0);
    ASSERT_NE(nullptr, h);
    testing::internal::CaptureStdout();
    timer.Show();
    std::string out = testing::internal::GetCapturedStdout();
    // 100 ms is 2 ticks, and the parameter count of 2 prints two values; the backspace moves back
    // over the space after the last one.
    EXPECT_EQ("Time=2, Type=0, Task=, ID=0xbcfa\n\tParam=[0x00000007 0x00001234 \b]\n", out);
    timer.StopTimer(h);
}

}  // namespace
