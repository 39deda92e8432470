// Downlink data scheduling: each sel-1 tick plans the next slot's shared channel, repeating
// NACKed transmissions first, then new MAC PDUs that RLC builds on demand, fitted into the
// slot's free resource blocks at the smallest MCS that still holds them. PHY thread, PHY mutex
// held.
#include <string.h>

#include "gateway_mac.h"
#include "mac_dl_rsc_table.h"
#include "mac_print.h"
#include "mac_sch_parts.h"
#include "mcs_table.h"
#include "mw_block_pool.h"
#include "mw_print.h"
#include "real_phy.h"

namespace {

constexpr uint16_t MAC_DL_SCH_MSG_ID = 0x1002;
// Head room of a transmit block's buffer beyond its transport block.
constexpr int32_t kTxBlockSpare = 12;
constexpr int kMaxDlTransmissions = 4;
constexpr int kHyperFrames = 900;

// The active carriers within what the tables hold.
int active_carriers(const MacConfig& c) {
    return c.num_ch < 1 ? 1 : (c.num_ch > MAC_MAX_CARRIER ? MAC_MAX_CARRIER : c.num_ch);
}

// The pattern of row idx cut to the active carriers when all of it is free in mask, else 0.
uint32_t free_pattern(int idx, int num_ch, uint32_t mask) {
    const uint32_t pat = dl_rsc_table[idx] & car_bit_mask[num_ch - 1];
    return (pat != 0 && (pat & ~mask) == 0) ? pat : 0;
}

}  // namespace

void GatewayMac::DLSCH_Process() {
    const int num_ch = active_carriers(m_config);
    const int slot_n = (_slot + 1) % MAC_NUM_SLOT;
    const int subframe_n = _slot == 1 ? (_subframe + 1) % MAC_NUM_SUBFRAME : _subframe;
    const bool frame_start = subframe_n == 0 && slot_n == 0;
    const int frame_n = frame_start ? (_frame + 1) % kHyperFrames : _frame;
    int left = num_ch < kMaxDlTransmissions ? num_ch : kMaxDlTransmissions;
    // The semi-persistent subframes carry no on-demand data.
    if (m_config.service_mode == AMI_Mode && subframe_n >= m_config.start_relay_subfr)
        return;

    int wait_count = static_cast<int>(sched.dl_sr_q.count()) - 1;
    if (wait_count < 0)
        wait_count = 0;
    const int wait_cap = m_config.max_dl_scheduling_session_num / num_ch;
    if (wait_count > wait_cap)
        wait_count = wait_cap;
    int ack_pos = 0;

    uint32_t mask = MAC_DL_MASK_ALL;
    const bool random_access = m_rach.numOfRaDevice != 0;
    if (subframe_n == 0 && slot_n == 0)
        mask = MAC_DL_MASK_BCH;
    else if (subframe_n == 1 && slot_n == 0 && random_access)
        mask = MAC_DL_MASK_M2;
    else if (subframe_n == 2 && slot_n == 0 && random_access)
        mask = m_rach.numOfRaDevice <= 2 * num_ch ? MAC_DL_MASK_M4 : 0;
    mask &= car_bit_mask[num_ch - 1];

    // Re-transmissions first, then new data, both in queue order; the devices a pass served go
    // to the tail, so the next slot starts with those that waited.
    for (int pass = 0; pass < 2; pass++) {
        SR_QueueElem* served[kMaxDlTransmissions];
        int num_served = 0;
        SR_QueueElem* next = nullptr;
        for (SR_QueueElem* e = sched.dl_sr_q.first(); e; e = next) {
            next = MwQueue<SR_QueueElem>::next_of(e);
            MacContext* ctx = GetContext(e->rnti);
            if (!ctx || !ctx->master || !ctx->master_common) {
                mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] Not Found MacContext! rnti=%03x\n",
                         "DLSCH_Process", e->rnti);
                sched.dl_sr_q.fifo_del(e);
                SR_QueueElem::Free(e);
                continue;
            }
            MacMasterContext* m = ctx->master;
            MacContext* delegate = GetContext(ctx->delegate_rnti);
            if (pass == 0) {
                mac_arq_info_t* arq = m->tx_arq.GetReTxInfo();
                if (arq &&
                    ctx->IsDownlinkTransmittableSlot(delegate, frame_n, subframe_n, slot_n) &&
                    left > 0 && mask != 0 &&
                    ReTxDLSCH(frame_n, subframe_n, slot_n, wait_count, ack_pos, mask, ctx, arq) ==
                        0) {
                    left--;
                    served[num_served++] = e;
                }
                continue;
            }
            if (m->_txRemainedLength == 0) {
                if (m->tx_arq.IsRun())
                    continue;
                // RLC has nothing more and no transmission waits for its ACK.
                m->isInsert_DL_SrQueue = 0;
                MacCommonContext* c = ctx->master_common;
                if (c->num_of_dl_run_child != 0 && --c->num_of_dl_run_child == 0)
                    c->dl_wait_count = 0;
                sched.dl_sr_q.fifo_del(e);
                SR_QueueElem::Free(e);
                continue;
            }
            // The check is made for every device with data: it counts the device's wait down.
            if (ctx->IsDownlinkTransmittableSlot(delegate, frame_n, subframe_n, slot_n) &&
                left > 0 && mask != 0 && m->tx_arq.MayTxNewData() &&
                TxDLSCH(frame_n, subframe_n, slot_n, wait_count, ack_pos, mask, ctx) == 0) {
                left--;
                served[num_served++] = e;
            }
        }
        MacSchedQueues::ToTail(sched.dl_sr_q, served, num_served);
    }
    SendDLSCH(frame_start ? _frame + 1 : _frame, subframe_n, slot_n);
}

MacSchBuff* GatewayMac::NewDlSchBuff(MwMsgBlock* mblk, int subframe, int slot) {
    MacSchBuff* s = static_cast<MacSchBuff*>(ReplaceParam(mblk, sizeof(MacSchBuff)));
    if (!s)
        return nullptr;
    s->state = SCH_STATE_RESERVATION;
    s->type = SCH_ON_DEMAND;
    s->link_type = Main_Downlink;
    s->subfr = static_cast<uint8_t>(subframe);
    s->slot = static_cast<uint8_t>(slot);
    s->handle = reinterpret_cast<uintptr_t>(mblk);
    s->buff_ptr = mblk->rd_ptr();
    s->rx_seg_cnt = 0;
    return s;
}

int GatewayMac::ReTxDLSCH(int frame, int subframe, int slot, int wait_count, int& ack_pos,
                          uint32_t& avaliable_rsc, MacContext* context, mac_arq_info_t* arq_info) {
    if (!context || !arq_info || !arq_info->arq_mblk || arq_info->seg_num == 0 ||
        arq_info->rsc_table_idx >= MAC_DL_RSC_TABLE_SIZE)
        return -1;
    const int num_ch = active_carriers(m_config);
    const int idx = arq_info->rsc_table_idx;
    const uint32_t pat = free_pattern(idx, num_ch, avaliable_rsc);
    if (pat == 0)
        return -1;
    MwMsgBlock* copy = arq_info->arq_mblk->Duplicate();
    if (!copy)
        return -1;
    copy->SetMsgID(MAC_DL_SCH_MSG_ID);
    const int32_t size =
        arq_info->seg_num *
        GetTBSizeByte(arq_info->size_car, arq_info->size_rb / arq_info->seg_num, arq_info->mcs);
    MacSchBuff* s = NewDlSchBuff(copy, subframe, slot);
    if (!s || size <= 0) {
        copy->Release();
        return -1;
    }
    MacCommonContext* c = context->master_common;
    c->dl_wait_count = static_cast<uint8_t>(wait_count);
    c->dl_tx_time = static_cast<int16_t>(mac_slot_index(frame, subframe, slot));
    s->rnti = context->rnti;
    s->ack_pos_index = static_cast<uint8_t>(ack_pos);
    s->mcs = arq_info->mcs;
    // The same RBs as the first transmission, from the pattern's own start carrier.
    s->sptr_car = dl_rsc_table_rb_pos[idx].start_car;
    s->size_car = arq_info->size_car;
    s->sptr_rb = dl_rsc_table_rb_pos[idx].start_rb;
    s->size_rb = arq_info->size_rb;
    s->tb_size = static_cast<uint16_t>(size);
    s->seg_num = arq_info->seg_num;
    s->sv = static_cast<uint8_t>(arq_info->re_tx_count % 2);
    s->ndi = arq_info->ndi;
    s->pid = arq_info->pid;
    arq_info->en_re_tx = 0;
    c->statistics.UpdateTxInfo(1, size);
    macTxRxBuff[subframe][slot].TxBuffPut(copy);
    ExpectAck(ack_pos, *s);
    avaliable_rsc &= ~pat;
    return 0;
}

int GatewayMac::TxDLSCH(int frame, int subframe, int slot, int wait_count, int& ack_pos,
                        uint32_t& avaliable_rsc, MacContext* context) {
    if (!context || !context->master || !context->master_common)
        return -1;
    const int num_ch = active_carriers(m_config);
    int size_class = wait_count;
    if (num_ch == 1)
        size_class = 0;
    else if (num_ch <= 3 && size_class > 3)
        size_class = 3;
    if (avaliable_rsc == 0)
        return -1;
    // Whole slots while few devices wait, single RBs first when many do; a device being set up
    // is served only with a whole slot, whatever the wait.
    const bool setting_up = context->master->state <= MAC_STATE_M6;
    int idx = (setting_up || size_class <= 1) ? 0 : (size_class <= 3 ? 5 : 8);
    uint32_t pat = 0;
    for (; idx < MAC_DL_RSC_TABLE_SIZE - 1; idx++) {
        pat = free_pattern(idx, num_ch, avaliable_rsc);
        if (pat != 0)
            break;
    }
    if (pat == 0)
        return -1;
    const dl_rsc_rb_pos_t& pos = dl_rsc_table_rb_pos[idx];
    const int size_car = num_ch - pos.start_car;
    MacMasterContext* m = context->master;
    MacCommonContext* c = context->master_common;
    int mcs;
    if (m->state <= MAC_STATE_M6) {
        // Devices still being set up get whole RBs at a robust MCS.
        if (pos.size_rb != MAC_NUM_RB)
            return -1;
        mcs = 1;
    } else {
        mcs = c->GetDLMCS();
        mcs = mcs < 0 ? 0 : (mcs > MAC_MAX_MCS ? MAC_MAX_MCS : mcs);
    }
    const int seg_num = pos.size_rb;
    auto tb_of = [&](int m_) { return seg_num * GetTBSizeByte(size_car, 1, m_); };
    const int32_t tb_max = tb_of(mcs);
    if (tb_max <= 0)
        return -1;

    // Everything the transmission needs is taken before RLC builds the PDU: once RLC has
    // handed it over, it either goes out or RLC hears that it failed.
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC,
                                                          tb_max + kTxBlockSpare, true);
    if (!mblk)
        return Fail(__func__, __LINE__);
    mblk->SetMsgID(MAC_DL_SCH_MSG_ID);
    MacSchBuff* s = NewDlSchBuff(mblk, subframe, slot);
    MwMsgBlock* copy = s && mblk->wr_ptr(tb_max) == 0 ? mblk->Duplicate() : nullptr;
    if (!copy) {
        if (copy)
            copy->Release();
        mblk->Release();
        return Fail(__func__, __LINE__);
    }
    uint8_t* data = mblk->rd_ptr();

    mac_rlc_get_mpdu_req_t req;
    memset(&req, 0, sizeof(req));
    req.rnti = context->rnti;
    req.link_dir = 0;
    req.tier_depth = 0;
    req.mpdu_type = _MPDU__ON_DEMAND;
    req.lc_id = 3;
    req.tb_size = static_cast<uint16_t>(tb_max);
    req.rnti_sr_num = 0;
    req.is_dl_snr = 0;
    req.is_phr = 0;
    uint32_t remained = 0;
    const int len = m_ports.get_mac_pdu
                        ? m_ports.get_mac_pdu(&req, data, static_cast<uint16_t>(tb_max), &remained)
                        : -1;
    if (len <= 0) {
        m->_txRemainedLength = static_cast<int32_t>(remained);
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "GetMacPdu Fail ret=%d, remaind=%d\n", len,
                 static_cast<int>(remained));
        copy->Release();
        mblk->Release();
        return -1;
    }
    mac_arq_info_t* p = nullptr;
    if (len <= tb_max) {
        // The smallest MCS whose transport block still holds the PDU; devices being set up
        // stay at their robust MCS.
        while (m->state > MAC_STATE_M6 && mcs > 0 && tb_of(mcs - 1) >= len)
            mcs--;
        p = m->tx_arq.Run(static_cast<uint8_t>(size_car), pos.size_rb, static_cast<uint8_t>(mcs),
                          static_cast<uint8_t>(seg_num), copy);
    }
    if (!p) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] rnti=%03x len=%d tb=%d not sent\n", __func__,
                 context->rnti, len, tb_max);
        copy->Release();
        mblk->Release();
        m->_txRemainedLength = static_cast<int32_t>(remained);
        TxMacRlcArqResult(context->rnti, 0, mac_rlc_result_fail);
        return -1;
    }
    const int32_t tb = tb_of(mcs);
    // RLC writes no padding: what it left of the buffer goes out as zeros, not old heap bytes.
    memset(data + len, 0, static_cast<size_t>(tb_max - len));

    m->_txRemainedLength = static_cast<int32_t>(remained);
    c->dl_wait_count = static_cast<uint8_t>(wait_count);
    c->dl_tx_time = static_cast<int16_t>(mac_slot_index(frame, subframe, slot));
    s->rnti = context->rnti;
    s->ack_pos_index = static_cast<uint8_t>(ack_pos);
    s->mcs = static_cast<uint8_t>(mcs);
    s->sptr_car = pos.start_car;
    s->size_car = static_cast<uint8_t>(size_car);
    s->sptr_rb = pos.start_rb;
    s->size_rb = pos.size_rb;
    s->tb_size = static_cast<uint16_t>(tb);
    s->seg_num = static_cast<uint8_t>(seg_num);
    c->statistics.UpdateTxInfo(0, tb);
    p->rsc_table_idx = static_cast<uint8_t>(idx);
    s->sv = static_cast<uint8_t>(p->re_tx_count % 2);
    s->ndi = p->ndi;
    s->pid = p->pid;
    macTxRxBuff[subframe][slot].TxBuffPut(mblk);
    ExpectAck(ack_pos, *s);
    avaliable_rsc &= ~pat;
    return 0;
}

void GatewayMac::ExpectAck(int& ack_pos, const MacSchBuff& sch) {
    // The device answers in the slot after the transmission.
    int subframe = (_subframe + 1) % MAC_NUM_SUBFRAME;
    const int slot = _slot;
    if (m_config.service_mode == AMI_Mode && subframe == m_config.start_relay_subfr && slot == 0)
        subframe = 0;
    if (ack_pos < 0 || ack_pos >= MAC_MAX_ACK_BUFF)
        return;
    MacAckBuff& e = macTxRxBuff[subframe][slot].rxAck[ack_pos];
    e.isEnable = 1;
    e.result = 0;
    e.subfr = static_cast<uint8_t>(subframe);
    e.slot = static_cast<uint8_t>(slot);
    e.rnti = sch.rnti;
    e.loc_x = static_cast<uint8_t>(ack_pos);
    e.loc_y = 0;
    e.pid = sch.pid;
    e.ndi = sch.ndi;
    ack_pos++;
}

void GatewayMac::SendDLSCH(int frame_parity, int subframe, int slot) {
    RealPhy* phy = RealPhy::Instance();
    for (MwMsgBlock* b = macTxRxBuff[subframe][slot].tx_mblk; b; b = b->GetCont()) {
        const MacSchBuff* s = static_cast<const MacSchBuff*>(b->GetParam());
        // Random-access blocks are sent by the random access itself.
        if (!s || s->state != SCH_STATE_RESERVATION)
            continue;
        mw_print(MAC_PRINT_BLK, MAC_MASK_TXR,
                 "<- TXSCH_REQ(%d.%d)(%d.%d.%d.%d) rnti=%03x mcs=%2d pid=%d ndi=%d sv=%d\n",
                 s->subfr, s->slot, s->sptr_car, s->size_car, s->sptr_rb, s->size_rb, s->rnti,
                 s->mcs, s->pid, s->ndi, s->sv);
        txsch_req_t req = mac_txsch_req(*s, m_config.gateway_id);
        if (s->type == SCH_ON_DEMAND && s->seg_num != 0)
            resource_log.Add_DLSCH(frame_parity, subframe, slot, RrcEquipment(s->rnti), s->mcs);
        // One data segment per RB group; every other transmission rotates them by one.
        MacSchPart parts[MAC_NUM_RB];
        const int n = mac_sch_parts(*s, parts);
        for (int i = 0; i < n; i++) {
            req.sptr_rb = parts[i].sptr_rb;
            req.size_rb = parts[i].size_rb;
            req.size_pdu8 = parts[i].size;
            req.ptr_pdu8 = parts[i].ptr;
            phy->TxSCH_req(&req);
        }
    }
}
