// The unacknowledged-mode entity's transmit side: SDUs queued from PDCP (one per meter bearer),
// their renumbering at re-establishment, and the plan and writing of one UMD PDU per SPS grant.
#include <new>

#include "rlc.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_um.h"
#include "rlc_umd_pdu_format.h"

namespace {

// Carries SDUs from PDCP to the MAC buffer in steps. Intake replaces the SDU queued for a bearer,
// planning cuts one segment from it for a grant, and make_pdu writes header and bytes and then
// advances VT(US). The steps share the SDU's read position: its distance from the SDU's start,
// computed here, is the number of bytes already planned, and segment sizes, FI bits and buffer
// status derive from it. Planning comes before writing, and the SDU has to outlive both because
// segments point into its memory.
uint32_t sent_of(const rlc_sdu_buff_t* sdu) {
    return static_cast<uint32_t>(sdu->sdu_pos - sdu->sdu);
}

}  // namespace

void RlcUm::rcv_pdu_req(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    // Counted before the checks, so refused requests are included.
    if (gRlc != nullptr)
        rlc_tl_count(gRlc->tl_stat_rlc.tx_drb3.sdu_rcv_cnt,
                     gRlc->tl_stat_rlc.total_tx_drb3.sdu_rcv_cnt);
    pdcp_rlc_pdu_req_t* req = get_pdcp_pdu_req(mblk, __func__);
    // Renumbering writes the SDU's first byte: an empty SDU, or one the block does not hold,
    // is refused here.
    if (req == nullptr || req->pdu_leng == 0 || mblk->Length() < req->pdu_leng) {
        // A length of -1 in this line means that the block held no request record.
        rlc_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d pdu_leng=%d len=%d, dropped\n", __func__, rnti(),
                  ctxt_id, req != nullptr ? req->pdu_leng : -1, mblk->Length());
        mblk->Release(__func__, __LINE__);
        return;
    }
    rlc_print(RLC_MASK_SPS,
              "RX SPS r=0x%x l=%d lcid=%d ebid=%d eb_sn=%d report=0x%x svc_id=0x%x len=%d\n",
              req->rnti, req->link, req->lc_id, req->eb_id, req->eb_sn, req->report_msg_type,
              req->svc_id, req->pdu_leng);
    // The older SDU of this bearer goes first; called after PutTxSdu, this could remove the SDU
    // just queued. The result is ignored because finding none is normal.
    isSpsExist(req->eb_id);
    PutTxSdu(rntiInstance, req->eb_id, static_cast<int8_t>(req->eb_sn), mblk, mblk->rd_ptr(),
             req->pdu_leng, req->report_msg_type, 1, req->svc_id, 0, __func__, __LINE__);
}

// Removes the first queued SDU of the bearer, not merely looks for it, and returns true if there
// was one. The lock covers the search, the booking and the freeing.
bool RlcUm::isSpsExist(uint8_t eb_id) {
    if (rntiInstance == nullptr)
        return false;
    MwLockGuard hold(*rntiInstance->newtxMutex);
    for (rlc_sdu_buff_t* sdu = tx_sdu_q.first(); sdu != nullptr; sdu = RlcSduQueue::next_of(sdu)) {
        if (sdu->eb_id != eb_id)
            continue;
        // Only the part not yet planned is taken off: with 40 of 100 bytes sent, 60 bytes and one
        // SDU; when all 100 are sent, nothing.
        const uint32_t unsent = sdu->leng - sent_of(sdu);
        // Lcid 5 has no buffer status: the context books nothing for it.
        rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_newtx, unsent > 0 ? 1 : 0,
                                         unsent, RLC_MASK_TBS, __func__, __LINE__);
        rlc_print(RLC_MASK_SPS,
                  "%s] m=DEVICE_SPS_RESULT remove ebid=%d sps_sn=%d tx_sdu->sdu_offset=%d len=%d "
                  "report_type=0x%x svc_id=%d result=%d\n",
                  __func__, eb_id, sdu->sps_sn, sent_of(sdu), sdu->leng, sdu->report_msg_type,
                  sdu->svc_id, RLC_REPORT_SPSSNDNOTCPLT);
        // PDCP is told only if the SDU asked for a report, and before the freeing, since the SDU's
        // own fields are passed.
        if (sdu->report_msg_type != 0)
            snd_report_cnf(static_cast<int8_t>(eb_id), sdu->report_msg_type,
                           RLC_REPORT_SPSSNDNOTCPLT, sdu->svc_id);
        free_tx_sdu(sdu);
        // Returning here keeps the loop from stepping on from the freed SDU.
        return true;
    }
    return false;
}

// Rewinds every queued SDU to its start and numbers them from 0 in queue order, so that all are
// sent again whole.
void RlcUm::reestablish_tx_sdu() {
    pdcp_next_tx_sn = 0;
    if (rntiInstance == nullptr)
        return;
    MwLockGuard hold(*rntiInstance->newtxMutex);
    for (rlc_sdu_buff_t* sdu = tx_sdu_q.first(); sdu != nullptr; sdu = RlcSduQueue::next_of(sdu)) {
        const uint32_t sent = sent_of(sdu);
        if (sent > 0) {
            rlc_print(RLC_MASK_RES,
                      "%s] lcid=%d sps_sn=%d ack_leng=%d(->0) send_data_leng=%d "
                      "sdu_buff->leng=%d\n",
                      __func__, ctxt_id, sdu->sps_sn, sdu->ack_leng, sent, sdu->leng);
            // The bytes already sent become pending again. The SDU count rises only for a fully
            // sent SDU, as a partly sent one is still counted: 40 of 100 sent adds 40 bytes and no
            // SDU, 100 of 100 adds 100 bytes and one.
            rntiInstance->increase_buff_stat(ctxt_id, rlc_pdu__data_type_newtx,
                                             sent == sdu->leng ? 1 : 0, sent, 1, RLC_MASK_TBS,
                                             __func__, __LINE__);
        }
        sdu->ack_leng = 0;
        // This sets the sent amount to 0, so it has to follow the booking above.
        sdu->sdu_pos = sdu->sdu;
        // Queued SDUs are never empty (refused at intake).
        modify_pdcp_pdu_sn(sdu->sdu, pdcp_next_tx_sn);
        sdu->pdcp_sn = pdcp_next_tx_sn;
        pdcp_next_tx_sn = static_cast<uint8_t>(pdcp_next_tx_sn + 1);
    }
}

// ---- sending (slave link) ----

int RlcUm::get_pdu_leng_list_item(RlcPduList* list, uint16_t remained_leng,
                                  uint16_t* returned_remain_leng, int8_t* reason,
                                  rlc_um_tx_pdu_buff_t* tx_pdu, uint8_t sps_eb_id) {
    // Set first, so that a refusal below reports the grant as untouched.
    if (returned_remain_leng != nullptr)
        *returned_remain_leng = remained_leng;
    if (is_suspend) {
        *reason = MPDU_REASON_SUSPEND;
        return 0;
    }
    if (remained_leng <= 3) {
        *reason = MPDU_REASON_INVTBLEN;
        return -1;
    }
    if (tx_sdu_q.size == 0) {
        *reason = MPDU_REASON_NOUMSDUDATA;
        return 0;
    }
    // One byte of the grant is kept back here and deducted again at the end. For a grant of 40 and
    // an SDU of 10, the room is 39, the PDU takes 11 and 28 remain.
    const int n = make_umd_pdu_param(remained_leng - 1, tx_pdu, reason, sps_eb_id);
    if (n <= 0)
        return 0;
    auto* item = gRlc != nullptr
                     ? static_cast<rlc_pdu_list__item_info_t*>(
                           gRlc->m_iPoolRlcLengList->GetMemoryItem("um_item", __func__, __LINE__))
                     : nullptr;
    if (item == nullptr) {
        *reason = MPDU_REASON_NOLOCALMEM;
        return -1;
    }
    item = new (item) rlc_pdu_list__item_info_t();
    item->lcid = RLC_SPS_LCID;
    item->data_type = rlc_pdu__data_type_newtx;
    item->rlc_mode = RLC_MODE_UM;
    item->rlc_pdu_leng = static_cast<uint16_t>(n);
    // A one-byte length field has 7 bits for the length, enough for up to 127.
    item->mac_subhdr__leng_field = n < 128 ? 1 : 2;
    item->rlc_data_field_leng = tx_pdu->data_field_leng;
    // This pointer is how make_pdu finds the plan.
    item->param = tx_pdu;
    list->fifo_put(item);
    if (returned_remain_leng != nullptr)
        *returned_remain_leng = static_cast<uint16_t>(remained_leng - n - 1);
    return n;
}

int RlcUm::make_umd_pdu_param(int room, rlc_um_tx_pdu_buff_t* tx_pdu, int8_t* reason,
                              uint8_t eb_id) {
    // SDUs of other bearers ahead in the queue are passed over, since the grant belongs to one
    // bearer.
    rlc_sdu_buff_t* sdu = tx_sdu_q.first();
    while (sdu != nullptr && sdu->eb_id != eb_id)
        sdu = RlcSduQueue::next_of(sdu);
    if (sdu == nullptr || tx_pdu == nullptr) {
        *reason = MPDU_REASON_NOUMSDUDATA;
        return 0;
    }
    if (room < 3) {
        rlc_print(RLC_MASK_SPP, "%s] rlc_hdr_size=%d remained_leng=%d\n", __func__, 1, room);
        *reason = MPDU_REASON_INVTBLEN;
        return 0;
    }
    const uint32_t sent = sent_of(sdu);
    const uint32_t unsent = sdu->leng - sent;
    // A fully sent SDU can still be queued, waiting for its result, and then has nothing to give.
    if (unsent == 0) {
        *reason = MPDU_REASON_UMSDUDATAEND;
        return 0;
    }
    void* mem = gRlc != nullptr
                    ? gRlc->m_pool_tx_pdu_seg->GetMemoryItem("um_tx_seg", __func__, __LINE__)
                    : nullptr;
    if (mem == nullptr) {
        *reason = MPDU_REASON_NOLOCALMEM;
        return 0;
    }
    // The header takes one byte of the room, so a room of 39 carries at most 38 bytes.
    const uint16_t li = static_cast<uint16_t>(
        unsent < static_cast<uint32_t>(room - 1) ? unsent : static_cast<uint32_t>(room - 1));
    auto* seg = new (mem) rlc_am_tx_pdu_segment_t();
    // An SDU of 100 bytes with a room of 39 each time goes out as 38 bytes with FI 1, 38 with FI 3
    // and 24 with FI 2; one that fits whole has FI 0.
    seg->fi = static_cast<uint8_t>((sent > 0 ? 2 : 0) | (li < unsent ? 1 : 0));
    seg->li = li;
    // Taken before the position advances below. No bytes are copied until make_pdu.
    seg->sdu_pos = sdu->sdu_pos;
    seg->tx_sdu_p = sdu;
    sdu->sdu_pos += li;
    tx_pdu->segment_q.fifo_put(seg);
    // VT(US) is only read here; it advances once the PDU is written.
    tx_pdu->sn = _vtus;
    tx_pdu->fi = seg->fi;
    tx_pdu->li_field_count = 0;
    tx_pdu->tx_um_sdu_cnt = 1;
    tx_pdu->data_field_leng = li;
    tx_pdu->pdu_leng = static_cast<uint16_t>(1 + li);
    tx_pdu->used = 1;
    return tx_pdu->pdu_leng;
}

uint16_t RlcUm::make_pdu(rlc_pdu_list__item_info_t* item, uint8_t* mac_buff, uint16_t buff_size) {
    auto* tx_pdu = item != nullptr ? static_cast<rlc_um_tx_pdu_buff_t*>(item->param) : nullptr;
    // The used flag lets a plan be written once: a second call returns 0.
    if (tx_pdu == nullptr || !tx_pdu->used)
        return 0;
    show_rlc_um_tx_pdu_buff(tx_pdu, 0, "", RLC_MASK_SPS);
    uint16_t n = 0;
    // With too small a buffer n stays 0, which makes the loop below release the segments without
    // copying.
    if (buff_size >= tx_pdu->pdu_leng) {
        n = static_cast<uint16_t>(rlc_umd_pdu_write_header(
            mac_buff,
            rlc_umd_pdu_hdr_t{tx_pdu->fi, static_cast<uint8_t>(tx_pdu->li_field_count > 0 ? 1 : 0),
                              static_cast<uint8_t>(tx_pdu->sn)}));
    }
    while (rlc_am_tx_pdu_segment_t* seg = tx_pdu->segment_q.fifo_get()) {
        if (n > 0) {
            for (uint16_t i = 0; i < seg->li; i++)
                mac_buff[n++] = seg->sdu_pos[i];
        }
        // The segment was built by placement new in pool memory, so its destructor is called by
        // hand before the memory goes back.
        seg->~rlc_am_tx_pdu_segment_t();
        gRlc->m_pool_tx_pdu_seg->PutMemoryItem(seg, __func__, __LINE__);
    }
    tx_pdu->used = 0;
    // Nothing was written, so VT(US) stays and the next PDU uses the same SN.
    if (n == 0)
        return 0;
    rlc_tl_count(gRlc->tl_stat_rlc.tx_drb3.pdu_snd_cnt,
                 gRlc->tl_stat_rlc.total_tx_drb3.pdu_snd_cnt);
    gRlc->tl_stat_rlc.tx_drb3.pdu_snd_bytes += n;
    update_vtus();
    // The SDU stays queued until its SPS result arrives.
    return n;
}
