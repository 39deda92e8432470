// Quiescence: a task with a block in its queue or inside a Service has work left; the thread
// table's look tells when every task had none at one instant, work handed on included; the timer
// service is busy from a tick given until its expiries are in their tasks' queues.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "mw_task.h"
#include "mw_thread.h"
#include "mw_timer.h"
#include "support/mw_test_support.h"

namespace {

constexpr int kStack = 256 * 1024;
constexpr int kBoundMs = 10000;

// Polls until done() holds, at most kBoundMs of host time.
bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        sched_yield();
    }
    return true;
}

// Serves each block only once the test opens the gate for it; hands it on to next when set.
class GatedTask : public MwTask {
public:
    explicit GatedTask(bool gated) : MwTask(MW_STYLE_QUEUE), gated_(gated) {}
    ~GatedTask() override { DestoryThread(); }
    int Service() override {
        MwMsgBlock* mb = nullptr;
        if (Getq(mb) < 0)
            return -1;
        entered.Give();
        if (gated_)
            gate.Take();
        if (next == nullptr || next->Put(mb) < 0)
            mb->Release();
        served.fetch_add(1);
        return 0;
    }
    MwSemaphore entered;  // one give per Service begun
    MwSemaphore gate;     // one give lets one Service end
    MwTask* next = nullptr;
    std::atomic<int> served{0};

private:
    bool gated_;
};

MwMsgBlock* block() {
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0);
    mb->SetMsgID(1);
    return mb;
}

class TaskQuiescenceTest : public PoolCheckedTest {};

TEST_F(TaskQuiescenceTest, QueuedBlocksAreWorkUntilTaken) {
    // A task without thread: nothing serves it, so only what is queued counts.
    const int cases[] = {0, 1, 3};
    for (int queued : cases) {
        RecordingTask t;
        for (int i = 0; i < queued; i++)
            ASSERT_GE(t.Putq(block()), 1);
        EXPECT_EQ(t.IsQuiescent(), queued == 0) << queued;
        EXPECT_EQ(t.Drain(), queued);
        EXPECT_TRUE(t.IsQuiescent()) << queued;
    }
    MwTask none(0);  // no queue: its own loop is no work of the table's
    EXPECT_TRUE(none.IsQuiescent());
}

TEST_F(TaskQuiescenceTest, ATaskInsideItsServiceOrWithBlocksWaitingIsBusy) {
    MwThreadManager* table = MwThreadManager::Instance();
    GatedTask t(true);
    ASSERT_NE(t.CreateThread("gate", kStack, 50, -1), MW_THREAD_FAIL);
    EXPECT_TRUE(t.IsQuiescent());
    EXPECT_TRUE(table->TasksQuiescent());

    ASSERT_GE(t.Put(block()), 1);
    ASSERT_EQ(t.entered.Take(), 0);  // inside the Service, its block taken: the queue is empty
    EXPECT_EQ(t.GetQueue()->message_count(), 0u);
    EXPECT_FALSE(t.IsQuiescent());
    const char* busy = nullptr;
    EXPECT_FALSE(table->TasksQuiescent(&busy));
    EXPECT_STREQ(busy, "gate");

    ASSERT_GE(t.Put(block()), 1);  // a second block waits behind it
    t.gate.Give();
    ASSERT_EQ(t.entered.Take(), 0);  // the first ended, the second is being served
    EXPECT_EQ(t.served.load(), 1);
    EXPECT_FALSE(t.IsQuiescent());

    t.gate.Give();
    ASSERT_TRUE(eventually([&] { return t.IsQuiescent(); }));
    EXPECT_EQ(t.served.load(), 2);
    EXPECT_EQ(t.GetStartCount(), t.GetEndCount());
    EXPECT_TRUE(table->TasksQuiescent());
}

// Work handed from one task to another while the table is looked at: whenever the look says
// quiescent, every block put in has been served by both.
TEST_F(TaskQuiescenceTest, TheTableIsQuiescentOnlyOnceWorkHandedOnIsServed) {
    MwThreadManager* table = MwThreadManager::Instance();
    GatedTask last(false);
    GatedTask first(false);
    first.next = &last;
    ASSERT_NE(last.CreateThread("last", kStack, 50, -1), MW_THREAD_FAIL);
    ASSERT_NE(first.CreateThread("first", kStack, 50, -1), MW_THREAD_FAIL);
    constexpr int kRounds = 300;
    for (int i = 1; i <= kRounds; i++) {
        ASSERT_GE(first.Put(block()), 1);
        ASSERT_TRUE(eventually([&] { return table->TasksQuiescent(); })) << i;
        ASSERT_EQ(first.served.load(), i);
        ASSERT_EQ(last.served.load(), i);
    }
}

// The timer service's thread walks one tick per give: until it walked it, the tick is work, and
// once it did, the expiry is in its owner's queue.
TEST_F(TaskQuiescenceTest, ATickGivenIsWorkUntilItsExpiriesAreQueued) {
    std::unique_ptr<MwTimer> timer(new MwTimer());
    RecordingTask owner;
    EXPECT_TRUE(timer->IsQuiescent());
    timer->GiveSemaphore();  // no thread yet: the tick waits
    EXPECT_FALSE(timer->IsQuiescent());
    ASSERT_EQ(timer->Create("tmr", kStack, 50, -1), 0);
    ASSERT_TRUE(eventually([&] { return timer->IsQuiescent(); }));
    EXPECT_EQ(timer->GetTime(), 1u);
    constexpr int kRounds = 100;
    for (int i = 0; i < kRounds; i++) {
        ASSERT_NE(timer->StartTimer(&owner, 0x6001, 1, nullptr, 1), nullptr);
        const uint32_t work = timer->GetWorkCount();
        timer->GiveSemaphore();
        EXPECT_EQ(timer->GetWorkCount(), work + 1);
        ASSERT_TRUE(eventually([&] { return timer->IsQuiescent(); })) << i;
        ASSERT_EQ(owner.GetQueue()->message_count(), 1u) << i;
        EXPECT_EQ(owner.Drain(), 1);
    }
    timer->DestoryThread();
}

}  // namespace
