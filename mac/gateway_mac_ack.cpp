// The ACKs devices return for downlink transmissions: their detection requests at sel 0 of the
// slot they are due in, and their indications, which end, repeat or give up the transmission's
// ARQ process. PHY thread, PHY mutex held.
#include "gateway_mac.h"
#include "mac_print.h"
#include "mw_debug.h"
#include "mw_print.h"
#include "real_phy.h"

namespace {

const char* const kAckSource = "mac/mac_gw_phy";
constexpr int kAckNotExpected = 885;
constexpr int kAckUnknownDevice = 892;
constexpr int kAckSuspended = 893;
constexpr int kNackNotRunning = 998;
constexpr int kAckOfEarlierData = 997;
// Expected-ACK entries that are ever filled and polled.
constexpr int kPolledAcks = 4;

const char* ack_text(bool ack) {
    return ack ? "\033[1;32m ACK\033[0m" : "\033[1;31mNACK\033[0m";
}

}  // namespace

void GatewayMac::CCH_Process() {
    if (_sel != 0) {
        PollCqiSr();
        return;
    }
    // The ACKs expected for the downlink of the slot before.
    MacTxRxBuff& b = macTxRxBuff[_subframe][_slot];
    RealPhy* phy = RealPhy::Instance();
    for (int i = 0; i < kPolledAcks; i++) {
        MacAckBuff& e = b.rxAck[i];
        if (e.isEnable)
            phy->RxACK_req(reinterpret_cast<uintptr_t>(&e), static_cast<uint16_t>(_subframe),
                           static_cast<uint8_t>(_slot), e.loc_x, e.loc_y);
    }
}

MacAckBuff* GatewayMac::AckEntryOf(uintptr_t handle) {
    // Only the address of one of the slot buffers' own entries is taken from the PHY.
    for (auto& per_subframe : macTxRxBuff) {
        for (MacTxRxBuff& b : per_subframe) {
            const uintptr_t first = reinterpret_cast<uintptr_t>(&b.rxAck[0]);
            const uintptr_t end = reinterpret_cast<uintptr_t>(&b.rxAck[MAC_MAX_ACK_BUFF]);
            if (handle >= first && handle < end && (handle - first) % sizeof(MacAckBuff) == 0)
                return &b.rxAck[(handle - first) / sizeof(MacAckBuff)];
        }
    }
    return nullptr;
}

void GatewayMac::RxACK_ind(rxack_ind_t& ind) {
    ProcessRxAck(ind);
}

int GatewayMac::ProcessRxAck(const rxack_ind_t& ind) {
    // The entry is consumed first, whatever follows.
    MacAckBuff* e = AckEntryOf(ind.handle);
    uint16_t rnti = 0;
    int error = 0;
    if (!e) {
        error = kAckNotExpected;
    } else {
        rnti = e->rnti;
        if (!e->isEnable)
            error = kAckNotExpected;
        e->isEnable = 0;
        e->rnti = 0;
    }
    MacContext* ctx = error ? nullptr : GetContext(rnti);
    if (!error && (!ctx || !ctx->master || !ctx->master_common))
        error = kAckUnknownDevice;
    if (!error && ctx->master_common->isSuspend)
        error = kAckSuspended;
    if (error) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "<- RXACK_IND r=%d err=%d\n", rnti, error);
        MwDebug::Instance()->ErrorInsert(kAckSource, error, "RxACK");
        return -1;
    }

    const bool ack = ind.ack == 1;
    const uint32_t equip_id = RrcEquipment(rnti);
    mw_print(MAC_PRINT_BLK, MAC_MASK_ACK, "<- RXACK_IND(%d.%d,%d.%d) e=%x r=%x %s pid=%d ndi=%d\n",
             e->subfr, e->slot, e->loc_x, e->loc_y, equip_id, rnti, ack_text(ack), e->pid, e->ndi);

    // The transmission was in the slot before the ACK; in metering mode an ACK at (0, 0)
    // answers the last slot before the semi-persistent subframes of the frame before.
    const int num_subfr = m_config.num_subfr > 0 ? m_config.num_subfr : MAC_NUM_SUBFRAME;
    const bool at_frame_start = e->subfr == 0 && e->slot == 0;
    int tx_subframe = e->slot == 0 ? (e->subfr + num_subfr - 1) % num_subfr : e->subfr;
    const int tx_slot = e->slot == 0 ? 1 : 0;
    if (m_config.service_mode == AMI_Mode && at_frame_start)
        tx_subframe = m_config.start_relay_subfr - 1;
    resource_log.Set_DLSCH_Result(at_frame_start ? _frame + 1 : _frame, tx_subframe, tx_slot,
                                  equip_id, ack ? 0 : 1);

    MacMasterContext* m = ctx->master;
    MacCommonContext* c = ctx->master_common;
    MacARQ& arq = m->tx_arq;
    bool gave_up = false;
    if (arq.IsRun(e->pid) && arq.buff[e->pid].ndi != e->ndi) {
        // A late answer to an earlier transmission of this process id: the process now
        // carries newer data, which this answer says nothing about.
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s] rnti=%03x pid=%d ndi=%d of earlier data\n",
                 "RXACK_IND", rnti, e->pid, e->ndi);
        MwDebug::Instance()->WarningInsert(kAckSource, kAckOfEarlierData, "TxOld");
        c->UpdateDLMCS_Offset(ack, false);
        return 0;
    }
    if (ack && !arq.IsRun(e->pid)) {
        // Nothing was sent on this process (the device's context may be younger than the
        // transmission answered): there is no result to report.
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s] rnti=%03x pid=%d ACK of an idle process\n",
                 "RXACK_IND", rnti, e->pid);
        arq.RxACK(e->pid);
        return 0;
    }
    if (ack) {
        arq.RxACK(e->pid);
        TxMacRlcArqResult(rnti, 0, mac_rlc_result_success);
    } else if (arq.IsRun(e->pid)) {
        const mac_arq_info_t p = arq.buff[e->pid];
        arq.RxNACK(e->pid);
        gave_up = !arq.IsRun(e->pid);
        if (gave_up) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ABN,
                     "\033[1;32m** TxARQ Fail eid=%x rnti=%03x pid=%d mcs=%d reTxCnt=%d "
                     "fail_cnt=%d\n\033[0m",
                     equip_id, rnti, e->pid, p.mcs, p.re_tx_count, arq.arq_fail_count);
            const int segs = p.seg_num > 0 ? p.seg_num : 1;
            c->statistics.UpdateTxInfo(2,
                                       segs * GetTBSizeByte(p.size_car, p.size_rb / segs, p.mcs));
            c->dl_wait_count = static_cast<uint8_t>(c->dl_wait_count + 2);
            TxMacRlcArqResult(rnti, 0, mac_rlc_result_fail);
        }
    } else {
        MwDebug::Instance()->WarningInsert(kAckSource, kNackNotRunning, "TxErr");
    }
    if ((ack || gave_up) && m->_txRemainedLength == 0 && !arq.IsRun())
        RemoveScheduling(MAC_SCH_DL, rnti);
    c->UpdateDLMCS_Offset(ack, gave_up);
    return 0;
}
