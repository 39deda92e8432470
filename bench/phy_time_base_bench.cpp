// The PHY loop's per-step work: interval-event detection and the main step, over the chip timer
// values the loop sees while it polls.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include "chip_clock.h"
#include "modem_chip.h"
#include "mw_print.h"
#include "phy_board.h"
#include "phy_chains.h"
#include "phy_global.h"
#include "phy_log.h"
#include "phy_time_base.h"
#include "support/chip_direct_access.h"

namespace {

constexpr int kSamplesPerSubframe = 2000;
constexpr int kSubframesPerHyperframe = 9000;
constexpr uint64_t kNsPerSample = 50000;

class NullLog : public PhyLogSink {
public:
    void print(int, uint32_t, const char*) override { lines++; }
    void puts(const char*) override {}
    uint64_t lines = 0;
};

class CountingHooks : public PhyLoopHooks {
public:
    void give_tick() override { ticks++; }
    void slot_ind(uint8_t, uint16_t, uint8_t, uint8_t, uint8_t) override { slots++; }
    uint64_t ticks = 0;
    uint64_t slots = 0;
};

class NullChains : public PhyChains {
public:
    void rx_proc(int, int, int, int, int) override {}
    void tx_proc(int, int, int, int, int) override {}
};

// The PHY state reset, quiet recorders installed, the time base started; defaults back at the end.
class PhyBench {
public:
    PhyBench() {
        reset_phy_global();
        phy_set_log_sink(&log);
        phy_set_loop_hooks(&hooks);
        phy_set_chains(&chains);
        phy_global().System_State = PHY_STATE_STARTED;
    }
    ~PhyBench() {
        phy_set_board_access(nullptr);
        phy_set_log_sink(nullptr);
        phy_set_loop_hooks(nullptr);
        phy_set_chains(nullptr);
        reset_phy_global();
    }
    void Report(benchmark::State& state) {
        using C = benchmark::Counter;
        state.counters["ticks/poll"] = C(static_cast<double>(hooks.ticks), C::kAvgIterations);
        state.counters["slots/poll"] = C(static_cast<double>(hooks.slots), C::kAvgIterations);
        state.counters["lines/poll"] = C(static_cast<double>(log.lines), C::kAvgIterations);
    }
    NullLog log;
    CountingHooks hooks;
    NullChains chains;
};

// A running chip timer value advanced by a fixed number of samples per poll.
struct TimerWalk {
    TIMING t{0, 0, 0};
    int step;
    explicit TimerWalk(int s) : step(s) {}
    void Advance() {
        t.sample += step;
        if (t.sample >= kSamplesPerSubframe) {
            t.sample -= kSamplesPerSubframe;
            t.cnt_subfr = (t.cnt_subfr + 1) % kSubframesPerHyperframe;
        }
    }
};

}  // namespace

// check_slot_int on successive timer values range(0) samples apart.
void BM_CheckSlotInt(benchmark::State& state) {
    PhyBench phy;
    TimerWalk walk(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        check_slot_int(walk.t);
        phy_global().flg_int = 0;  // taken, as the main step does
        walk.Advance();
    }
    phy.Report(state);
}
BENCHMARK(BM_CheckSlotInt)->Arg(5)->Arg(50)->ArgName("step");

// main_loop_step (detection plus serving each event) on successive timer values range(0)
// samples apart.
void BM_MainLoopStep(benchmark::State& state) {
    PhyBench phy;
    TimerWalk walk(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        main_loop_step(walk.t);
        walk.Advance();
    }
    phy.Report(state);
}
BENCHMARK(BM_MainLoopStep)->Arg(5)->Arg(50)->ArgName("step");

// MainLoop with the timer read from the modem chip model on a manual clock advanced by
// range(0) samples per poll.
void BM_MainLoopOnChipModel(benchmark::State& state) {
    PhyBench phy;
    ManualChipClock clock;
    ModemChip chip;
    chip.SetClock(&clock);
    chip.SetPower(true);
    chip.SetTraceLimit(0);  // the model's access trace is not what is measured
    ChipDirect access(chip);
    phy_set_board_access(&access);
    const uint64_t step_ns = static_cast<uint64_t>(state.range(0)) * kNsPerSample;
    for (auto _ : state) {
        MainLoop();
        clock.AdvanceNs(step_ns);
    }
    phy.Report(state);
}
BENCHMARK(BM_MainLoopOnChipModel)->Arg(5)->Arg(50)->ArgName("step");

// One CQI trace line of the detection under the production print mask of the PHY block (ERR,
// ABN and SYN on): with the trace's own bit (0) it is off and costs the mask test; with ERR
// (1) it is on and formatted, into a sink that keeps nothing.
void BM_PhyTrace(benchmark::State& state) {
    MwPrintMask::EnableBlk(kPhyPrintBlock, static_cast<int32_t>(0x80000003u), "PHY");
    MwPrintMask::SetBlkMask(kPhyPrintBlock, 1);
    NullLog log;
    phy_set_log_sink(&log);
    const uint32_t mask = state.range(0) == 0 ? PHY_RXT : PHY_ERR;
    int i = 0;
    for (auto _ : state) {
        phy_print(mask, " RX CQI :: cqi_index = %d , pwr = %d / %d (snr=%d) (%d, %d) u=%d \r\n",
                  i & 63, 99856 + i, 999, 99, 316, -12, i % 3);
        i++;
    }
    state.counters["lines"] = static_cast<double>(log.lines);
    phy_set_log_sink(nullptr);
}
BENCHMARK(BM_PhyTrace)->Arg(0)->Arg(1)->ArgName("on");
