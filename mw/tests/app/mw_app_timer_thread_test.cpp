// app's timer thread "tmr" makes its own ticks: one 50 ms wait, then one tick walk, for ever.
// The wait is replaced here by one the test releases, so no test waits on the wall clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "mw_app_owner_task.h"
#include "mw_semaphore.h"
#include "mw_task.h"
#include "mw_timer.h"

namespace {

MwSemaphore g_asleep;  // given each time the timer thread starts a wait
MwSemaphore g_wake;    // given by the test to end one wait
std::atomic<uint32_t> g_waitMs{0};
std::atomic<bool> g_free{false};  // let the thread run freely (for the shutdown)

void test_wait(uint32_t ms) {
    g_waitMs = ms;
    if (g_free.load()) {
        usleep(1000);
        return;
    }
    g_asleep.Give();
    g_wake.Take();
}

TEST(MwAppTimerThread, TicksItselfEvery50Ms) {
    MwTimer timer;
    timer.SetTickWait(test_wait);
    Owner owner;
    ASSERT_EQ(0, timer.Create("tmr", 64 * 1024, 55, -1));
    ASSERT_EQ(0, g_asleep.TakeTimed(5000));  // the thread waits for its first tick
    MwTimerData* h = timer.StartTimer(&owner, 0xBC01, 1000, nullptr, 1);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(50u, g_waitMs.load());
    for (int t = 1; t < 20; t++) {
        g_wake.Give();
        ASSERT_EQ(0, g_asleep.TakeTimed(5000));  // tick t done, next wait begun
        ASSERT_EQ(nullptr, owner.Take()) << "tick " << t;
    }
    g_wake.Give();
    ASSERT_EQ(0, g_asleep.TakeTimed(5000));
    MwMsgBlock* mb = owner.Take();
    ASSERT_NE(nullptr, mb) << "20 waits of 50 ms: the 1000 ms timer is due";
    EXPECT_EQ(0xBC01, mb->GetMsgID());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(h), mb->rd_ptr());
    EXPECT_EQ(20u, timer.GetTime());
    mb->Release();

    g_free = true;
    g_wake.Give();
    timer.DestoryThread();
}

// app's ticks come from its own waits, never from a give: a give is no work left to it, so
// nothing that waits for quiescent tasks ever waits on app's timer.
TEST(MwAppTimerThread, AGiveLeavesItQuiescent) {
    MwTimer timer;
    EXPECT_TRUE(timer.IsQuiescent());
    timer.GiveSemaphore();
    EXPECT_TRUE(timer.IsQuiescent());
    EXPECT_EQ(1u, timer.GetWorkCount());
}

}  // namespace
