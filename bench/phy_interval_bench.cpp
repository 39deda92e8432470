// One PHY main step per interval event on the chip model's timer, with a slot's worth of work
// armed by a stand-in MAC in Slot_ind through the PHY's primitives: the control channel and two
// downlink shared channels sent, two uplink bursts decoded, two ACK, two SR and one CQI
// opportunity, and a preamble detection in each random-access frame. What the devices send is
// injected into the model's air port outside the step; the model's trace is off.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <memory>
#include <vector>

#include "chip_clock.h"
#include "modem_chip.h"
#include "phy_bench_access.h"
#include "phy_board.h"
#include "phy_chains.h"
#include "phy_global.h"
#include "phy_helpers.h"
#include "phy_log.h"
#include "phy_mac_ind.h"
#include "phy_primitives.h"
#include "phy_time_base.h"
#include "qphy_tx_chain.h"
#include "real_phy.h"
#include "support/slot_work.h"

namespace {

// The MAC's side: counts the indications.
class CountingMac : public PhyMacInd {
public:
    void Slot_ind(uint8_t, uint16_t, uint8_t, uint8_t, uint8_t) override {}
    void RxSCH_ind(uintptr_t, uint8_t, uint16_t, int, int) override { ind++; }
    void RxRACH_ind(uint8_t, uint8_t*) override { ind++; }
    void RxSR_ind(uintptr_t, uint8_t, uint8_t*) override { ind++; }
    void RxACK_ind(rxack_ind_t&) override { ind++; }
    void RxCQI_ind(uintptr_t, uint8_t, int, int*, int, int) override { ind++; }
    uint64_t ind = 0;
};

// A stand-in MAC's scheduling: at interval 1 of each slot it arms the next slot's work.
class StandInMac : public PhyLoopHooks {
public:
    StandInMac() { work_.Size(); }
    void slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot,
                  uint8_t sel) override {
        work_.Arm(hf, frame, subframe, slot, sel);
    }

private:
    slot_work::Arming work_;
};

}  // namespace

// main_loop_step at each interval event of the chip's timer, the clock moved one interval per
// iteration.
void BM_IntervalStep(benchmark::State& state) {
    reset_phy_global();
    QuietLog log;
    phy_set_log_sink(&log);
    ManualChipClock clock;
    ModemChip chip;
    chip.SetClock(&clock);
    chip.SetPower(true);
    chip.SetTraceLimit(0);
    CountingAccess access(chip);
    phy_set_board_access(&access);
    phy_set_chains(nullptr);
    CountingMac mac;
    RealPhy::Instance()->SetMac(&mac);
    const int gw_id = 5;
    slot_work::start_phy(gw_id);
    StandInMac mac_hooks;  // its block sizes follow the configuration
    phy_set_loop_hooks(&mac_hooks);
    uint64_t channels = 0;
    uint64_t event = 0;
    uint64_t regs = 0;
    for (auto _ : state) {
        // Outside the step: the devices' items of the slot running, the slots sent taken.
        state.PauseTiming();
        clock.SetNs(slot_work::event_ns(event));
        if (event % 2 == 0)
            slot_work::inject_slot(chip.Air(), event / 2, gw_id);
        for (const AirSlot& s : chip.Air().TakeSent())
            channels += s.channels.size();
        TIMING t = phy_read_rxtime();
        uint64_t before = access.count;
        state.ResumeTiming();
        main_loop_step(t);
        regs += access.count - before;
        event++;
    }
    using C = benchmark::Counter;
    state.counters["regs"] = C(static_cast<double>(regs), C::kAvgIterations);
    state.counters["ind"] = C(static_cast<double>(mac.ind), C::kAvgIterations);
    state.counters["channels"] = C(static_cast<double>(channels), C::kAvgIterations);
    RealPhy::Instance()->SetMac(nullptr);
    phy_set_loop_hooks(nullptr);
    phy_set_board_access(nullptr);
    phy_set_log_sink(nullptr);
    reset_phy_global();
}
BENCHMARK(BM_IntervalStep)->Iterations(1000);
