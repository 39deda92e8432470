// Many threads allocating, putting, servicing, duplicating, timing and releasing at once; every
// pool is full again at the end. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "mw_timer.h"
#include "support/mw_test_support.h"

namespace {

// Loads the task queues, block pools and timer from several threads at once and then proves that
// nothing was lost or finished twice. Producers put blocks to three relay tasks linked in a ring
// and start timers on them, while a ticker thread drives the timer. Each data block and each
// expiry taken by a relay ends in one give of the shared semaphore, unless it is passed on. The
// main thread can so count the endings against what was sent, and then compare the pools with
// their state at the start.
constexpr int kStack = 256 * 1024;
constexpr uint16_t kData = 0x1200;  // source 1; the low byte counts hops
constexpr uint16_t kTimer = 0x6100;

// Passes data on to the next task twice, then keeps a duplicate for a moment and releases both;
// releases timer expiries. Every final release gives `finished`.
class RelayTask : public MwTask {
public:
    RelayTask(MwSemaphore& finished, std::atomic<int>& expiries)
        : MwTask(MW_STYLE_QUEUE), finished_(finished), expiries_(expiries) {}
    // The thread must end here, while the members that Service uses still exist; by the time the
    // base destructor runs they are gone.
    ~RelayTask() override { DestoryThread(); }
    void SetNext(MwTask* next) { next_ = next; }

    int Service() override {
        MwMsgBlock* mb = nullptr;
        if (Getq(mb) < 0)
            return -1;
        // Expiries carry 0x6100, whose top four bits are 6; data carries source 1.
        if (mb->GetSourceID() == 6) {
            expiries_.fetch_add(1);
            mb->Release();
            finished_.Give();
            return 0;
        }
        uint16_t hops = mb->GetMsgID() & 0xFF;
        int32_t* param = static_cast<int32_t*>(mb->GetParam());
        EXPECT_NE(param, nullptr);
        if (param) {
            // Whoever sends the block writes its length into the first parameter, so a mismatch
            // shows an area that was lost or shared by mistake.
            EXPECT_EQ(param[0], static_cast<int32_t>(mb->Length()));
        }
        // Hop counts 0 and 1 are passed on and 2 ends the trip, so a block is serviced three
        // times.
        if (hops < 2) {
            mb->SetMsgID(kData | (hops + 1));
            // The answer re-uses the block and, where the size allows, its parameter area.
            int32_t* answer = static_cast<int32_t*>(
                mb->AllocParam(static_cast<int32_t>(sizeof(int32_t)), __func__, __LINE__));
            if (answer)
                answer[0] = mb->Length();
            // After a successful Put the block belongs to the next task and must not be touched
            // here; after a failed one it is still ours to release.
            if (!answer || next_->Put(mb) < 0) {
                mb->Release();
                finished_.Give();
            }
            return 0;
        }
        MwMsgBlock* copy = mb->Duplicate();
        if (copy) {
            EXPECT_EQ(copy->Length(), mb->Length());
            copy->Release();
        }
        mb->Release();
        finished_.Give();
        return 0;
    }

private:
    MwSemaphore& finished_;
    std::atomic<int>& expiries_;
    MwTask* next_ = nullptr;
};

TEST(Concurrency, ManyThreadsEndWithEveryPoolFull) {
    const PoolCounts start = PoolCounts::Now();
    constexpr int kTasks = 3, kProducers = 4, kEach = 400;
    MwSemaphore finished;
    std::atomic<int> expiries{0};
    std::atomic<int> timersStarted{0};
    std::atomic<int> timersStopped{0};
    std::atomic<int> dataSent{0};
    {
        // The inner scope destroys the timer and the tasks before the final pool count. The
        // semaphore and counters live outside it because the tasks hold references to them.
        MwTimer timer;
        ASSERT_EQ(timer.Create("tmr", kStack, 50, -1), 0);
        std::vector<std::unique_ptr<RelayTask>> tasks;
        for (int i = 0; i < kTasks; i++)
            tasks.emplace_back(new RelayTask(finished, expiries));
        for (int i = 0; i < kTasks; i++) {
            tasks[i]->SetNext(tasks[(i + 1) % kTasks].get());
            ASSERT_NE(tasks[i]->CreateThread("relay", kStack, 50, -1), MW_THREAD_FAIL);
        }
        std::atomic<bool> producing{true};
        // Supplies the ticks, as fast as it is scheduled, instead of waiting for 50 ms to pass.
        std::thread ticker([&] {
            while (producing.load()) {
                timer.GiveSemaphore();
                std::this_thread::yield();
            }
        });
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; p++) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < kEach; i++) {
                    MwTask* to = tasks[(p + i) % kTasks].get();
                    // Lengths run from 1 to 300 and are never 0, so there is always a buffer: i =
                    // 43 gives 1 + 301 % 300 = 2.
                    int32_t len = 1 + (i * 7) % 300;
                    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, len);
                    if (!mb)
                        continue;
                    memset(mb->wr_ptr(), p, static_cast<size_t>(len));
                    mb->wr_ptr(len);
                    int32_t* param = static_cast<int32_t*>(mb->AllocParam(4 + i % 20));
                    param[0] = len;
                    mb->SetMsgID(kData);
                    if (to->Put(mb) < 0) {
                        mb->Release();
                        continue;
                    }
                    dataSent.fetch_add(1);
                    // Every fourth block also starts a timer of 50, 100 or 150 ms, which is one to
                    // three ticks.
                    if (i % 4 == 0) {
                        MwTimerParam tp = {1, {static_cast<uint32_t>(i), 0, 0, 0}};
                        MwTimerData* h = timer.StartTimer(to, kTimer, 50 * (1 + i % 3), &tp, 1);
                        if (h) {
                            timersStarted.fetch_add(1);
                            // Only a result of 1 counts as stopped; otherwise the expiry is still
                            // expected at the task.
                            if (i % 8 == 0 && timer.StopTimer(h) == 1)
                                timersStopped.fetch_add(1);
                        }
                    }
                }
            });
        }
        for (std::thread& t : producers)
            t.join();
        // The ticker and then the timer's own thread end first, so the tick walks below have the
        // timer to themselves.
        producing.store(false);
        ticker.join();
        timer.DestoryThread();
        // Whatever is still running is due within three ticks.
        for (int i = 0; i < 4; i++)
            timer.Tick();
        EXPECT_EQ(timer.GetEntryCount(), 0u);
        const int expected = dataSent.load() + timersStarted.load() - timersStopped.load();
        for (int i = 0; i < expected; i++) {
            // The time limit turns a lost block into a failure instead of a test that hangs.
            ASSERT_EQ(finished.TakeTimed(30000), 0) << "only " << i << " of " << expected;
        }
        // One more give would mean that something was finished twice.
        EXPECT_EQ(finished.TryTake(), -1);
        EXPECT_EQ(expiries.load(), timersStarted.load() - timersStopped.load());
        // A producer skips a failed assign or put without an error of its own; this total of 4 *
        // 400 = 1600 is what reveals it.
        EXPECT_EQ(dataSent.load(), kProducers * kEach);
    }
    EXPECT_EQ(PoolCounts::Now(), start);
}

}  // namespace
