/*
 * Carries whole SDUs without segmentation or header, in three steps. rcv_pdu_req queues a block's
 * data as an SDU, get_pdu_leng_list_item__newtx plans queued SDUs into a grant, and make_pdu
 * copies one planned SDU into the MAC's buffer. Planning does not dequeue: each plan item points
 * to its SDU through a pooled segment, and the SDU is freed only once make_pdu has copied it. A
 * plan therefore has to be built before the next one is made, or the same SDUs would be listed
 * twice.
 */
#include "rlc_tm.h"

#include <string.h>

#include "rlc.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_text.h"

void RlcTm::rcv_pdu_req(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    // The SDU is the block's data whoever sent it; the sender's record is not read.
    const int32_t len = mblk->Length();
    // The length travels on as 16 bits: 65,535 still fits, while 65,536 would be cast to 0.
    if (len <= 0 || len > 0xFFFF) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d len=%d, dropped\n", __func__, rnti(), ctxt_id,
                  len);
        mblk->Release(__func__, __LINE__);
        return;
    }
    PutTxSdu(rntiInstance, 0, 0, mblk, mblk->rd_ptr(), static_cast<uint16_t>(len), 0, 0, 0, 0,
             __func__, __LINE__);
}

int RlcTm::get_pdu_leng_list_item__newtx(RlcPduList* list, uint16_t remained_leng,
                                         uint16_t* returned_remain_leng, int8_t* reason) {
    // The last subheader of a MAC PDU has no length field, so appending an item also costs the
    // length field of the item before it. That may be an item already in the list on entry; with
    // an empty list the cost is 0.
    rlc_pdu_list__item_info_t* last =
        list->tail != nullptr ? RlcPduList::to_t(list->tail) : nullptr;
    int prev = last != nullptr ? last->mac_subhdr__leng_field : 0;
    // Signed arithmetic: the room left may be smaller than the next subheader.
    int remaining = remained_leng;
    // Set first so that the early returns below report the room as untouched.
    if (returned_remain_leng != nullptr)
        *returned_remain_leng = remained_leng;
    if (remaining < prev + 1) {
        *reason = MPDU_REASON_INVTBLEN;
        return -1;
    }
    // An empty queue is a normal result, 0 bytes planned, unlike the -1 for a grant too small for
    // a subheader.
    if (tx_sdu_q.size == 0) {
        *reason = MPDU_REASON_NOTMSDUDATA;
        return 0;
    }
    Rlc* rlc = gRlc;
    int taken = 0;
    int result = 0;
    for (rlc_sdu_buff_t* sdu = tx_sdu_q.first(); sdu != nullptr; sdu = RlcSduQueue::next_of(sdu)) {
        rlc_print(RLC_MASK_NTP, "%s] tx_sdu[sdu=%p leng=%d sdu+leng=%p sdu_pos=%p\n", __func__,
                  static_cast<void*>(sdu->sdu), sdu->leng, static_cast<void*>(sdu->sdu + sdu->leng),
                  static_cast<void*>(sdu->sdu_pos));
        // With 100 bytes left and a 1-byte length field owed, the longest SDU that fits is 98. The
        // walk stops at the first SDU that does not fit, so a shorter one behind it never
        // overtakes.
        if (sdu->leng > remaining - 1 - prev) {
            *reason = MPDU_REASON_NOTMTBLENSML;
            break;
        }
        auto* item =
            rlc != nullptr
                ? static_cast<rlc_pdu_list__item_info_t*>(
                      rlc->m_iPoolRlcLengList->GetMemoryItem("tm_item", __func__, __LINE__))
                : nullptr;
        if (item == nullptr) {
            *reason = MPDU_REASON_NOLOCALMEM;
            result = -1;
            break;
        }
        auto* seg = static_cast<rlc_tm_pdu_seg_t*>(
            rlc->m_pool_tx_pdu_seg->GetMemoryItem("tm_seg", __func__, __LINE__));
        // The item is not in the list yet and must go back to its pool here. Items appended
        // earlier stay in the list although the result is -1.
        if (seg == nullptr) {
            rlc->m_iPoolRlcLengList->PutMemoryItem(item, __func__, __LINE__);
            *reason = MPDU_REASON_NOLOCALMEM;
            result = -1;
            break;
        }
        memset(static_cast<void*>(item), 0, sizeof(*item));
        memset(static_cast<void*>(seg), 0, sizeof(*seg));
        seg->li = sdu->leng;
        seg->sdu_pos = sdu->sdu_pos;
        seg->tx_sdu_p = sdu;
        item->lcid = ctxt_id;
        item->data_type = rlc_pdu__data_type_newtx;
        item->rlc_mode = RLC_MODE_TM;
        item->rlc_pdu_leng = sdu->leng;
        item->rlc_data_field_leng = sdu->leng;
        item->mac_subhdr__leng_field = rlc_mac_subhdr_leng_field(sdu->leng);
        item->sdu_cnt = 1;
        item->param = seg;
        list->fifo_put(item);
        // From 100 bytes and an empty list, a 20-byte SDU uses 0 + 1 + 20 = 21 and leaves 79. If
        // its length field is 1 byte, a following 30-byte SDU uses 1 + 1 + 30 = 32 and leaves 47.
        const int used = prev + 1 + sdu->leng;
        remaining -= used;
        taken += used;
        prev = item->mac_subhdr__leng_field;
    }
    if (returned_remain_leng != nullptr)
        *returned_remain_leng = static_cast<uint16_t>(remaining);
    if (result < 0)
        return result;
    return taken;
}

uint16_t RlcTm::make_pdu(rlc_pdu_list__item_info_t* item, uint8_t* mac_buff, uint16_t buff_size) {
    if (item == nullptr || item->param == nullptr)
        return 0;
    auto* seg = static_cast<rlc_tm_pdu_seg_t*>(item->param);
    rlc_sdu_buff_t* sdu = seg->tx_sdu_p;
    uint16_t li = seg->li;
    if (li > buff_size) {
        // Never writes past the MAC's buffer; the SDU stays queued for a later grant.
        rlc_print(MW_MASK_ABN, "%s] r=0x%x li=%d buff_size=%d\n", __func__, rnti(), li, buff_size);
        li = 0;
    } else {
        memcpy(mac_buff, seg->sdu_pos, li);
    }
    // Only a copied SDU leaves the buffer status and the queue. It is freed after the copy because
    // sdu_pos points into its data.
    if (li > 0 && sdu != nullptr) {
        if (rntiInstance != nullptr)
            rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_newtx, 1, li, RLC_MASK_TBS,
                                             __func__, __LINE__);
        _stat_total_tx_sdu_snd_cnt++;
        _stat_total_tx_sdu_snd_size += li;
        free_tx_sdu(sdu);
    }
    if (gRlc != nullptr)
        gRlc->m_pool_tx_pdu_seg->PutMemoryItem(seg, __func__, __LINE__);
    // The segment is back in its pool, so a second call with this item returns 0 instead of using
    // it again.
    item->param = nullptr;
    return li;
}

void RlcTm::rcv_pdu_ind(MwMsgBlock* mblk) {
    // Uplink CCCH PDUs go straight to RRC; nothing reaches this entity.
    if (mblk != nullptr)
        mblk->Release(__func__, __LINE__);
}

void RlcTm::suspend() {
    rlc_print(RLC_MASK_RES, "%s] r=0x%x l=%s lcid=%d\n", __func__, rnti(), get_rlc_link(link()),
              ctxt_id);
    is_suspend = 1;
}

void RlcTm::reestablish() {
    reestablish_tx_sdu();
}

void RlcTm::reestablish_tx_sdu() {
    // Queued SDUs are discarded, not kept for sending after the re-establishment.
    RemoveAllTxSdu(RLC_MASK_RES);
}
