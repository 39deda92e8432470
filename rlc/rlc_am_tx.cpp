// The acknowledged-mode entity's transmitting side: SDUs from PDCP, the plan of one new AMD PDU
// per grant (segmentation and concatenation), the writing of planned PDUs into the MAC PDU and
// the polling rules.
#include <string.h>

#include <new>

#include "mw_alloc.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_am_count.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_seq_num.h"

namespace {

// sdu_pos advances in write_amd_pdu, not while planning: with leng 100 and sdu_pos 40 bytes in, 60
// bytes stay untaken until a PDU is really written.
uint32_t untaken_of(const rlc_sdu_buff_t* sdu) {
    return sdu->leng - static_cast<uint32_t>(sdu->sdu_pos - sdu->sdu);
}

}  // namespace

// The last MAC subheader carries no length field, so appending an item makes the present tail need
// one, and the newcomer pays for it. An empty list costs 0.
uint8_t RlcAm::prev_leng_field(RlcPduList* list) {
    return list->tail != nullptr ? RlcPduList::to_t(list->tail)->mac_subhdr__leng_field : 0;
}

void RlcAm::rcv_pdu_req(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    tl_count([](auto& g) { g.sdu_rcv_cnt++; });
    pdcp_rlc_pdu_req_t* req = get_pdcp_pdu_req(mblk, __func__);
    // The SDU must lie inside the block: a record that claims more is refused.
    if (req == nullptr || req->pdu_leng == 0 || mblk->Length() < req->pdu_leng) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d pdu_leng=%d len=%d, dropped\n", __func__, rnti(),
                  ctxt_id, req != nullptr ? req->pdu_leng : -1, mblk->Length());
        // A PDCP SDU the block holds the first byte of gives its sequence number back.
        const int16_t sn = req != nullptr && mblk->Length() > 0
                               ? pdcp_sn_of(mblk->rd_ptr(), static_cast<uint16_t>(mblk->Length()))
                               : -1;
        // The sequence number is read from the block's own bytes, so the release must not come
        // earlier.
        mblk->Release(__func__, __LINE__);
        give_back_pdcp_sn(sn, RLC_REPORT_DISCARDTIMEOUT);
        tl_count([](auto& g) { g.sdu_fail_cnt++; });
        return;
    }
    if (PutTxSdu(rntiInstance, req->eb_id, static_cast<int8_t>(req->eb_sn), mblk, mblk->rd_ptr(),
                 req->pdu_leng, req->report_msg_type, 0, req->svc_id, req->discard_timeout,
                 __func__, __LINE__) != 0)
        tl_count([](auto& g) { g.sdu_fail_cnt++; });
}

// Appends at the tail, so the next prev_leng_field call reads this item. On nullptr the list is
// unchanged and param is still the caller's to put back in its pool.
rlc_pdu_list__item_info_t* RlcAm::put_list_item(RlcPduList* list, uint8_t data_type,
                                                uint16_t pdu_leng, uint16_t data_field_leng,
                                                uint8_t sdu_cnt, void* param) {
    auto* item = static_cast<rlc_pdu_list__item_info_t*>(
        gRlc->m_iPoolRlcLengList->GetMemoryItem("rlc_list", __func__, __LINE__));
    if (item == nullptr)
        return nullptr;
    memset(static_cast<void*>(item), 0, sizeof(*item));
    item->lcid = ctxt_id;
    item->data_type = data_type;
    item->rlc_mode = RLC_MODE_AM;
    item->rlc_pdu_leng = pdu_leng;
    item->mac_subhdr__leng_field = rlc_mac_subhdr_leng_field(pdu_leng);
    item->rlc_data_field_leng = data_field_leng;
    item->sdu_cnt = sdu_cnt;
    item->param = param;
    list->fifo_put(item);
    return item;
}

// Plans one new PDU for SN _vts. A positive return is its length without MAC bytes; on 0 or -1
// nothing was appended, *reason tells why and *returned_remain_leng equals remained_leng. Since
// _vts moves only when the PDU is written, planning again before that replaces the elements in the
// same buffer.
int RlcAm::get_pdu_leng_list_item__newtx(RlcPduList* list, uint16_t remained_leng,
                                         uint16_t* returned_remain_leng, int8_t* reason) {
    *returned_remain_leng = remained_leng;
    const int prev = prev_leng_field(list);
    // The 4 bytes are one MAC subheader byte, the 2-byte AMD header and one data byte. With prev
    // 2, a remainder of 6 passes and 5 does not.
    if (remained_leng < prev + 4) {
        rlc_print(RLC_MASK_NTP,
                  "%s] r=0x%x lcid=%d remained_leng=%d < prev_mac_subhdr_leng_field_byte=%d+"
                  "tx_need=4\n",
                  __func__, rnti(), ctxt_id, remained_leng, prev);
        *reason = MPDU_REASON_INVTBLEN;
        return -1;
    }
    if (is_suspend) {
        rlc_print(RLC_MASK_NTP, "%s] r=0x%x lcid=%d suspend=1\n", __func__, rnti(), ctxt_id);
        *reason = MPDU_REASON_SUSPEND;
        return 0;
    }
    // The window may wrap: with vta 50 its upper edge is (50 + 32) % 64 = 18, so SN 17 is the last
    // one allowed.
    if (!is_sn_within_am_tx_window_fl(ctxt_id, _vta, _vts, __func__, __LINE__)) {
        rlc_print(RLC_MASK_NTP,
                  "%s] r=%d l=%d lcid=%d tx_window is zero vta[%d] <= vts[%d] < vtms[%d]\n",
                  __func__, rnti(), link(), ctxt_id, _vta, _vts,
                  (_vta + RLC_AM_WINDOW_SIZE) % RLC_AM_SN_MOD);
        *reason = MPDU_REASON_OUTOFWIN;
        return 0;
    }
    // Buffers stay in their SN slot for reuse. One from an earlier use of this SN or an unfinished
    // plan may still hold elements, which must go before new ones are queued.
    rlc_am_tx_pdu_buff_t* pdu = ptx_pdu_buff[_vts];
    if (pdu == nullptr) {
        void* mem = tp_malloc(sizeof(rlc_am_tx_pdu_buff_t), 0, __func__, __LINE__);
        if (mem == nullptr) {
            *reason = MPDU_REASON_NOLOCALMEM;
            return -1;
        }
        memset(mem, 0, sizeof(rlc_am_tx_pdu_buff_t));
        pdu = new (mem) rlc_am_tx_pdu_buff_t();
        ptx_pdu_buff[_vts] = pdu;
    } else {
        free_segments(pdu->segment_q);
    }
    pdu->nack_flag = 0;
    pdu->retx_ok = 0;
    pdu->retx_cnt = 0;
    pdu->tx_sdu_cnt = 0;
    pdu->sn = static_cast<uint8_t>(_vts);

    auto* p = static_cast<rlc_amd_pdu_param_t*>(
        gRlc->m_ipool_amd_pdu_param->GetMemoryItem("param", __func__, __LINE__));
    if (p == nullptr) {
        *reason = MPDU_REASON_NOLOCALMEM;
        return -1;
    }
    // The plan may not use the predecessor's length field or this PDU's own subheader byte: 100
    // remaining with prev 2 gives it 97, and a PDU of 60 then leaves 37.
    const int ret = make_amd_pdu_param(remained_leng - prev - 1, p, pdu, reason);
    if (ret <= 0) {
        // No list item refers to p yet, so it goes back here; the PDU buffer stays in its slot for
        // the next attempt.
        gRlc->m_ipool_amd_pdu_param->PutMemoryItem(p, __func__, __LINE__);
        return ret;
    }
    if (put_list_item(list, rlc_pdu__data_type_newtx, p->pdu_leng, p->data_field_leng,
                      pdu->tx_sdu_cnt, p) == nullptr) {
        gRlc->m_ipool_amd_pdu_param->PutMemoryItem(p, __func__, __LINE__);
        *reason = MPDU_REASON_NOLOCALMEM;
        return -1;
    }
    *returned_remain_leng = static_cast<uint16_t>(remained_leng - prev - ret - 1);
    return ret;
}

// Takes SDU bytes in queue order without moving any sdu_pos. With room 100 and untouched SDUs of
// 40, 30 and 50 bytes, the PDU holds 2 header bytes, 40 data, 2 LI and 30 data, 1 LI and 25 data:
// data_field_size 95, two LI fields, tx_sdu_cnt 2 and fi 1, as the third SDU is cut.
int RlcAm::make_amd_pdu_param(int room, rlc_amd_pdu_param_t* p, rlc_am_tx_pdu_buff_t* pdu,
                              int8_t* reason) {
    memset(static_cast<void*>(p), 0, sizeof(*p));
    if (tx_sdu_q.size == 0) {
        *reason = MPDU_REASON_NOAMSDUDATA;
        return 0;
    }
    rlc_sdu_buff_t* sdu = tx_sdu_q.first();
    while (sdu != nullptr && untaken_of(sdu) == 0)
        sdu = RlcSduQueue::next_of(sdu);
    if (sdu == nullptr) {
        *reason = MPDU_REASON_AMSDUALLSND;
        return 0;
    }
    pdu->data_field_size = 0;
    pdu->tx_sdu_cnt = 0;
    if (room <= 2) {
        rlc_print(RLC_MASK_NTP, "%s] lcid=%d min want_size=3 remained_leng=%d\n", __func__, ctxt_id,
                  room);
        *reason = MPDU_REASON_INVTBLEN;
        return -1;
    }
    int left = room - 2;
    int length = 2;
    int count = 0;
    uint8_t first_bit = 0;
    uint8_t end_bit = 0;
    p->rf = 0;
    p->sn = pdu->sn;
    for (; sdu != nullptr && left > 0; sdu = RlcSduQueue::next_of(sdu)) {
        const uint32_t untaken = untaken_of(sdu);
        if (untaken == 0)
            continue;
        // An element needs an LI field only once another follows it, so each new element pays for
        // its predecessor's: 0 bytes for the first, then 2, 1, 2, 1.
        const int li_bytes = rlc_amd_pdu_li_bytes(count);
        if (left <= li_bytes)
            break;
        auto* seg = static_cast<rlc_am_tx_pdu_segment_t*>(
            gRlc->m_pool_tx_pdu_seg->GetMemoryItem("tx_pdu_seg", __func__, __LINE__));
        // With elements already queued, an empty pool only shortens the PDU; with none, count
        // stays 0 and the plan fails with this reason.
        if (seg == nullptr) {
            *reason = MPDU_REASON_NOLOCALMEM;
            break;
        }
        memset(static_cast<void*>(seg), 0, sizeof(*seg));
        seg = new (seg) rlc_am_tx_pdu_segment_t();
        left -= li_bytes;
        const uint8_t seg_first = sdu->sdu_pos != sdu->sdu ? 1 : 0;
        // A cut SDU uses up everything left, so an element with end_bit 1 is the last of its PDU.
        const uint32_t take = untaken < static_cast<uint32_t>(left) ? untaken : left;
        end_bit = take < untaken ? 1 : 0;
        if (count == 0)
            first_bit = seg_first;
        seg->idx = count;
        seg->fi = static_cast<uint8_t>(seg_first * 2 + end_bit);
        seg->li = static_cast<uint16_t>(take);
        seg->sdu_pos = sdu->sdu_pos;
        seg->tx_sdu_p = sdu;
        pdu->segment_q.fifo_put(seg);
        left -= static_cast<int>(take);
        length += li_bytes + static_cast<int>(take);
        pdu->data_field_size = static_cast<uint16_t>(pdu->data_field_size + take);
        if (!end_bit)
            pdu->tx_sdu_cnt++;
        count++;
        // An LI field carries at most 2047: a longer element can only end its PDU.
        if (take > RLC_AM_MAX_LI)
            break;
    }
    if (count == 0) {
        rlc_print(RLC_MASK_NTP, "%s] segment_q.size=%d\n", __func__, count);
        return 0;
    }
    // The start bit comes from the first element and the end bit from the last: resuming one SDU
    // and finishing another gives fi 2.
    p->fi = static_cast<uint8_t>(first_bit * 2 + end_bit);
    p->li_field_count = static_cast<uint8_t>(count - 1);
    p->data_field_leng = pdu->data_field_size;
    p->pdu_leng = static_cast<uint16_t>(length);
    p->tx_pdu = pdu;
    pdu->fi = p->fi;
    pdu->pdu_size = static_cast<uint16_t>(length);
    pdu->rf = 0;
    pdu->use = 1;
    return room - left;
}

// The LI fields follow segments.size, not hdr.e, so the caller must set hdr.e to 1 exactly when
// there are several elements. It must also check the room, as no buffer size is known here.
uint16_t RlcAm::write_amd_pdu(uint8_t* buff, const rlc_amd_pdu_hdr_t& hdr,
                              RlcAmTxSegmentQueue& segments, bool move_sdu_pos) {
    int n = rlc_amd_pdu_write_header(buff, &hdr);
    // The last element gets no LI field: it runs to the end of the PDU, which is why it may exceed
    // 2047 bytes.
    const int li_count = static_cast<int>(segments.size) - 1;
    int index = 0;
    for (rlc_am_tx_pdu_segment_t* seg = segments.first(); seg != nullptr && index < li_count;
         seg = RlcAmTxSegmentQueue::next_of(seg), index++)
        rlc_amd_pdu_write_li(buff + n, index, seg->li, index + 1 < li_count);
    if (li_count > 0)
        n += rlc_amd_pdu_li_part_size(li_count);
    for (rlc_am_tx_pdu_segment_t* seg = segments.first(); seg != nullptr;
         seg = RlcAmTxSegmentQueue::next_of(seg)) {
        memcpy(buff + n, seg->sdu_pos, seg->li);
        n += seg->li;
        // Moving the SDU's sdu_pos is what makes the bytes taken for later plans. The element
        // keeps its own start pointer, so it still finds its bytes afterwards.
        if (move_sdu_pos && seg->tx_sdu_p != nullptr) {
            rlc_sdu_buff_t* sdu = seg->tx_sdu_p;
            sdu->sdu_pos += seg->li;
            // Once it went to the air whole the peer may have it, whatever happens after.
            if (sdu->sdu_pos == sdu->sdu + sdu->leng)
                sdu->went_whole = 1;
        }
    }
    return static_cast<uint16_t>(n);
}

uint16_t RlcAm::make_pdu(rlc_pdu_list__item_info_t* item, uint8_t* mac_buff, uint16_t buff_size) {
    if (item == nullptr)
        return 0;
    auto* p = static_cast<rlc_amd_pdu_param_t*>(item->param);
    uint16_t n = 0;
    switch (item->data_type) {
        case rlc_pdu__data_type_none:
        case rlc_pdu__data_type_control:
            n = write_status_pdu(mac_buff,
                                 item->rlc_pdu_leng < buff_size ? item->rlc_pdu_leng : buff_size);
            break;
        case rlc_pdu__data_type_retx:
            if (p != nullptr && rntiInstance != nullptr) {
                MwLockGuard hold(*rntiInstance->retxMutex);
                n = make_amd_pdu_segment(mac_buff, buff_size, p);
            }
            // Counted per attempt, even when n stays 0.
            tl_count([](auto& g) { g.retx_pdu_snd_cnt++; });
            break;
        case rlc_pdu__data_type_newtx:
            if (p != nullptr)
                n = make_amd_pdu(mac_buff, buff_size, p);
            tl_count([](auto& g) { g.pdu_snd_cnt++; });
            if (ctxt_id == 3 && gRlc != nullptr)
                gRlc->tl_stat_rlc.tx_drb1.pdu_snd_bytes += n;
            break;
        default:
            rlc_print(MW_MASK_ABN, "%s] lcid=%d data_type=%d\n", __func__, ctxt_id,
                      item->data_type);
            break;
    }
    return n;
}

// The queue, window and SN are checked again because time passes between plan and writing: a plan
// holds only while _vts is still the SN it was made for.
uint16_t RlcAm::make_amd_pdu(uint8_t* buff, uint16_t buff_size, rlc_amd_pdu_param_t* p) {
    if (tx_sdu_q.size == 0) {
        rlc_print(MW_MASK_ABN, "%s] tx_sdu_q.size=0 tb_buff_size=%d\n", __func__, buff_size);
        return 0;
    }
    if (!is_sn_within_am_tx_window_fl(ctxt_id, _vta, _vts, __func__, __LINE__)) {
        rlc_print(MW_MASK_ABN, "%s] tx_window is zero\n", __func__);
        return 0;
    }
    rlc_am_tx_pdu_buff_t* pdu = p->tx_pdu;
    if (pdu == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] param->tx_pdu=NULL\n", __func__);
        return 0;
    }
    // Nothing is written (and nothing moves) when the MAC PDU has no room for the plan.
    if (pdu->pdu_size > buff_size || pdu->segment_q.size == 0 || pdu->sn != _vts) {
        rlc_print(MW_MASK_ABN, "%s] lcid=%d sn=%d vts=%d pdu_size=%d buff_size=%d\n", __func__,
                  ctxt_id, pdu->sn, _vts, pdu->pdu_size, buff_size);
        return 0;
    }
    rlc_amd_pdu_hdr_t hdr = {};
    // Called once per PDU, as it adds to the poll counters, and before write_amd_pdu moves sdu_pos
    // and update_vts moves _vts: it derives the state after this PDU from the values before it.
    hdr.p = is_poll_bit_need(pdu->data_field_size, rlc_pdu__data_type_newtx);
    hdr.fi = pdu->fi;
    hdr.e = pdu->segment_q.size > 1 ? 1 : 0;
    hdr.sn = pdu->sn;
    const uint16_t n = write_amd_pdu(buff, hdr, pdu->segment_q, true);
    pdu->poll = hdr.p;
    if (rntiInstance != nullptr)
        rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_newtx, pdu->tx_sdu_cnt,
                                         pdu->data_field_size, RLC_MASK_TBS, __func__, __LINE__);
    _stat_total_tx_sdu_snd_cnt =
        static_cast<uint16_t>(_stat_total_tx_sdu_snd_cnt + pdu->tx_sdu_cnt);
    _stat_total_tx_sdu_snd_size += pdu->data_field_size;
    rlc_mix_print(RLC_MASK_NTP, buff, n, "=> TX r=0x%x lcid=%d sn=%d p=%d fi=%d li_cnt=%d", rnti(),
                  ctxt_id, hdr.sn, hdr.p, hdr.fi, p->li_field_count);
    show_rlc_am_tx_pdu_buff(pdu, '>', RLC_MASK_NTP);
    // set_poll(0) records _vts as the polled SN, so it must run before update_vts.
    if (hdr.p)
        set_poll(0);
    update_vts();
    if (n != pdu->pdu_size)
        rlc_print(MW_MASK_ABN, "%s] pdu_leng=%d param->tx_pdu->pdu_size=%d\n", __func__, n,
                  pdu->pdu_size);
    // The bytes written, whatever the plan said: the MAC PDU header describes these.
    return n;
}

// ---- polling ----

bool RlcAm::is_tx_sdu_q_empty_after(uint32_t new_bytes) {
    const rlc_sdu_buff_t* sdu = tx_sdu_q.first();
    if (sdu == nullptr)
        return true;
    const uint32_t untaken = untaken_of(sdu);
    return untaken == 0 || new_bytes >= untaken;
}

// Adds up entry sizes under the lock and stops once they pass retx_bytes. With retx_bytes 0, a
// first entry of 50 bytes gives false and an empty queue true.
bool RlcAm::is_retx_pdu_q_empty_after(uint32_t retx_bytes) {
    retx_pdu_mutex_lock(__func__, __LINE__);
    uint32_t sum = 0;
    for (rlc_retx_info_t* it = retx_pdu_q.first(); it != nullptr; it = RlcRetxQueue::next_of(it)) {
        if (ptx_pdu_buff[it->sn % RLC_AM_SN_MOD] == nullptr)
            break;
        sum += get_retx_info_size(it);
        if (retx_bytes < sum)
            break;
    }
    retx_pdu_mutex_unlock(__func__, __LINE__);
    return retx_bytes >= sum;
}

// Only new data feeds the counters, this PDU included: with poll_pdu 4, the fourth PDU since the
// last poll gets the bit. They are cleared in set_poll, which the caller has to run after a result
// of 1.
uint8_t RlcAm::is_poll_bit_need(uint32_t new_data_field_byte, uint8_t data_type) {
    const bool is_new = data_type == rlc_pdu__data_type_newtx;
    if (is_new) {
        pdu_without_poll++;
        byte_without_poll += new_data_field_byte;
        if (pdu_without_poll >= config.poll_pdu) {
            rlc_print(RLC_MASK_NTP, "%s] lcid=%d poll_pdu=%d config=%d\n", __func__, ctxt_id,
                      pdu_without_poll, config.poll_pdu);
            return 1;
        }
        // A poll_byte of 25 means 25600 bytes. The 64-bit product keeps a setting of 4194304 from
        // wrapping to 0, which would poll on every PDU.
        if (static_cast<uint64_t>(byte_without_poll) >=
            static_cast<uint64_t>(config.poll_byte) * 1024u) {
            rlc_print(RLC_MASK_NTP, "%s] lcid=%d poll_byte=%d config=%d\n", __func__, ctxt_id,
                      byte_without_poll, config.poll_byte);
            return 1;
        }
    }
    // A new PDU has not advanced _vts yet, so the SN after it is tested. With vta 10 and _vts 41,
    // next_sn 42 lies outside the window: no further new PDU could carry the poll, so this one
    // does.
    const uint32_t next_sn = is_new ? (_vts + 1u) % RLC_AM_SN_MOD : _vts;
    if (is_tx_sdu_q_empty_after(is_new ? new_data_field_byte : 0) &&
        is_retx_pdu_q_empty_after(is_new ? 0 : new_data_field_byte))
        return 1;
    if (!is_sn_within_am_tx_window_fl(ctxt_id, _vta, next_sn, __func__, __LINE__))
        return 1;
    return 0;
}

// The polled SN is the highest one sent: _vts itself for a new PDU, the one before it for a
// retransmission. Adding the modulus first turns _vts 0 into 63, not -1.
void RlcAm::set_poll(uint8_t is_retx) {
    pdu_without_poll = 0;
    byte_without_poll = 0;
    _poll_sn = static_cast<int16_t>(is_retx ? (_vts + RLC_AM_SN_MOD - 1) % RLC_AM_SN_MOD : _vts);
    start_poll_retx_timer(_poll_sn, __func__, __LINE__, MW_MASK_TMR);
}

// Steps once per new PDU written and wraps 63 to 0, keeping _vts a usable ptx_pdu_buff index.
void RlcAm::update_vts() {
    _vts = static_cast<uint16_t>((_vts + 1) % RLC_AM_SN_MOD);
}
