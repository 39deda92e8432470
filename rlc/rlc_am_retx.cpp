// The acknowledged-mode entity's retransmissions: each queued entry is planned as the stored
// AMD PDU whole or as a segment cut to the room the grant offers, written when the MAC PDU is
// assembled, and then narrowed to what is still to be sent or removed.
#include <string.h>

#include <new>

#include "rlc.h"
#include "rlc_am.h"
#include "rlc_am_count.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_text.h"

// Plans the queued retransmissions in queue order until the grant is used up, a plan fails or the
// queue ends. A positive return is the length of the last PDU planned, 0 means nothing was planned
// for the last entry looked at, the queue was empty or the entity is suspended, and a negative
// value means room or memory ran out. The room still free goes back through
// parent_returned_remain_leng, which is set at the top so that the early returns report the grant
// untouched.
int RlcAm::get_pdu_leng_list_item__retx(RlcPduList* list, uint8_t bsr_size, uint16_t remained_leng,
                                        uint16_t* parent_returned_remain_leng, uint8_t* is_bsr,
                                        uint32_t*, int8_t* reason) {
    *parent_returned_remain_leng = remained_leng;
    const int prev = prev_leng_field(list);
    // The 4 bytes are the smallest case: one byte of MAC subheader, the 2-byte AMD header and one
    // data byte. A segment's longer header is checked later, once it is known that the entry goes
    // as a segment.
    if (remained_leng < prev + 4) {
        rlc_print(RLC_MASK_RTP,
                  "%s] lcid=%d remainTB_leng=%d < prev_mac_subhdr_leng_field_byte=%d+retx_need=4\n",
                  __func__, ctxt_id, remained_leng, prev);
        *reason = MPDU_REASON_INVTBLEN;
        return -1;
    }
    if (is_suspend) {
        rlc_print(RLC_MASK_RTP, "%s] lcid=%d suspend=%d entity_type=%s\n", __func__, ctxt_id,
                  is_suspend, get_rlc_entity_type(entity_type));
        *reason = MPDU_REASON_SUSPEND;
        return 0;
    }
    int ret = 0;
    uint16_t remaining = remained_leng;
    // The lock is held for the whole walk because entries are deleted on the way; that is why the
    // deletion below is the __wo_mutex variant.
    retx_pdu_mutex_lock(__func__, __LINE__);
    rlc_retx_info_t* next = nullptr;
    for (rlc_retx_info_t* it = retx_pdu_q.first(); it != nullptr; it = next) {
        // The successor is read before the entry is planned, since the entry may be deleted below
        // and its link would be gone.
        next = RlcRetxQueue::next_of(it);
        uint16_t left = remaining;
        ret = get_pdu_leng_list_item__retx__retx_info(list, it, remaining, &left, reason);
        if (ret < 0)
            break;
        // Zero says that this entry can never be sent as it stands: its stored PDU is gone or its
        // range starts behind the data. It is dropped and the walk goes on, while a negative
        // result ends the walk and leaves the entry queued.
        if (ret == 0) {
            rlc_print(RLC_MASK_RTP, "%s] get_pdu_leng_list_item__retx__retx_info() reason=%s\n",
                      __func__, get_mac_pdu_reason(*reason));
            delete_retx_info__in_retx_pdu_q__wo_mutex(it, __func__, __LINE__, RLC_MASK_RTQ);
            continue;
        }
        // Example: with 50 bytes remaining and bsr_size 4, a plan that leaves 2 bytes is undone
        // and made again for 46 bytes. If that one leaves 0, remaining becomes 0 + 4, which is
        // exactly the BSR's room.
        if (bsr_size != 0 && left < bsr_size && rntiInstance != nullptr &&
            rntiInstance->get_remained_size_of_lcg(list, __func__, __LINE__, "retx_bsr") != 0) {
            // No room left for the BSR while the group still holds data: this entry is planned
            // again with the BSR's room kept.
            rntiInstance->free_rlc_pdu_list_item(list, ctxt_id, rlc_pdu__data_type_retx);
            *is_bsr = 1;
            if (remaining < bsr_size + prev + 4)
                break;
            ret = get_pdu_leng_list_item__retx__retx_info(
                list, it, static_cast<uint16_t>(remaining - bsr_size), &left, reason);
            if (ret > 0)
                remaining = static_cast<uint16_t>(left + bsr_size);
            break;
        }
        remaining = left;
    }
    retx_pdu_mutex_unlock(__func__, __LINE__);
    *parent_returned_remain_leng = remaining;
    return ret;
}

// Plans one entry and appends it to the list. The return value steers the caller's walk: above 0
// is the RLC PDU's length, 0 marks an entry that can no longer be served, and below 0 means this
// MAC PDU can take no more. The room handed back differs from the room offered only on success.
int RlcAm::get_pdu_leng_list_item__retx__retx_info(RlcPduList* list, rlc_retx_info_t* retx_info,
                                                   uint16_t remained_leng,
                                                   uint16_t* returned_remain_leng, int8_t* reason) {
    *returned_remain_leng = remained_leng;
    // One more item in the MAC PDU means that the subheader before it must carry a length field;
    // these bytes are charged to the new item.
    const int prev = prev_leng_field(list);
    if (remained_leng < prev + 4) {
        rlc_print(RLC_MASK_RTP,
                  "%s] lcid=%d remained_leng=%d prev_mac_subhdr_leng_field_byte=%d retx_need=4\n",
                  __func__, ctxt_id, remained_leng, prev);
        *reason = MPDU_REASON_INVTBLEN;
        return -1;
    }
    rlc_am_tx_pdu_buff_t* tx_pdu = ptx_pdu_buff[retx_info->sn % RLC_AM_SN_MOD];
    // The queue entry holds just an SN, so the PDU stored under it may have been released or
    // emptied since the entry was queued.
    if (tx_pdu == nullptr || !tx_pdu->use || tx_pdu->data_field_size == 0 ||
        tx_pdu->segment_q.size == 0) {
        rlc_print(RLC_MASK_RTP,
                  "%s] lcid=%d retx_q.size=%d sn=%d use=%d data_field_leng=%d segment_q.size=%d\n",
                  __func__, ctxt_id, static_cast<int>(retx_pdu_q.size), retx_info->sn,
                  tx_pdu != nullptr ? tx_pdu->use : 0,
                  tx_pdu != nullptr ? tx_pdu->data_field_size : 0,
                  tx_pdu != nullptr ? static_cast<int>(tx_pdu->segment_q.size) : 0);
        *reason = MPDU_REASON_INVTXPDU;
        return 0;
    }
    Rlc* rlc = gRlc;
    // All three pools are checked before anything is taken, so the two items fetched below are
    // used without a null check. The piece pool is not among them: make_amd_pdu_segment_param
    // copes with its running out.
    if (rlc->m_ipool_amd_pdu_param->GetItemCount() == 0 ||
        rlc->m_ipool_amd_retx_pdu->GetItemCount() == 0 ||
        rlc->m_iPoolRlcLengList->GetItemCount() == 0) {
        rlc_print(MW_MASK_ABN, "%s] ipool error amd=%d retx=%d list=%d\n", __func__,
                  rlc->m_ipool_amd_pdu_param->GetItemCount(),
                  rlc->m_ipool_amd_retx_pdu->GetItemCount(),
                  rlc->m_iPoolRlcLengList->GetItemCount());
        *reason = MPDU_REASON_NOLOCALMEM;
        return -1;
    }
    auto* p = static_cast<rlc_amd_pdu_param_t*>(
        rlc->m_ipool_amd_pdu_param->GetMemoryItem("param", __func__, __LINE__));
    void* mem = rlc->m_ipool_amd_retx_pdu->GetMemoryItem("retx", __func__, __LINE__);
    memset(mem, 0, sizeof(rlc_am_tx_pdu_buff_t));
    auto* retx_pdu = new (mem) rlc_am_tx_pdu_buff_t();
    // The planner gets the room without the previous length field and without this item's own
    // subheader byte. With 100 bytes left and prev = 2 it may use 97; a 60-byte PDU then leaves
    // 100 - 2 - 60 - 1 = 37.
    const int ret = make_amd_pdu_segment_param(remained_leng - prev - 1, tx_pdu, retx_info, p,
                                               retx_pdu, reason);
    if (ret <= 0) {
        rlc_print(RLC_MASK_RTP,
                  "%s] make_amd_pdu_segment_param.pdu_leng=%d lcid=%d sn=%d remained_leng=%d "
                  "reason=%d qbase.size=%d\n",
                  __func__, ret, ctxt_id, retx_info->sn, remained_leng, *reason,
                  static_cast<int>(list->size));
        // The arenas take back only their last items: pieces first, newest first.
        while (retx_pdu->segment_q.tail != nullptr) {
            rlc_am_tx_pdu_segment_t* piece = RlcAmTxSegmentQueue::to_t(retx_pdu->segment_q.tail);
            retx_pdu->segment_q.remove(piece);
            rlc->m_ipool_am_retx_pdu_seg->PutMemoryItem(piece, __func__, __LINE__);
        }
        rlc->m_ipool_amd_retx_pdu->PutMemoryItem(retx_pdu, __func__, __LINE__);
        rlc->m_ipool_amd_pdu_param->PutMemoryItem(p, __func__, __LINE__);
        return ret;
    }
    // The plan keeps plain pointers to the queue entry, the cut pieces and the stored PDU.
    // make_amd_pdu_segment follows them when the MAC PDU is written, so all three have to live
    // until then.
    p->retx_info = retx_info;
    p->retx_pdu = retx_pdu;
    p->tx_pdu = tx_pdu;
    if (put_list_item(list, rlc_pdu__data_type_retx, p->pdu_leng, p->data_field_leng,
                      retx_pdu->tx_sdu_cnt, p) == nullptr) {
        *reason = MPDU_REASON_NOLOCALMEM;
        return -1;
    }
    *returned_remain_leng = static_cast<uint16_t>(remained_leng - prev - ret - 1);
    return ret;
}

// Cuts the wanted byte range out of the stored PDU's elements, as far as tb_size allows. The
// pieces point into the same SDU bytes as the elements; no payload is copied. It returns the
// length with header and LI fields, 0 when the range starts behind the stored data, and -1 when
// room or pieces are lacking.
int RlcAm::make_amd_pdu_segment_param(int tb_size, rlc_am_tx_pdu_buff_t* tx_pdu,
                                      rlc_retx_info_t* retx_info, rlc_amd_pdu_param_t* p,
                                      rlc_am_tx_pdu_buff_t* retx_pdu, int8_t* reason) {
    RlcMemoryIndexPool* piece_pool = gRlc->m_ipool_am_retx_pdu_seg;
    memset(static_cast<void*>(p), 0, sizeof(*p));
    // A range starting right behind the last byte, such as so_start = 100 for 100 data bytes, has
    // nothing to send. It is restarted from byte 0, and the change is made in the queue entry
    // itself.
    if (retx_info->offset_exist && retx_info->so_start == tx_pdu->data_field_size) {
        rlc_print(RLC_MASK_RTP, "%s] so_start force setting = 0\n", __func__);
        retx_info->so_start = 0;
    }
    p->sn = retx_info->sn;
    retx_pdu->use = 0;
    retx_pdu->nack_flag = 0;
    retx_pdu->retx_cnt = 0;
    retx_pdu->tx_sdu_cnt = 0;
    // The caller drains this queue after every failed plan, so it has to be valid before the first
    // return below.
    q_base_init(&retx_pdu->segment_q);
    retx_pdu->sn = tx_pdu->sn;

    uint32_t start = 0;
    uint32_t end = RLC_AM__SO_END;
    uint8_t rf = 1;
    // An entry with offsets goes out as a segment even when its range happens to cover the whole
    // PDU.
    if (retx_info->offset_exist) {
        start = retx_info->so_start;
        end = retx_info->so_end;
    } else {
        // A PDU goes whole when it fits, unless it has more elements than this MAC PDU has
        // pieces left: then it goes as a segment that ends after the last piece.
        rf = tx_pdu->pdu_size > tb_size || tx_pdu->segment_q.size > piece_pool->GetItemCount() ? 1
                                                                                               : 0;
    }
    // Both ends of a closed range count: 10 to 19 is 10 bytes. An open range runs to the end of
    // the stored data, so start 40 of 100 bytes gives 60, and a start behind the data gives 0
    // instead of wrapping round.
    uint32_t range_left =
        end < RLC_AM__SO_END
            ? end - start + 1
            : (tx_pdu->data_field_size > start ? tx_pdu->data_field_size - start : 0);
    const int header = rlc_amd_pdu_header_size(rf);
    // The header must leave room for at least one data byte; a segment with its 4-byte header
    // therefore needs 5.
    if (tb_size < header + 1) {
        if (rf)
            rlc_print(RLC_MASK_RTP, "%s] rf=1 want_size=4 but remained_leng=%d tb_size=%d\n",
                      __func__, tb_size, tb_size);
        else
            rlc_print(RLC_MASK_RTP, "%s] rf=0 want_size=2 remained_leng=%d\n", __func__, tb_size);
        *reason = MPDU_REASON_INVTBLEN;
        return -1;
    }
    // From here on left + length equals tb_size, and each step below moves the same number of
    // bytes from one to the other.
    int left = tb_size - header;
    int length = header;

    // The stored element holding the first byte of the range.
    rlc_am_tx_pdu_segment_t* elem = tx_pdu->segment_q.first();
    uint32_t offset = start;
    uint16_t idx = 0;
    // Example: with elements of 30, 50 and 20 bytes and start = 45, the first is passed and the
    // walk stops at idx 1 with offset 15.
    while (elem != nullptr && offset >= elem->li) {
        offset -= elem->li;
        elem = RlcAmTxSegmentQueue::next_of(elem);
        idx++;
    }
    if (elem == nullptr) {
        rlc_print(RLC_MASK_RTP, "%s] tmp_so_start=%d i ==tx_pdu->segment_q.size=%d\n", __func__,
                  offset, static_cast<int>(tx_pdu->segment_q.size));
        *reason = MPDU_REASON_RETXINFO;
        return 0;
    }
    // The upper FI bit is 1 when the first byte does not begin an SDU. A cut inside an element
    // sets it; a cut at the element's start takes over what the element says.
    const uint8_t start_bit = offset != 0 ? 1 : (elem->fi >> 1) & 1;
    p->segment_start.idx = idx;
    p->segment_start.offset = static_cast<uint16_t>(offset);

    // Counts LI fields, not pieces: the last piece has none, so each further piece costs the LI of
    // the piece before it. That is why count is raised before a piece is tried and taken back when
    // the piece is not added.
    int count = 0;
    uint32_t data = 0;
    uint8_t end_bit = 0;
    bool first = true;
    for (; elem != nullptr; elem = RlcAmTxSegmentQueue::next_of(elem), first = false) {
        if (!first)
            count++;
        const int li_bytes = rlc_amd_pdu_li_bytes(count);
        // A further piece must bring at least one data byte besides the LI it causes; an LI with
        // nothing behind it would make the PDU invalid.
        if (left <= li_bytes || range_left == 0) {
            if (!first)
                count--;
            break;
        }
        auto* piece = static_cast<rlc_am_tx_pdu_segment_t*>(
            piece_pool->GetMemoryItem("retx_seg", __func__, __LINE__));
        if (piece == nullptr) {
            // Without a first piece there is nothing to send, and the plan fails.
            if (first) {
                *reason = MPDU_REASON_NOLOCALMEM;
                return -1;
            }
            // Out of pieces: the segment ends with the element before, the rest goes later.
            count--;
            break;
        }
        memset(static_cast<void*>(piece), 0, sizeof(*piece));
        piece = new (piece) rlc_am_tx_pdu_segment_t();
        const uint32_t in_elem = elem->li - offset;
        const uint32_t take = range_left < in_elem ? range_left : in_elem;
        piece->sdu_pos = elem->sdu_pos + offset;
        piece->tx_sdu_p = elem->tx_sdu_p;
        piece->idx = count;
        const uint8_t piece_first = offset != 0 ? 1 : (elem->fi >> 1) & 1;
        uint32_t held = take;
        bool last = false;
        // The piece does not fit whole and is cut. With 20 bytes left, an LI cost of 2 and 30
        // bytes wanted, 18 are held, the room is used up and the end bit says that the SDU goes
        // on.
        if (static_cast<int>(take) + li_bytes > left) {
            held = static_cast<uint32_t>(left - li_bytes);
            end_bit = 1;
            length += left;
            left = 0;
            last = true;
        } else {
            // The element's own end bit holds only when the piece reaches the element's last byte;
            // a range ending earlier leaves the SDU open.
            end_bit = offset + take == elem->li ? (elem->fi & 1) : 1;
            left -= static_cast<int>(take) + li_bytes;
            length += static_cast<int>(take) + li_bytes;
        }
        range_left -= held;
        data += held;
        // Only the first element can be entered in the middle; the following ones are read from
        // their first byte.
        offset = 0;
        piece->fi = static_cast<uint8_t>(piece_first * 2 + end_bit);
        piece->li = static_cast<uint16_t>(held);
        retx_pdu->segment_q.fifo_put(piece);
        if (last)
            break;
    }
    if (data == 0) {
        rlc_print(RLC_MASK_RTP, "%s] data_field_leng=0\n", __func__);
        return -1;
    }
    // LSF is set when the segment holds the PDU's last byte: start 40 with 60 bytes of a 100-byte
    // PDU gives 1, with 50 bytes it gives 0.
    const uint8_t lsf = rf && tx_pdu->data_field_size == start + data ? 1 : 0;
    p->rf = rf;
    p->lsf = lsf;
    p->fi = static_cast<uint8_t>(start_bit * 2 + end_bit);
    p->li_field_count = static_cast<uint8_t>(count);
    p->data_field_leng = static_cast<uint16_t>(data);
    // What is left of the range decides later, after writing, whether the queue entry is narrowed
    // or removed.
    p->remained_so_leng = range_left;
    p->pdu_leng = static_cast<uint16_t>(length);
    p->offset_exist = retx_info->offset_exist;
    p->so_start = retx_info->so_start;
    retx_pdu->data_field_size = static_cast<uint16_t>(data);
    retx_pdu->pdu_size = static_cast<uint16_t>(length);
    retx_pdu->rf = rf;
    retx_pdu->fi = p->fi;
    retx_pdu->lsf = lsf;
    // An entry sent in several parts counts as one unit in the buffer statistics, and it is
    // counted with the part that finishes the range.
    retx_pdu->tx_sdu_cnt = range_left == 0 ? 1 : 0;
    return length;
}

// Writes a planned retransmission and then brings its queue entry up to date. A return of 0 means
// that nothing was written and the entry is unchanged.
uint16_t RlcAm::make_amd_pdu_segment(uint8_t* buff, uint16_t buff_size, rlc_amd_pdu_param_t* p) {
    rlc_retx_info_t* retx_info = p->retx_info;
    rlc_am_tx_pdu_buff_t* retx_pdu = p->retx_pdu;
    if (retx_info == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] param->retx_info=NULL\n", __func__);
        return 0;
    }
    if (retx_pdu == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] retx_pdu=NULL\n", __func__);
        return 0;
    }
    // The plan's length is checked against the actual buffer before the first byte is written, as
    // the write below is not given buff_size.
    if (retx_pdu->data_field_size == 0 || retx_pdu->segment_q.size == 0 ||
        retx_pdu->pdu_size > buff_size) {
        rlc_print(MW_MASK_ABN,
                  "%s] retx_pdu=0x%x retx_info.sn=%d retx_pdu pdu_leng=%d data_field_leng=%d "
                  "segment_q.size=%d\n",
                  __func__, static_cast<unsigned>(reinterpret_cast<uintptr_t>(retx_pdu)),
                  retx_info->sn, retx_pdu->pdu_size, retx_pdu->data_field_size,
                  static_cast<int>(retx_pdu->segment_q.size));
        return 0;
    }
    rlc_amd_pdu_hdr_t hdr = {};
    hdr.rf = p->rf;
    hdr.p = is_poll_bit_need(p->data_field_leng, rlc_pdu__data_type_retx);
    hdr.fi = p->fi;
    hdr.e = p->li_field_count > 0 ? 1 : 0;
    hdr.sn = p->sn;
    hdr.lsf = p->lsf;
    // Without offsets the segment starts at byte 0. This also covers the first part of a PDU that
    // was meant to go whole but did not fit.
    hdr.so = p->offset_exist ? p->so_start : 0;
    retx_pdu->poll = hdr.p;
    const uint16_t n = write_amd_pdu(buff, hdr, retx_pdu->segment_q, false);
    rlc_mix_print(RLC_MASK_RTP, buff, n,
                  "=> RETX lcid=%d sn=%d retx(offset_exist=%d so_start=%d so_end=%d(%x)) "
                  "retx.data_size=%d tx_pdu->data_size=%d",
                  ctxt_id, p->sn, retx_info->offset_exist, retx_info->so_start, retx_info->so_end,
                  retx_info->so_end, p->data_field_leng,
                  p->tx_pdu != nullptr ? p->tx_pdu->data_field_size : 0);
    show_rlc_am_tx_pdu_buff(retx_pdu, '>', RLC_MASK_RTP);
    // This has to follow the prints above, which read retx_info: the entry is freed here when its
    // range is finished.
    update_amd_pdu_segment__retx_info(retx_info, p, n, retx_pdu);
    if (hdr.p)
        set_poll(1);
    return n;
}

// Takes the written bytes off the entry. If 40 of a 100-byte PDU queued without offsets went out,
// the entry stays with so_start = 40 and an open end; once the other 60 are written it is freed
// and the stored PDU is marked retx_ok.
void RlcAm::update_amd_pdu_segment__retx_info(rlc_retx_info_t* retx_info, rlc_amd_pdu_param_t* p,
                                              uint16_t, rlc_am_tx_pdu_buff_t* retx_pdu) {
    const uint16_t written = p->data_field_leng;
    if (p->remained_so_leng != 0) {
        rlc_print(RLC_MASK_RTQ, "%s] lsf=0 sn=%d offset_exist=1 so_start=%d->%d so_end=%d\n",
                  __func__, retx_info->sn, retx_info->so_start, retx_info->so_start + written,
                  retx_info->so_end);
        // An entry without offsets meant the whole PDU, so its end becomes the open end. The test
        // must come before offset_exist is set.
        if (!retx_info->offset_exist)
            retx_info->so_end = RLC_AM__SO_END;
        retx_info->offset_exist = 1;
        retx_info->so_start = static_cast<uint16_t>(retx_info->so_start + written);
        _stat_total_retx_sp_del_size -= written;
    } else {
        if (p->tx_pdu == nullptr) {
            rlc_print(MW_MASK_ABN, "%s] sn=%d retx_pdu=NULL\n", __func__, retx_info->sn);
            return;
        }
        // Freeing takes the same lock that the planner holds while it walks the queue.
        retx_pdu_mutex_lock(__func__, __LINE__);
        _stat_total_retx_sp_del_cnt--;
        _stat_total_retx_sp_del_size -= written;
        free_retx_info(retx_info);
        retx_pdu_mutex_unlock(__func__, __LINE__);
        // The plan outlives the entry, so its pointer is cleared to keep it from naming freed
        // memory.
        p->retx_info = nullptr;
        p->tx_pdu->retx_ok = 1;
    }
    if (rntiInstance != nullptr)
        rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_retx, retx_pdu->tx_sdu_cnt,
                                         written, RLC_MASK_TBS, __func__, __LINE__);
    _stat_total_retx_snd_cnt++;
    _stat_total_retx_snd_size += written;
}
