// The timer service, driven one tick walk at a time in the test's thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_timer.h"
#include "support/mw_test_support.h"

namespace {

class TimerTest : public PoolCheckedTest {
protected:
    void TearDown() override {
        // Whatever a test left running is stopped, so the next one starts with an empty list.
        for (MwTimerData* h : started_)
            timer_.StopTimer(h);
        owner_.Drain();
        other_.Drain();
        PoolCheckedTest::TearDown();
    }
    MwTimerData* Start(MwTask* task, uint32_t id, uint32_t ms, uint32_t count = 1,
                       const MwTimerParam* param = nullptr) {
        MwTimerData* h = timer_.StartTimer(task, id, ms, param, count);
        if (h)
            started_.push_back(h);
        return h;
    }
    // Ticks until the owner has something, at most n ticks; the tick count used.
    int TicksUntilDelivery(int n) {
        for (int i = 1; i <= n; i++) {
            timer_.Tick();
            if (owner_.GetQueue()->message_count() > 0)
                return i;
        }
        return -1;
    }
    std::vector<uint16_t> Delivered(RecordingTask& t) {
        std::vector<uint16_t> ids;
        for (MwMsgBlock* mb : t.TakeAll()) {
            ids.push_back(mb->GetMsgID());
            mb->Release();
        }
        return ids;
    }

    MwTimer timer_;
    RecordingTask owner_;
    RecordingTask other_;
    std::vector<MwTimerData*> started_;
};

TEST_F(TimerTest, DurationsRoundUpToWholeTicks) {
    const uint32_t cases[][2] = {{0, 1},  {1, 1},   {49, 1},  {50, 1},
                                 {51, 2}, {100, 2}, {101, 3}, {1000, 20}};
    for (const auto& c : cases) {
        EXPECT_EQ(MwTimer::TicksOf(c[0]), c[1]) << c[0];
        ASSERT_NE(Start(&owner_, 0x6001, c[0]), nullptr);
        EXPECT_EQ(TicksUntilDelivery(30), static_cast<int>(c[1])) << c[0] << " ms";
        owner_.Drain();
    }
    EXPECT_EQ(MwTimer::TicksOf(0xFFFFFFFFu), 85899346u);  // no overflow
}

TEST_F(TimerTest, OneShotDeliversItsEntryOnceThroughPut) {
    MwTimerParam p = {2, {0xAA, 0xBB, 0, 0}};
    MwTimerData* h = Start(&owner_, 0x6123, 100, 1, &p);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetIsTimeout(), 0);
    EXPECT_EQ(h->GetTask(), &owner_);
    EXPECT_EQ(h->GetTimerID(), 0x6123u);
    EXPECT_EQ(h->GetCount(), 1u);
    EXPECT_EQ(timer_.GetEntryCount(), 1u);
    timer_.Tick();
    EXPECT_EQ(owner_.GetQueue()->message_count(), 0u);
    timer_.Tick();
    std::vector<MwMsgBlock*> got = owner_.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->GetMsgID(), 0x6123);
    EXPECT_EQ(got[0]->GetSourceID(), 6);
    MwTimerData* td = reinterpret_cast<MwTimerData*>(got[0]->rd_ptr());
    EXPECT_EQ(td, h);
    EXPECT_EQ(td->GetIsTimeout(), 1);
    EXPECT_EQ(td->GetParam().num, 2u);
    EXPECT_EQ(td->GetParam().val[0], 0xAAu);
    EXPECT_EQ(td->GetParam().val[1], 0xBBu);
    EXPECT_EQ(owner_.GetPutCount(), 1u);
    EXPECT_EQ(timer_.GetEntryCount(), 0u);
    EXPECT_EQ(timer_.StopTimer(h), 0);  // no longer in the list
    got[0]->Release();
    for (int i = 0; i < 10; i++)
        timer_.Tick();
    EXPECT_EQ(owner_.GetQueue()->message_count(), 0u);
    started_.clear();
}

TEST_F(TimerTest, PeriodicFiresEveryPeriodWithTheSameHandleWithoutDrift) {
    for (int i = 0; i < 10; i++)
        timer_.Tick();
    ASSERT_EQ(timer_.GetTime(), 10u);
    MwTimerData* h = Start(&owner_, 0x6002, 100, 0);
    ASSERT_NE(h, nullptr);
    std::vector<uint32_t> fired;
    for (int i = 0; i < 8; i++) {
        timer_.Tick();
        for (MwMsgBlock* mb : owner_.TakeAll()) {
            EXPECT_EQ(reinterpret_cast<MwTimerData*>(mb->rd_ptr()), h);
            EXPECT_EQ(mb->GetMsgID(), 0x6002);
            fired.push_back(timer_.GetTime());
            mb->Release();
        }
    }
    EXPECT_EQ(fired, (std::vector<uint32_t>{12, 14, 16, 18}));
    EXPECT_EQ(h->GetIsTimeout(), 1);
    EXPECT_EQ(timer_.StopTimer(h), 1);
    for (int i = 0; i < 6; i++)
        timer_.Tick();
    EXPECT_EQ(owner_.GetQueue()->message_count(), 0u);  // never delivered again
    started_.clear();
}

TEST_F(TimerTest, AmongEqualExpiriesTheLaterStartIsDeliveredFirst) {
    Start(&owner_, 0x6001, 150);
    Start(&owner_, 0x6002, 150);
    Start(&owner_, 0x6003, 50);
    Start(&owner_, 0x6004, 150);
    Start(&owner_, 0x6005, 100);
    std::vector<uint16_t> order;
    for (int i = 0; i < 3; i++) {
        timer_.Tick();
        for (uint16_t id : Delivered(owner_))
            order.push_back(id);
    }
    EXPECT_EQ(order, (std::vector<uint16_t>{0x6003, 0x6005, 0x6004, 0x6002, 0x6001}));
}

TEST_F(TimerTest, PeriodicReentriesKeepTheNewestFirstAmongEqualExpiries) {
    // A and B fire every 2 ticks, C once at tick 4. A tick puts its periodic entries back as
    // one insertion each would: the last one put back stands first among equal expiries, and
    // ahead of an older entry that expires at the same tick.
    Start(&owner_, 0xA, 100, 0);
    Start(&owner_, 0xB, 100, 0);
    Start(&owner_, 0xC, 200);
    std::vector<std::vector<uint16_t>> perTick;
    for (int i = 0; i < 6; i++) {
        timer_.Tick();
        perTick.push_back(Delivered(owner_));
    }
    EXPECT_EQ(perTick, (std::vector<std::vector<uint16_t>>{
                           {}, {0xB, 0xA}, {}, {0xA, 0xB, 0xC}, {}, {0xB, 0xA}}));
}

TEST_F(TimerTest, AStoppedTimerIsNeverDelivered) {
    MwTimerData* a = Start(&owner_, 0x6001, 50);
    MwTimerData* b = Start(&owner_, 0x6002, 50);
    MwTimerData* c = Start(&owner_, 0x6003, 500, 0);
    EXPECT_EQ(timer_.StopTimer(a), 1);
    EXPECT_EQ(timer_.StopTimer(a), 0);  // already gone
    EXPECT_EQ(timer_.StopTimer(c), 1);
    EXPECT_EQ(timer_.StopTimer(nullptr), 0);
    EXPECT_EQ(timer_.GetEntryCount(), 1u);
    for (int i = 0; i < 20; i++)
        timer_.Tick();
    EXPECT_EQ(Delivered(owner_), (std::vector<uint16_t>{0x6002}));
    (void)b;
    started_.clear();
}

// An owner that keeps one handle and acts on an expiry only when it is still that handle.
struct HandleOwner {
    MwTimerData* handle = nullptr;
    int acted = 0;
    int stale = 0;
    void OnExpiry(MwMsgBlock* mb) {
        if (reinterpret_cast<MwTimerData*>(mb->rd_ptr()) == handle) {
            acted++;
            handle = nullptr;
        } else {
            stale++;
        }
        mb->Release();
    }
    void Restart(MwTimer& timer, MwTask* task, uint32_t ms) {
        if (handle && !handle->GetIsTimeout())
            timer.StopTimer(handle);
        handle = timer.StartTimer(task, 0x6010, ms, nullptr, 1);
    }
};

TEST_F(TimerTest, AStaleExpiryIsIgnoredByItsOwner) {
    HandleOwner o;
    o.Restart(timer_, &owner_, 50);
    timer_.Tick();  // expired and handed over: the owner has not handled it yet
    EXPECT_EQ(o.handle->GetIsTimeout(), 1);
    MwTimerData* old = o.handle;
    o.Restart(timer_, &owner_, 100);  // no stop: the expiry is on its way
    EXPECT_NE(o.handle, nullptr);
    std::vector<MwMsgBlock*> got = owner_.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(reinterpret_cast<MwTimerData*>(got[0]->rd_ptr()), old);
    o.OnExpiry(got[0]);
    EXPECT_EQ(o.stale, 1);
    EXPECT_EQ(o.acted, 0);
    for (int i = 0; i < 2; i++)
        timer_.Tick();
    for (MwMsgBlock* mb : owner_.TakeAll())
        o.OnExpiry(mb);
    EXPECT_EQ(o.acted, 1);
    EXPECT_EQ(o.handle, nullptr);
}

TEST_F(TimerTest, AStaleHandleStopsNothingOnceItsEntryIsGone) {
    // A delivered one-shot and a stopped periodic timer: their handles find no entry.
    MwTimerData* once = timer_.StartTimer(&owner_, 0x6001, 50, nullptr, 1);
    MwTimerData* periodic = timer_.StartTimer(&owner_, 0x6002, 50, nullptr, 0);
    for (int i = 0; i < 3; i++)
        timer_.Tick();
    EXPECT_EQ(timer_.StopTimer(once), 0);
    EXPECT_EQ(timer_.StopTimer(periodic), 1);  // its current entry, after three re-entries
    EXPECT_EQ(timer_.StopTimer(periodic), 0);
    EXPECT_EQ(timer_.GetEntryCount(), 0u);
    EXPECT_EQ(Delivered(owner_), (std::vector<uint16_t>{0x6002, 0x6001, 0x6002, 0x6002}));
}

TEST_F(TimerTest, AnOwnerCannotStopAnotherOwnersTimerThroughAReusedHandle) {
    MwTimer* service = MwTimer::Instance();
    MwTimerData* stale = owner_.StartTimer(0x6001, 50, nullptr, 1);
    service->Tick();
    Delivered(owner_);  // expired and released: the handle is stale
    // Timers of the other owner until one takes the very entry the stale handle points into.
    MwTimerData* reused = nullptr;
    for (uint32_t i = 0; i <= MW_NUM_MDB_128 && !reused; i++) {
        MwTimerData* h = other_.StartTimer(0x6002, 100, nullptr, 1);
        ASSERT_NE(h, nullptr);
        if (h == stale)
            reused = h;
        else
            EXPECT_EQ(other_.StopTimer(h), 1);
    }
    ASSERT_NE(reused, nullptr);
    std::string out = Captured([&] { EXPECT_EQ(owner_.StopTimer(stale), 0); });
    EXPECT_NE(out.find("not stopped"), std::string::npos) << out;
    for (int i = 0; i < 2; i++)
        service->Tick();
    EXPECT_EQ(Delivered(other_), (std::vector<uint16_t>{0x6002}));
}

TEST_F(TimerTest, ExpiriesReachEachOwnerThroughItsPut) {
    class RefusingTask : public MwTask {
    public:
        RefusingTask() : MwTask(0) {}
    } refusing;
    Start(&owner_, 0x6001, 50);
    Start(&other_, 0x6002, 50);
    Start(&refusing, 0x6003, 50);
    std::string out = Captured([&] { timer_.Tick(); });
    EXPECT_EQ(Delivered(owner_), (std::vector<uint16_t>{0x6001}));
    EXPECT_EQ(Delivered(other_), (std::vector<uint16_t>{0x6002}));
    // A refused expiry is reported and its entry released, not leaked.
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
    started_.clear();
}

TEST_F(TimerTest, AFailedDuplicateOfAPeriodicTimerIsRetriedAndNothingIsLost) {
    MwTimerData* periodic = Start(&owner_, 0x6001, 50, 0);
    Start(&owner_, 0x6002, 50);   // one-shot due in the same tick
    Start(&owner_, 0x6003, 100);  // due one tick later
    // Take every free message block so the periodic entry cannot be duplicated.
    std::vector<MwMsgBlock*> hog;
    std::string out = Captured([&] {
        for (;;) {
            MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0);
            if (!mb)
                break;
            hog.push_back(mb);
        }
    });
    out = Captured([&] { timer_.Tick(); });
    EXPECT_NE(out.find("Service] tmpBlk=NULL\n"), std::string::npos) << out;
    // The one-shot behind it is still delivered; the periodic one stays due. Delivered blocks
    // are kept, so no block comes free.
    auto keep = [&] {
        std::vector<uint16_t> ids;
        for (MwMsgBlock* mb : owner_.TakeAll()) {
            ids.push_back(mb->GetMsgID());
            hog.push_back(mb);
        }
        return ids;
    };
    EXPECT_EQ(keep(), (std::vector<uint16_t>{0x6002}));
    EXPECT_EQ(timer_.GetEntryCount(), 2u);
    Captured([&] { timer_.Tick(); });  // still no block: retried again, 0x6003 delivered
    EXPECT_EQ(keep(), (std::vector<uint16_t>{0x6003}));
    EXPECT_EQ(timer_.GetEntryCount(), 1u);
    for (MwMsgBlock* mb : hog) {
        mb->Release();
    }
    hog.clear();
    timer_.Tick();  // the late expiry arrives, re-armed from this tick
    EXPECT_EQ(Delivered(owner_), (std::vector<uint16_t>{0x6001}));
    timer_.Tick();
    EXPECT_EQ(Delivered(owner_), (std::vector<uint16_t>{0x6001}));
    EXPECT_EQ(timer_.StopTimer(periodic), 1);
    started_.clear();
}

TEST_F(TimerTest, CapacityCoversEveryDeviceAndExhaustionIsLoud) {
    const uint32_t free128 = MwMsgBlockPool::Instance()->FreeDataBlocks(MDB_128);
    EXPECT_GE(free128, static_cast<uint32_t>(1001 * 8));
    std::vector<MwTimerData*> hs;
    for (uint32_t i = 0; i < free128; i++) {
        MwTimerData* h = timer_.StartTimer(&owner_, 0x6000 | (i & 0xFF), 1000 + i, nullptr, 1);
        ASSERT_NE(h, nullptr) << i;
        hs.push_back(h);
    }
    MwTimerData* extra = nullptr;
    std::string out = Captured([&] { extra = timer_.StartTimer(&owner_, 0x60FF, 50, nullptr, 1); });
    EXPECT_EQ(extra, nullptr);
    EXPECT_NE(out.find("MwDataBlock Assign Fail! type=0,"), std::string::npos) << out;
    EXPECT_NE(out.find("no timer entry free"), std::string::npos) << out;
    for (MwTimerData* h : hs)
        EXPECT_EQ(timer_.StopTimer(h), 1);
    EXPECT_EQ(timer_.GetEntryCount(), 0u);
}

TEST_F(TimerTest, ReportListsEntriesWithTheirHandles) {
    MwTimerParam p = {1, {0x1234, 0, 0, 0}};
    MwTimerData* h = Start(&owner_, 0x6042, 100, 1, &p);
    std::string out = Captured([&] { timer_.Show(); });
    EXPECT_EQ(out.rfind("===================== Show Timer ====================\n", 0), 0u);
    EXPECT_NE(out.find(",  size = 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    Time T Task/Ptr     ID\n"), std::string::npos) << out;
    char handle[32];
    snprintf(handle, sizeof(handle), " 0x%08lx",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
    EXPECT_NE(out.find(std::string("0x6042") + handle + " Param=[0x00001234 ]\n"),
              std::string::npos)
        << out;
}

TEST_F(TimerTest, TheTickRoomIsStartUpMemory) {
    const uint32_t semi = mw_alloc_outstanding(MW_ALLOC_SEMI);
    const uint32_t fixed = mw_alloc_outstanding(MW_ALLOC_STATIC);
    {
        MwTimer another;
        EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_SEMI), semi);
        EXPECT_GE(mw_alloc_outstanding(MW_ALLOC_STATIC) - fixed,
                  MW_NUM_MSG_BLOCKS * (sizeof(void*) + 8));
    }
    EXPECT_EQ(mw_alloc_outstanding(MW_ALLOC_STATIC), fixed);
}

TEST_F(TimerTest, TaskTimersUseTheProcessTimerService) {
    MwTimer* service = MwTimer::Instance();
    MwTimerData* h = owner_.StartTimer(0x6077, 50, nullptr, 1);
    ASSERT_NE(h, nullptr);
    service->Tick();
    EXPECT_EQ(Delivered(owner_), (std::vector<uint16_t>{0x6077}));
    MwTimerData* s = owner_.StartTimer(0x6078, 50, nullptr, 0);
    EXPECT_EQ(owner_.StopTimer(s), 1);
    service->Tick();
    EXPECT_EQ(Delivered(owner_), (std::vector<uint16_t>{}));
}

TEST_F(TimerTest, TheThreadTicksOncePerGive) {
    ASSERT_EQ(timer_.Create("TMR", 256 * 1024, 95, -1), 0);
    Start(&owner_, 0x6001, 100);
    timer_.GiveSemaphore();
    timer_.GiveSemaphore();
    // The expiry is awaited through the owner's queue: two gives make it due.
    MwMsgBlock* mb = nullptr;
    ASSERT_EQ(owner_.TakeSemaphore(), 0);
    ASSERT_GE(owner_.Getq(mb), 0);
    EXPECT_EQ(mb->GetMsgID(), 0x6001);
    mb->Release();
    timer_.DestoryThread();
    EXPECT_EQ(timer_.GetTime(), 2u);
    started_.clear();
}

}  // namespace
