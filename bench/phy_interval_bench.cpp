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

namespace {

constexpr uint64_t kNsPerSample = 50000;
constexpr int kSlotSamples = 1000;
constexpr int kRbUl = 2;
constexpr int kCRate = 16;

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
    StandInMac() {
        for (int i = 0; i < 2; i++) {
            int tb = GetTBSize(2, 1, 1 - i, 20, 24);
            dl_[i].assign(static_cast<size_t>(tb / 8), 0x5A);
            ul_[i].assign(static_cast<size_t>(GetTBSize(kRbUl, 1, 0, kCRate, 24) / 8), 0);
        }
        cch_.assign(64, 0x11);
    }
    void slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot,
                  uint8_t sel) override {
        if (sel != 1)
            return;
        RadioTime next = radio_time_next_slot(RadioTime{hf, frame, subframe, slot, sel});
        uint8_t sf = static_cast<uint8_t>(next.subframe);
        uint8_t sl = static_cast<uint8_t>(next.slot);
        TxCCH_req(sf, sl, 0, 1, 0, 0, cch_.data(), static_cast<uint16_t>(cch_.size()));
        for (int i = 0; i < 2; i++) {
            txsch_req_t t{};
            t.subfr_tx = sf;
            t.slot_tx = sl;
            t.c_rate = 20;
            t.size_car = 1;
            t.sptr_rb = static_cast<uint8_t>(2 * i);
            t.size_rb = 2;
            t.morder = static_cast<uint8_t>(1 - i);  // 16-QAM, then QPSK
            t.scramble_id = 33;
            t.ptr_pdu8 = dl_[i].data();
            t.size_pdu8 = static_cast<uint16_t>(dl_[i].size());
            TxSCH_req(t);
            rxsch_req_t r{};
            r.handle = reinterpret_cast<uintptr_t>(&ul_[i]);
            r.subfr_rx = sf;
            r.slot_rx = sl;
            r.c_rate = kCRate;
            r.size_car = 1;
            r.sptr_rb = static_cast<uint8_t>(kRbUl * i);
            r.size_rb = kRbUl;
            r.morder = 0;
            r.size_tb8 = static_cast<uint16_t>(ul_[i].size());
            r.ptr_tb8 = ul_[i].data();
            r.scramble_id = 44;
            RxSCH_req(r);
            RxACK_req(reinterpret_cast<uintptr_t>(this), sf, sl, static_cast<uint8_t>(i), 0);
            RxSR_req(reinterpret_cast<uintptr_t>(this), sf, sl, static_cast<uint8_t>(i), 0, 0);
        }
        RxCQI_req(reinterpret_cast<uintptr_t>(this), sf, sl, 1, 0);
    }

private:
    std::vector<uint8_t> dl_[2], ul_[2], cch_;
};

// What the devices send in one slot of the chip's timer.
void inject_slot(AirPort& air, int frame, int subframe, int slot, int gw_id) {
    auto item = [&](AirRxKind kind) {
        AirRxItem i;
        i.kind = kind;
        i.frame = frame;
        i.subframe = subframe;
        i.slot = slot;
        i.gw_id = gw_id;
        i.level_db = 50;
        i.foffset = 700;
        return i;
    };
    for (int b = 0; b < 2; b++) {
        AirRxItem s = item(AirRxKind::kBurst);
        s.first_rb = kRbUl * b;
        s.num_rb = kRbUl;
        s.seed = 44;
        s.bytes.assign(static_cast<size_t>(GetTBSize(kRbUl, 1, 0, kCRate, 24) / 8), 0xA5);
        air.Inject(s);
        AirRxItem a = item(AirRxKind::kAck);
        a.position = b;
        a.ack = 1;
        air.Inject(a);
        AirRxItem r = item(AirRxKind::kSr);
        r.position = b;
        r.candidate = 3 + b;
        air.Inject(r);
    }
    AirRxItem c = item(AirRxKind::kCqi);
    c.position = 1;
    c.cqi = 17;
    air.Inject(c);
    if (subframe == 0 && slot == 1 && frame % 2 == 0) {
        AirRxItem p = item(AirRxKind::kPreamble);
        p.candidate = 9;
        air.Inject(p);
    }
}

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
    PhyGlobal& g = phy_global();
    g.PHY_SysInfo.gw_id = 5;
    g.PHY_SysInfo.num_car = 1;
    g.PHY_SysInfo.size_pre = 8;
    g.PHY_SysInfo.sptr_relay = 10;
    g.PHY_SysInfo.scale_tx = 1024;
    g.PHY_SysInfo.rach_en = 1;
    g.PHY_SysInfo.rach_dur = 2;
    g.System_State = PHY_STATE_STARTED;
    GenSyncSeq();
    StandInMac mac_hooks;  // its block sizes follow the configuration
    phy_set_loop_hooks(&mac_hooks);
    uint64_t channels = 0;
    uint64_t event = 0;
    uint64_t regs = 0;
    for (auto _ : state) {
        // Outside the step: the devices' items of the slot running, the slots sent taken.
        state.PauseTiming();
        uint64_t slot_index = event / 2;
        int p = (event % 2 == 0) ? 100 : 800;
        clock.SetNs((slot_index * kSlotSamples + static_cast<uint64_t>(p)) * kNsPerSample);
        if (event % 2 == 0) {
            uint32_t cnt = static_cast<uint32_t>(slot_index / 2);
            inject_slot(chip.Air(), static_cast<int>(cnt / 10), static_cast<int>(cnt % 10),
                        static_cast<int>(slot_index & 1), g.PHY_SysInfo.gw_id);
        }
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
