// The reports "tmr" and "mbp" and the stop of a long timer with the timer list and the pool at
// full size: how long another thread waits for the timer or pool mutex meanwhile, and what a
// StartTimer + StopTimer pair costs among 16,000 running timers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_use.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "mw_task.h"
#include "mw_timer.h"

namespace {

const int kEntries = 16000;

// An owner that never receives an expiry (its timers are far away).
class IdleTask : public MwTask {
public:
    IdleTask() : MwTask(MW_STYLE_QUEUE) {}
    int Put(MwMsgBlock* mblk) override {
        if (mblk == nullptr)
            return -1;
        mblk->Release();
        return 0;
    }
};

// Standard output sent to /dev/null while a report runs, as a console that keeps up would.
class QuietStdout {
public:
    QuietStdout() {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// A thread that takes a mutex (through probe) over and over and keeps the longest wait.
template <typename Probe>
class WaitProbe {
public:
    explicit WaitProbe(Probe probe) : probe_(probe), thread_([this] { Run(); }) {}
    ~WaitProbe() { Stop(); }
    double Stop() {
        run_.store(false);
        if (thread_.joinable())
            thread_.join();
        return static_cast<double>(longestNs_) / 1000.0;
    }

private:
    void Run() {
        // Real-time, as the threads that wait on these mutexes are, so that the figure is the
        // wait and not the host's scheduling of a busy machine (left as it is without the right).
        sched_param sp = {};
        sp.sched_priority = 50;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
        while (run_.load(std::memory_order_relaxed)) {
            auto t0 = std::chrono::steady_clock::now();
            probe_();
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - t0)
                          .count();
            longestNs_ = std::max<int64_t>(longestNs_, ns);
        }
    }
    Probe probe_;
    std::atomic<bool> run_{true};
    int64_t longestNs_ = 0;
    std::thread thread_;
};

template <typename Probe>
WaitProbe<Probe>* make_probe(Probe probe) {
    return new WaitProbe<Probe>(probe);
}

void start_long_timers(MwTimer& timer, MwTask& owner, std::vector<MwTimerData*>& started) {
    MwTimerParam param = {2, {0x11111111u, 0x22222222u, 0, 0}};
    for (int i = 0; i < kEntries; i++) {
        const uint32_t ms = 3600000u + static_cast<uint32_t>(i) * MW_TICK_MS;
        started.push_back(timer.StartTimer(&owner, 0x6000u + (i & 0xFFF), ms, &param, 1));
    }
}

void stop_all(MwTimer& timer, std::vector<MwTimerData*>& started) {
    for (MwTimerData* h : started)
        timer.StopTimer(h);
    started.clear();
}

}  // namespace

// The same probe on a mutex nobody else takes, for 100 ms per iteration: the host's own latency,
// the floor under the two figures below.
void BM_ProbeBaseline(benchmark::State& state) {
    MwMutex idle;
    auto* probe = make_probe([&idle] { MwLockGuard g(idle); });
    for (auto _ : state)
        usleep(100000);
    state.counters["max_wait_us"] = probe->Stop();
    delete probe;
}
BENCHMARK(BM_ProbeBaseline)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// "tmr" with 16,000 timers running; counter: the longest GetTime (one hold of the timer mutex)
// of another thread while the reports ran.
void BM_TimerShowFull(benchmark::State& state) {
    MwTimer timer;
    IdleTask owner;
    std::vector<MwTimerData*> started;
    start_long_timers(timer, owner, started);
    auto* probe = make_probe([&timer] { bench_use(timer.GetTime()); });
    {
        QuietStdout quiet;
        for (auto _ : state)
            timer.Show();
    }
    state.counters["max_wait_us"] = probe->Stop();
    delete probe;
    stop_all(timer, started);
}
BENCHMARK(BM_TimerShowFull)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// "mbp" with 16,000 blocks in use; counter: the longest free-count read (one hold of the pool
// mutex) of another thread while the reports ran.
void BM_PoolShowFull(benchmark::State& state) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    std::vector<MwMsgBlock*> held;
    for (int i = 0; i < kEntries; i++)
        held.push_back(pool->Assign(__func__, __LINE__, MDB_128, 0, true));
    auto* probe = make_probe([pool] { bench_use(pool->FreeDataBlocks(MDB_1024)); });
    {
        QuietStdout quiet;
        for (auto _ : state)
            pool->ShowInfo();
    }
    state.counters["max_wait_us"] = probe->Stop();
    delete probe;
    for (MwMsgBlock* mb : held)
        pool->Release(mb);
}
BENCHMARK(BM_PoolShowFull)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// StartTimer + StopTimer of a long timer while 16,000 others run; counter: the worst pair.
void BM_TimerStartStopAmongFull(benchmark::State& state) {
    MwTimer timer;
    IdleTask owner;
    std::vector<MwTimerData*> started;
    start_long_timers(timer, owner, started);
    int64_t worstNs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        MwTimerData* h = timer.StartTimer(&owner, 0x7000, 0xFFFFFFF0u, nullptr, 1);
        timer.StopTimer(h);
        worstNs = std::max<int64_t>(worstNs, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now() - t0)
                                                 .count());
    }
    state.counters["worst_us"] = static_cast<double>(worstNs) / 1000.0;
    stop_all(timer, started);
}
BENCHMARK(BM_TimerStartStopAmongFull)->Unit(benchmark::kMicrosecond);
