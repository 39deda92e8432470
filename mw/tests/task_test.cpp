// Tasks and threads: start handshake, one Service per put, the thread table and priorities.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "mw_task.h"
#include "mw_thread.h"
#include "support/mw_test_support.h"

namespace {

constexpr int kStack = 256 * 1024;

// Counts its services and releases what it takes.
class CountingTask : public MwTask {
public:
    CountingTask() : MwTask(MW_STYLE_QUEUE) {}
    // The thread has to end here, while the counters and the semaphore still exist. In the base
    // destructor they would be gone and Service would no longer be this one.
    ~CountingTask() override { DestoryThread(); }
    int Service() override {
        MwMsgBlock* mb = nullptr;
        if (Getq(mb) < 0) {
            // Counts services that found no block; the test with several senders expects none, so
            // that a put and a service match one to one.
            empty.fetch_add(1);
            return -1;
        }
        // The ID is read before Release, after which the block belongs to the pool again.
        sum.fetch_add(mb->GetMsgID());
        mb->Release();
        served.fetch_add(1);
        // Given last, so a test that has taken it already sees this service in sum and served.
        progress.Give();
        return 0;
    }
    std::atomic<int> served{0};
    std::atomic<int> empty{0};
    std::atomic<long> sum{0};
    MwSemaphore progress;  // one give per service
};

// A task without queue: its Service runs once at start.
class OnceTask : public MwTask {
public:
    OnceTask() : MwTask(0) {}
    ~OnceTask() override { DestoryThread(); }
    int Service() override {
        runs.fetch_add(1);
        ran.Give();
        return 0;
    }
    std::atomic<int> runs{0};
    MwSemaphore ran;
};

// Does nothing, but having a handler matters: the default action of SIGUSR1 would end the process,
// while this just interrupts the wait.
void on_signal(int) {}

class TaskTest : public PoolCheckedTest {};

TEST_F(TaskTest, CreateThreadReturnsOnceTheThreadRuns) {
    CountingTask t;
    uintptr_t h = t.CreateThread("cnt", kStack, 50, -1);
    ASSERT_NE(h, MW_THREAD_FAIL);
    // Checked with no wait in between: CreateThread itself must not return before the thread runs.
    EXPECT_TRUE(t.IsThreadRun());
    EXPECT_STREQ(t.GetName(), "cnt");
}

TEST_F(TaskTest, KPutsFromSeveralThreadsGiveKServices) {
    CountingTask t;
    ASSERT_NE(t.CreateThread("cnt", kStack, 50, -1), MW_THREAD_FAIL);
    // 4 threads with 250 puts make 1000 blocks, each with ID 1, so both served and sum must reach
    // 1000.
    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> senders;
    for (int s = 0; s < kThreads; s++) {
        senders.emplace_back([&t] {
            for (int i = 0; i < kEach; i++) {
                MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0);
                mb->SetMsgID(1);
                EXPECT_GE(t.Put(mb), 1);
            }
        });
    }
    for (std::thread& s : senders)
        s.join();
    // Takes one give per service, so the totals below are read after the 1000th.
    for (int i = 0; i < kThreads * kEach; i++)
        ASSERT_EQ(t.progress.Take(), 0);
    EXPECT_EQ(t.served.load(), kThreads * kEach);
    EXPECT_EQ(t.sum.load(), kThreads * kEach);
    EXPECT_EQ(t.empty.load(), 0);
    // The last Service gives progress before it returns, so its end may not be counted yet. Ending
    // the thread first makes the start and end counts comparable.
    t.DestoryThread();
    EXPECT_EQ(t.GetPutCount(), static_cast<uint32_t>(kThreads * kEach));
    EXPECT_EQ(t.GetStartCount(), t.GetEndCount());
    EXPECT_EQ(t.GetStartCount(), static_cast<uint32_t>(kThreads * kEach));
}

TEST_F(TaskTest, TaskWithoutQueueServesOnceAndRefusesPuts) {
    OnceTask t;
    ASSERT_NE(t.CreateThread("once", kStack, 50, -1), MW_THREAD_FAIL);
    ASSERT_EQ(t.ran.Take(), 0);
    EXPECT_EQ(t.runs.load(), 1);
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0);
    std::string out = Captured([&] { EXPECT_EQ(t.Put(mb), -1); });
    EXPECT_NE(out.find("no queue"), std::string::npos) << out;
    EXPECT_TRUE(mb->IsUesd());  // still the caller's
    mb->Release();
    MwMsgBlock* got = nullptr;
    EXPECT_EQ(t.Getq(got), -1);
    // Still 1: the refused put did not set off another Service.
    EXPECT_EQ(t.runs.load(), 1);
}

TEST_F(TaskTest, GetqOfAnEmptyQueueCountsButRecordsNothing) {
    RecordingTask t;
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0);
    mb->SetMsgID(0x2101);
    EXPECT_EQ(t.Putq(mb), 1);
    EXPECT_EQ(t.Putq(nullptr), -1);
    MwMsgBlock* got = nullptr;
    EXPECT_EQ(t.Getq(got), 0);
    EXPECT_EQ(got, mb);
    EXPECT_EQ(t.GetLastMsgID(), 0x2101);
    MwMsgBlock* none = nullptr;
    EXPECT_EQ(t.Getq(none), -1);
    EXPECT_EQ(none, nullptr);
    // The failed Getq leaves the ID and pointer of the last real block in place. It does add to
    // the get count, giving 2, while the refused null put leaves the put count at 1.
    EXPECT_EQ(t.GetLastMsgID(), 0x2101);
    EXPECT_EQ(t.GetLastMsgPtr(), mb);
    EXPECT_EQ(t.GetGetCount(), 2u);
    EXPECT_EQ(t.GetPutCount(), 1u);
    mb->Release();
}

TEST_F(TaskTest, NamesAreCutToElevenCharacters) {
    // 14 characters lose their last three; 11 is the longest name kept whole, 10 lies just below
    // the limit, and an empty name is accepted.
    const char* cases[][2] = {{"abcdefghijklmn", "abcdefghijk"},
                              {"abcdefghijk", "abcdefghijk"},
                              {"abcdefghij", "abcdefghij"},
                              {"", ""}};
    for (const auto& c : cases) {
        OnceTask t;
        ASSERT_NE(t.CreateThread(c[0], kStack, 50, -1), MW_THREAD_FAIL);
        EXPECT_STREQ(t.GetName(), c[1]);
    }
}

TEST_F(TaskTest, SeventeenthThreadIsRefused) {
    MwThreadManager* m = MwThreadManager::Instance();
    // Threads may already be in the table, so the loop fills just the slots left and the last
    // check expects this count again.
    const int used = m->UsedCount();
    // Held by pointer because a task has atomics and cannot be moved when the vector grows, and
    // its thread works on it at a fixed address.
    std::vector<std::unique_ptr<OnceTask>> tasks;
    for (int i = used; i < MW_MAX_THREADS; i++) {
        tasks.emplace_back(new OnceTask());
        ASSERT_NE(tasks.back()->CreateThread("t", kStack, 50, -1), MW_THREAD_FAIL) << i;
    }
    EXPECT_EQ(m->UsedCount(), MW_MAX_THREADS);
    OnceTask extra;
    std::string out;
    uintptr_t h = 0;
    out = Captured([&] { h = extra.CreateThread("extra", kStack, 50, -1); });
    EXPECT_EQ(h, MW_THREAD_FAIL);
    EXPECT_EQ(out, "");  // a full table is not printed
    EXPECT_FALSE(extra.IsThreadRun());
    std::string report = Captured([&] { m->ShowThreadStatus(); });
    EXPECT_NE(report.find("Show Thread Status"), std::string::npos);
    tasks.pop_back();  // frees a slot
    // The same object that was refused now starts, so a refusal must leave the task fit for
    // another try.
    EXPECT_NE(extra.CreateThread("extra", kStack, 50, -1), MW_THREAD_FAIL);
    tasks.clear();
    // Ended by hand because the destructor of extra would run after the count below is read.
    extra.DestoryThread();
    EXPECT_EQ(m->UsedCount(), used);
}

TEST_F(TaskTest, FifoPriorityIsAppliedOrItsFailureIsPrintedAndTheTaskRuns) {
    // Whether this system permits real-time scheduling decides which outcome is right.
    bool permitted = false;
    // Tried on a thread of its own, so the test's thread keeps its normal policy. The join makes
    // the result visible before it is read.
    std::thread probe([&] {
        sched_param sp = {};
        sp.sched_priority = 1;
        permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
    });
    probe.join();
    for (int priority : {60, 500, -3}) {  // out of range falls back to the policy's minimum
        OnceTask t;
        uintptr_t h = MW_THREAD_FAIL;
        std::string out = Captured([&] { h = t.CreateThread("fifo", kStack, priority, -1); });
        ASSERT_NE(h, MW_THREAD_FAIL);
        ASSERT_EQ(t.ran.Take(), 0);
        EXPECT_EQ(t.runs.load(), 1);
        if (permitted) {
            EXPECT_EQ(out, "") << priority;
            int policy = -1;
            sched_param sp = {};
            // The handle CreateThread returned is the pthread_t, so the system itself is asked
            // which policy and priority the thread got.
            ASSERT_EQ(pthread_getschedparam(static_cast<pthread_t>(h), &policy, &sp), 0);
            EXPECT_EQ(policy, SCHED_FIFO);
            // 60 lies within 1 to 99 and is kept; 500 and -3 lie outside and must both give the
            // minimum.
            EXPECT_EQ(sp.sched_priority, priority > 99 || priority < 1
                                             ? sched_get_priority_min(SCHED_FIFO)
                                             : priority);
        } else {
            EXPECT_NE(out.find("pthread_setschedparam failure ret="), std::string::npos) << out;
            // What follows: the thread runs all the same, at normal priority.
            EXPECT_NE(out.find("pthread_setschedparam failure ret=1\nthe thread runs at normal "
                               "priority: real-time priority needs root (CAP_SYS_NICE)\n"),
                      std::string::npos)
                << out;
            // On Linux set=1 is SCHED_FIFO, the policy asked for, and get=0 is SCHED_OTHER, the
            // one the thread still has.
            EXPECT_NE(out.find("SetThreadPriority] set=1 get=0, priority"), std::string::npos)
                << out;
            // 22 is EINVAL, the answer to a priority out of range. With 500 and -3 brought into
            // range first, lack of permission (1, EPERM) is the one error left.
            EXPECT_EQ(out.find("ret=22"), std::string::npos) << "priority not clamped: " << out;
        }
    }
}

TEST_F(TaskTest, ARefusedPriorityChangeShowsThePolicyReadBack) {
    // A policy the system does not know is refused whatever the rights of the process.
    const int unknown = 77;
    char expected[96];
    // For an unknown policy sched_get_priority_min returns -1, so the line expected is "set=77
    // get=0, priority-1", not the 10 passed in.
    snprintf(expected, sizeof(expected), "SetThreadPriority] set=%d get=%d, priority%d \n", unknown,
             SCHED_OTHER, sched_get_priority_min(unknown));
    int ret = 0;
    std::string out = Captured([&] {
        // Aimed at the test's own thread, which is harmless because the refusal leaves its policy
        // as it was.
        ret = MwThreadManager::Instance()->SetThreadPriority(static_cast<uintptr_t>(pthread_self()),
                                                             unknown, 10);
    });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(out.find("pthread_setschedparam failure ret=22\n"), 0u) << out;
    EXPECT_NE(out.find(expected), std::string::npos) << out;
}

TEST_F(TaskTest, ASignalDuringTheWaitDoesNotEndTheThread) {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the wait returns with EINTR
    struct sigaction old = {};
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    CountingTask t;
    uintptr_t h = t.CreateThread("sig", kStack, 50, -1);
    ASSERT_NE(h, MW_THREAD_FAIL);
    // Pending signals of one kind merge, so five sends may arrive as fewer; the yield gives the
    // thread a chance to go back to its wait in between.
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(pthread_kill(static_cast<pthread_t>(h), SIGUSR1), 0);
        std::this_thread::yield();
    }
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 0);
    mb->SetMsgID(7);
    ASSERT_EQ(t.Put(mb), 1);
    // A thread that had left its loop on EINTR would not serve this block or give progress.
    ASSERT_EQ(t.progress.Take(), 0);
    EXPECT_EQ(t.served.load(), 1);
    EXPECT_TRUE(t.IsThreadRun());
    // The thread ends before the old action returns, since a signal still pending for it could
    // otherwise meet the default action and end the process.
    t.DestoryThread();
    sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
