// The timer service's tick walk, driven in the benchmark's thread as the timer thread does once
// per 50 ms tick.
#include <benchmark/benchmark.h>

#include <vector>

#include "mw_msg_block.h"
#include "mw_task.h"
#include "mw_timer.h"

namespace {

// An owner that consumes each expiry at once, so periodic timers run for ever.
class DiscardTask : public MwTask {
public:
    DiscardTask() : MwTask(MW_STYLE_QUEUE) {}
    int Put(MwMsgBlock* mblk) override {
        if (mblk == nullptr)
            return -1;
        delivered++;
        mblk->Release();
        return 0;
    }
    uint64_t delivered = 0;
};

}  // namespace

// One Tick with range(0) periodic timers of periods spread over 1 to 100 ticks (every tick
// delivers some of them and re-inserts them in order).
void BM_TimerTickPeriodic(benchmark::State& state) {
    MwTimer timer;
    DiscardTask owner;
    std::vector<MwTimerData*> started;
    for (int64_t i = 0; i < state.range(0); i++) {
        const uint32_t ms = static_cast<uint32_t>(MW_TICK_MS * (1 + i % 100));
        started.push_back(timer.StartTimer(&owner, 0x6000u + (i & 0xFFF), ms, nullptr, 0));
    }
    for (auto _ : state)
        timer.Tick();
    state.counters["expiries/tick"] = benchmark::Counter(static_cast<double>(owner.delivered) /
                                                         static_cast<double>(state.iterations()));
    for (MwTimerData* h : started)
        timer.StopTimer(h);
    timer.Tick();
}
BENCHMARK(BM_TimerTickPeriodic)->Arg(100)->Arg(1000)->Arg(10000);

// One Tick with range(0) running timers none of which is due (the walk stops at the head).
void BM_TimerTickNoneDue(benchmark::State& state) {
    MwTimer timer;
    DiscardTask owner;
    std::vector<MwTimerData*> started;
    for (int64_t i = 0; i < state.range(0); i++)
        started.push_back(timer.StartTimer(&owner, 0x6000, 0xFFFFFFF0u, nullptr, 1));
    for (auto _ : state)
        timer.Tick();
    for (MwTimerData* h : started)
        timer.StopTimer(h);
    timer.Tick();
}
BENCHMARK(BM_TimerTickNoneDue)->Arg(10000);
