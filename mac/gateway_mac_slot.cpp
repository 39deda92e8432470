// The slot tick: the check of each tick against the successor of the last one, the replay of
// missed ticks, and the fixed order of the per-tick work. PHY thread, PHY mutex held.
#include <stdio.h>

#include "gateway_mac.h"
#include "mac_print.h"
#include "mw_debug.h"
#include "mw_print.h"
#include "phy_primitives.h"

namespace {

// A tick position within the frame: (subframe, slot, sel).
struct TickPos {
    int subframe;
    int slot;
    int sel;
    bool operator==(const TickPos& o) const {
        return subframe == o.subframe && slot == o.slot && sel == o.sel;
    }
};

TickPos successor(TickPos p) {
    p.sel ^= 1;
    if (p.sel == 0) {
        p.slot ^= 1;
        if (p.slot == 0)
            p.subframe = (p.subframe + 1) % MAC_NUM_SUBFRAME;
    }
    return p;
}

// Positions replayed after the first: the cursor meets the current position within a frame.
constexpr int kMaxReplay = 40;
constexpr int kBusyUplinkDevices = 7;
const char* const kTickSource = "mac/mac_gw_phy";
constexpr int kTimeErrorCode = 143;

}  // namespace

void GatewayMac::Slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot, uint8_t sel) {
    const TickPos prev{_subframe, _slot, _sel};
    const TickPos expected = successor(prev);
    _hf = hf;
    _frame = frame;
    _subframe = subframe;
    _slot = slot;
    _sel = sel;
    // The frame is never compared: only the position within it must follow on.
    if (!(TickPos{subframe, slot, sel} == expected))
        ReplayMissedTicks(expected.subframe, expected.slot, expected.sel, prev.subframe, prev.slot);
    RunTick();
}

void GatewayMac::ReplayMissedTicks(int exp_subframe, int exp_slot, int exp_sel, int prev_subframe,
                                   int prev_slot) {
    const TickPos cur{_subframe, _slot, _sel};
    TickPos t{exp_subframe, exp_slot, exp_sel};
    int pred_subframe = prev_subframe, pred_slot = prev_slot;
    int count = 0;
    for (;;) {
        mw_printf("\t[%d]t=%d.%d.%d cur=%d.%d.%d\n", count, t.subframe, t.slot, t.sel, cur.subframe,
                  cur.slot, cur.sel);
        if (t.sel == 1)
            SettleExpectedAcks(macTxRxBuff[t.subframe][t.slot], true);
        // At sel 1 the slot's own receptions are due, at sel 0 those of the slot before.
        MacTxRxBuff& rb =
            t.sel == 1 ? macTxRxBuff[t.subframe][t.slot] : macTxRxBuff[pred_subframe][pred_slot];
        for (MwMsgBlock* m = rb.rx_mblk; m; m = m->GetCont()) {
            const MacSchBuff* s = static_cast<const MacSchBuff*>(m->GetParam());
            // A reception already completed keeps its result.
            if (!s || s->state == SCH_STATE_RXI)
                continue;
            mw_printf("\t\tRxSCH(%d.%d) rsc(%d.%d.%d.%d)\n", s->subfr, s->slot, s->sptr_rb,
                      s->size_rb, s->sptr_car, s->size_car);
            FailReception(m);
        }
        if (t == cur || count == kMaxReplay)
            break;
        // A missed end of the random-access cycle still ends it.
        if (t.subframe == 3 && t.slot == 0 && t.sel == 0)
            EndRachCycle();
        if (t.sel == 0) {
            ClearSlot((t.subframe + 8) % MAC_NUM_SUBFRAME, t.slot);
            rbTable.ClearRB_Info((t.subframe + 5) % MAC_NUM_SUBFRAME, t.slot, m_config.num_ch);
        }
        pred_subframe = t.subframe;
        pred_slot = t.slot;
        t = successor(t);
        count++;
    }
    char text[64];
    snprintf(text, sizeof(text), "e=%d.%d.%d cur=%d.%d.%d cnt=%d", exp_subframe, exp_slot, exp_sel,
             cur.subframe, cur.slot, cur.sel, count);
    MwDebug* debug = MwDebug::Instance();
    debug->ErrorInsert(kTickSource, kTimeErrorCode, text);
    debug->time_error_count++;
    mw_printf("\033[1;31mTimeErr %s\n\033[0m", text);
}

void GatewayMac::RunTick() {
    const int sf = _subframe, sl = _slot, sel = _sel;
    if (sf == 1 && sl == 0 && sel == 0)
        TxMacRrcFrameInd(static_cast<uint16_t>(_hf), static_cast<uint16_t>(_frame),
                         static_cast<uint16_t>(_subframe));
    if (sf == 9 && sl == 1 && sel == 1 && m_ports.get_mib) {
        // The cell says it is busy while many devices wait for uplink grants.
        const uint8_t busy = sched.ul_sr_q.count() >= kBusyUplinkDevices ? 1 : 0;
        uint8_t mib[MAC_BCH_DATA_SIZE] = {};
        // A block RRC could not encode leaves the broadcast as it was.
        if (m_ports.get_mib(busy, mib) >= 0)
            UpdateBCH_req(mib);
    }
    CCH_Process();
    RACH_Process();
    if (sel == 0) {
        ULSCH_SPS_Process();
        ULSCH_Process();
    }
    if (sel == 1)
        DLSCH_Process();
    if (sel == 0) {
        DLCCH_Process();
        ClearSlot((sf + 8) % MAC_NUM_SUBFRAME, sl);
        rbTable.ClearRB_Info((sf + 5) % MAC_NUM_SUBFRAME, sl, m_config.num_ch);
    }
}

void GatewayMac::SettleExpectedAcks(MacTxRxBuff& buff, bool replay) {
    for (MacAckBuff& e : buff.rxAck) {
        if (!e.isEnable)
            continue;
        // A missed tick, or a detection the PHY refused or never indicated: the device's
        // process must not wait for an answer that can no longer come.
        if (replay)
            mw_printf("\t\tRxACK(%d.%d)\n", e.subfr, e.slot);
        else
            mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s] RxACK(%d.%d) rnti=%03x not indicated\n",
                     "ClearSlot", e.subfr, e.slot, e.rnti);
        rxack_ind_t ind{};
        ind.handle = reinterpret_cast<uintptr_t>(&e);
        ind.ack = 0;
        ProcessRxAck(ind);
    }
}

void GatewayMac::ClearSlot(int subframe, int slot) {
    MacTxRxBuff& b = macTxRxBuff[subframe][slot];
    SettleExpectedAcks(b, false);
    FailPendingReceptions(b);
    b.Clear(m_config.num_ch);
}
