// The transmit chain's work for one slot: the control channel and two shared channels coded
// and modulated on the chip model, reached through the PHY's register access with the model's
// trace off.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <vector>

#include "chip_clock.h"
#include "modem_chip.h"
#include "phy_bench_access.h"
#include "phy_board.h"
#include "phy_global.h"
#include "phy_helpers.h"
#include "phy_log.h"
#include "phy_primitives.h"
#include "qphy_tx_chain.h"

namespace {

void arm_sch(uint8_t sptr_rb, uint8_t morder, std::vector<uint8_t>& pdu) {
    txsch_req_t t{};
    t.subfr_tx = 0;
    t.slot_tx = 1;
    t.c_rate = 20;
    t.sptr_car = 0;
    t.size_car = 2;
    t.sptr_rb = sptr_rb;
    t.size_rb = 2;
    t.morder = morder;
    t.scramble_id = 33;
    pdu.assign(static_cast<size_t>(GetTBSize(2, 2, morder, 20, 24) / 8), 0x5A);
    t.ptr_pdu8 = pdu.data();
    t.size_pdu8 = static_cast<uint16_t>(pdu.size());
    TxSCH_req(t);
}

}  // namespace

// qphy_tx_proc at interval 0 of a slot armed with the control channel and two shared channels
// (two carriers of four, two blocks each, QPSK and 16-QAM).
void BM_TxProc(benchmark::State& state) {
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
    PhyGlobal& g = phy_global();
    g.PHY_SysInfo.num_car = 4;
    g.PHY_SysInfo.size_pre = 10;
    g.PHY_SysInfo.gw_id = 5;
    g.System_State = PHY_STATE_STARTED;
    std::vector<uint8_t> pdu0, pdu1;
    for (auto _ : state) {
        // Arming is a few stores into the request table and reaches no register.
        g.PHY_TxInfo[1].dcch_para.en_cch = 1;
        arm_sch(0, 0, pdu0);
        arm_sch(2, 1, pdu1);
        qphy_tx_proc(0, 0, 0, 1, 0);
    }
    state.counters["regs"] =
        benchmark::Counter(static_cast<double>(access.count), benchmark::Counter::kAvgIterations);
    phy_set_board_access(nullptr);
    phy_set_log_sink(nullptr);
    reset_phy_global();
}
BENCHMARK(BM_TxProc);
