// The acknowledged-mode entity's receiving side: AMD PDUs and segments kept by SN, merged
// byte-exactly, the receive state variables, in-order hand-over to the SDU reassembly, the
// STATUS report trigger and the content of the STATUS PDU it sends.
#include <string.h>

#include <new>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_am_count.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_rrc.h"
#include "rlc_switches.h"
#include "rlc_text.h"

// Receive records and elements live in the RLC task's pools of these sizes.
static_assert(sizeof(rlc_am_rx_pdu_segment_t) <= rlc_pool_item_size(28), "rx_seg item");
static_assert(sizeof(rlc_am_rx_chunk_t) <= rlc_pool_item_size(24), "rx_chunk item");
// The size is checked on 32-bit targets only, because the record holds pointers and grows with
// them.
static_assert(sizeof(void*) != 4 || sizeof(rlc_am_rx_pdu_buff_t) == 32, "receive PDU record");

namespace {

// Returns nullptr when the pool is empty, which each caller has to handle. The item is zeroed
// first, so a new element starts as not yet reassembled.
rlc_am_rx_pdu_segment_t* new_rx_segment() {
    void* mem = gRlc->m_pool_rx_pdu_seg->GetMemoryItem("rx_seg", __func__, __LINE__);
    if (mem == nullptr)
        return nullptr;
    memset(mem, 0, sizeof(rlc_am_rx_pdu_segment_t));
    return new (mem) rlc_am_rx_pdu_segment_t();
}

void put_rx_segment(rlc_am_rx_pdu_segment_t* seg) {
    seg->~rlc_am_rx_pdu_segment_t();
    if (gRlc != nullptr)
        gRlc->m_pool_rx_pdu_seg->PutMemoryItem(seg, __func__, __LINE__);
}

}  // namespace

// The range test comes first because the SN is used as an array index later and may arrive as a
// 10-bit value. Distances are taken from VR(R) modulo 64: with VR(R) = 60, SN 5 is 9 ahead and
// inside, while SN 59 is 63 ahead and outside.
bool RlcAm::is_sn_within_rx_window(uint32_t sn) const {
    return sn < RLC_AM_SN_MOD && rlc_am_sn_offset(sn, _vrr) < RLC_AM_WINDOW_SIZE;
}

// Frees the elements alone. The message blocks that their sdu pointers lead into belong to the
// record and are released separately.
void RlcAm::free_rx_segments(RlcAmRxSegmentQueue& segments) {
    while (rlc_am_rx_pdu_segment_t* seg = segments.fifo_get())
        put_rx_segment(seg);
}

// Releases all that is held for one SN: the elements, the first block, each block added by a
// merge, and the record. The slot is set to null at the end, which the rest of the code reads as
// "nothing received". An SN with an empty slot is ignored; sn must be below RLC_AM_SN_MOD.
void RlcAm::free_rx_pdu_buff(uint16_t sn) {
    rlc_am_rx_pdu_buff_t* buf = prx_pdu_buff[sn];
    if (buf == nullptr)
        return;
    free_rx_segments(buf->segment_q);
    if (buf->mem_chunk != nullptr)
        buf->mem_chunk->Release(__func__, __LINE__);
    while (rlc_am_rx_chunk_t* chunk = buf->add_chunk_q.fifo_get()) {
        if (chunk->mem_chunk != nullptr)
            chunk->mem_chunk->Release(__func__, __LINE__);
        chunk->~rlc_am_rx_chunk_t();
        if (gRlc != nullptr)
            gRlc->m_rx_pdu_chunk_pool->PutMemoryItem(chunk, __func__, __LINE__);
    }
    buf->~rlc_am_rx_pdu_buff_t();
    rp_free(buf, sizeof(rlc_am_rx_pdu_buff_t), __func__, __LINE__);
    prx_pdu_buff[sn] = nullptr;
}

void RlcAm::clear_rx_pdu_buff(uint32_t mask, const char* caller, int line) {
    rlc_print(static_cast<int32_t>(mask), "%s] r=0x%x lcid=%d (%s:%d)\n", __func__, rnti(), ctxt_id,
              caller, line);
    for (uint16_t sn = 0; sn < RLC_AM_SN_MOD; sn++)
        free_rx_pdu_buff(sn);
}

// ---- reception ----

void RlcAm::rcv_pdu_ind(MwMsgBlock* mblk) {
    // The entity takes over the block here. It is released on each path below except when
    // rcv_data_pdu reports success, because then the stored PDU points into it.
    if (mblk == nullptr)
        return;
    // While suspended with the re-establishment still open, the PDU is not decoded; it is dropped
    // and the RRC is sent the completion instead.
    if (is_suspend && rntiInstance != nullptr && !rntiInstance->is_reestablish_cplt) {
        rlc_mix_print(MW_MASK_ABN, mblk->rd_ptr(), mblk->Length(),
                      RLC_RED "%s] r=0x%x l=%s lcid=%d suspend=1 reestablish_cplt=0" RLC_COLOR_END,
                      __func__, rnti(), get_rlc_link(link()), ctxt_id);
        if (gRlc != nullptr)
            gRlc->m_rrcInterface->snd_rlc_rrc_reestablish_cplt(rnti(), link());
        mblk->Release(__func__, __LINE__);
        return;
    }
    if (rlc_test_drop_am_pdu()) {
        mblk->Release(__func__, __LINE__);
        return;
    }
    const int32_t leng = mblk->Length();
    // At least one byte is needed to read the D/C bit, and the length has to fit the 16-bit
    // parameters of the functions below.
    if (leng <= 0 || leng > 0xFFFF) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d leng=%d, dropped\n", __func__, rnti(), ctxt_id,
                  leng);
        mblk->Release(__func__, __LINE__);
        return;
    }
    uint8_t* pdu = mblk->rd_ptr();
    // The top bit of the first byte is D/C: 1 marks a data PDU, 0 a control PDU. Control content
    // is used up within the call, so that block can be released at once.
    if (pdu[0] & 0x80) {
        const int ret = rcv_data_pdu(mblk, pdu, static_cast<uint16_t>(leng));
        if (ret < 0) {
            rlc_print(RLC_MASK_NRP,
                      "%s] r=0x%x lcid=%d release msgBlock=0x%08x ret=%d lcid=%d leng=%d\n",
                      __func__, rnti(), ctxt_id,
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(mblk)), ret, ctxt_id, leng);
            mblk->Release(__func__, __LINE__);
        }
    } else {
        rcv_control_pdu(pdu, static_cast<uint16_t>(leng));
        rlc_print(RLC_MASK_NRP, "%s] r=0x%x lcid=%d release mblk=0x%08x ctrl leng=%d\n", __func__,
                  rnti(), ctxt_id, static_cast<unsigned>(reinterpret_cast<uintptr_t>(mblk)), leng);
        mblk->Release(__func__, __LINE__);
    }
    // Repeats and PDUs outside the window too: a timer that found no entry is not lost.
    restart_lost_timers(__func__, __LINE__);
}

// Runs one data PDU through window check, decoding, storing, state variables, reassembly and the
// STATUS trigger, in that order. It returns 0 when the block now belongs to the stored PDU and -1
// when the caller must release it. A refused PDU that carries a poll still reaches the STATUS
// trigger at the end, since the peer is waiting for an answer.
int RlcAm::rcv_data_pdu(MwMsgBlock* mblk, uint8_t* pdu, uint16_t pdu_leng) {
    if (pdu_leng < 2) {
        rlc_print(MW_MASK_ABN, "%s:%d] need=2 remained_pdu_leng=%d\n", __func__, __LINE__,
                  pdu_leng);
        return -1;
    }
    // Example for the first byte: 0xB8 gives rf = 0, p = 1, fi = 3, e = 0 and the two upper SN
    // bits 0.
    const uint8_t rf = (pdu[0] >> 6) & 1;
    const uint8_t p = (pdu[0] >> 5) & 1;
    const uint8_t fi = (pdu[0] >> 3) & 3;
    const uint8_t e = (pdu[0] >> 2) & 1;
    // The SN field's full 10-bit value: anything above 63 lies outside every window.
    const uint16_t sn_field = static_cast<uint16_t>(((pdu[0] & 3) << 8) | pdu[1]);
    if (rlc_test_drop_am_data_pdu())
        return -1;
    tl_rx_count([](auto& g) { g.pdu_total_rcv_cnt++; });
    rlc_mix_print(RLC_MASK_NRP, pdu, pdu_leng,
                  "<= RX r=0x%x lcid=%d leng=%d dc=1 rf=%d p=%d fi=%d e=%d sn=%d vta=%d vts=%d "
                  "vrr=%d vrms=%d vrh=%d vrx=%d tRE=0x%x tSP=0x%x tPO=0x%x",
                  rnti(), ctxt_id, pdu_leng, rf, p, fi, e, sn_field, _vta, _vts, _vrr, _vrms, _vrh,
                  _vrx, static_cast<unsigned>(reinterpret_cast<uintptr_t>(_reordering_timer)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(_status_prohibit_timer)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(_poll_retx_timer)));
    // VR(R) as it was before this PDU. It may move below, and the STATUS trigger needs the old
    // value to measure distances.
    const uint16_t base = _vrr;
    int ret = 0;
    uint8_t discarded = 0;
    uint8_t outside = 0;
    // Outside the window a PDU without a poll ends here. With a poll it is not stored either, but
    // it asks for a STATUS report.
    if (!is_sn_within_rx_window(sn_field)) {
        rlc_print(RLC_MASK_NRP, "%s] r=0x%x l=%s lcid=%d vrr[%d] <= sn[%d] < vrmr[%d] (%s:%d)\n",
                  __func__, rnti(), get_rlc_link(link()), ctxt_id, _vrr, sn_field,
                  (_vrr + RLC_AM_WINDOW_SIZE) % RLC_AM_SN_MOD, __func__, __LINE__);
        if (!p)
            return -1;
        rlc_print(RLC_MASK_NRP, "%s] r=0x%x lcid=%d window_fall_outside is_poll=1\n", __func__,
                  rnti(), ctxt_id);
        outside = 1;
        ret = -1;
    } else {
        const uint16_t sn = sn_field;
        // The record is on the stack but its elements come from the pool, so each way out has to
        // free what is left in segment_q.
        rlc_am_rx_pdu_buff_t rec{};
        if (decode_rlc_am_data_pdu(pdu, pdu_leng, mblk, 0, &rec) != 0) {
            rlc_mix_print(MW_MASK_ABN, pdu, pdu_leng, "%s] decode_rlc_am_data_pdu() err", __func__);
            free_rx_segments(rec.segment_q);
            return -1;
        }
        show_rx_amd_pdu_segment_info(&rec);
        const int stored = move_to_rx_pdu_buff(sn, &rec);
        // After a first store the queue is empty, as the elements moved to the stored PDU. After a
        // merge or a refusal the received elements are still here, and the stored PDU has its own.
        free_rx_segments(rec.segment_q);
        if (stored != 0) {
            ret = -1;
            if (!p)
                return -1;
            rlc_print(RLC_MASK_NRP, "%s] r=0x%x lcid=%d sn=%d rx pdu is discarded\n", __func__,
                      rnti(), ctxt_id, sn);
            discarded = 1;
        } else {
            rlc_am_rx_pdu_buff_t* buf = prx_pdu_buff[sn];
            // The state is brought up to date before it is read: the segment just merged may have
            // closed the last gap.
            check_state_of_rx_pdu_buff(buf);
            const bool complete = buf->pdu_state == amd_pdu_state_complete;
            // VR(H) is one past the highest SN received. With VR(R) = 10 and VR(H) = 12, SN 14
            // moves it to 15, while SN 11 leaves it alone.
            if (rlc_am_sn_offset(sn, _vrr) >= rlc_am_sn_offset(_vrh, _vrr))
                _vrh = static_cast<uint16_t>((sn + 1) % RLC_AM_SN_MOD);
            // VR(MS) has to move before VR(R), which is the base of its search. Say both are 0,
            // SNs 1 to 4 are complete and SN 0 arrives: VR(MS) becomes 5. Had VR(R) gone to 5
            // first, SN 1 would lie 60 ahead of it, outside the window, and the search would stop
            // at 1.
            if (sn == _vrms && complete)
                update_vrms(static_cast<uint16_t>(sn + 1));
            // A PDU at VR(R) is reassembled even when incomplete, so its leading bytes can be
            // handed on early. sn still holds the old VR(R) after the update.
            if (sn == _vrr) {
                if (complete)
                    update_vrr(static_cast<uint16_t>(sn + 1));
                reassemble_rx_pdu();
            } else {
                rlc_print(RLC_MASK_NRP, "%s] rx_sn=%d vrr=%d no reassemble\n", __func__, sn, _vrr);
            }
            if (_reordering_timer != nullptr && _vrx >= 0) {
                // VR(X) = VR(R), or VR(X) behind VR(R) (outside the window, not VR(MR)).
                const uint16_t dx = rlc_am_sn_offset(static_cast<uint16_t>(_vrx), _vrr);
                // Example: with VR(R) = 10, a VR(X) of 8 is 62 ahead, so it has been passed and
                // the timer stops. A distance of exactly 32 is VR(MR), and the timer keeps
                // running.
                if (dx == 0 || dx > RLC_AM_WINDOW_SIZE) {
                    stop_reordering_timer(__func__, __LINE__, RLC_MASK_ROD);
                    tl_rx_count([](auto& g) { g.reorder_stop_cnt++; });
                }
            }
            // VR(H) ahead of VR(R), a full window (VR(H) = VR(R)+32) included.
            if (_reordering_timer == nullptr && rlc_am_sn_offset(_vrh, _vrr) > 0) {
                start_reordering_timer(_vrr, _vrh, __func__, __LINE__, RLC_MASK_ROD);
                // VR(X) keeps VR(H) as it was at the timer's start; later PDUs may raise VR(H)
                // without changing what this run waits for.
                _vrx = static_cast<int16_t>(_vrh);
                tl_rx_count([](auto& g) { g.reorder_start_cnt++; });
            }
        }
    }
    // Called last so that it compares against the VR(MS) that already counts this PDU.
    update_trigger_status_report(sn_field, p, discarded, outside, base);
    return ret;
}

// Splits a PDU into one element per data field, with offsets relative to the original AMD PDU. The
// elements point into the received block and nothing is copied. On -1 some elements may already be
// in rec, and the caller frees them.
int RlcAm::decode_rlc_am_data_pdu(uint8_t* pdu, uint16_t pdu_leng, MwMsgBlock* mblk,
                                  uint16_t add_leng, rlc_am_rx_pdu_buff_t* rec) {
    if (pdu_leng < 2) {
        rlc_print(MW_MASK_ABN, "%s:%d] need=2 remained_pdu_leng=%d\n", __func__, __LINE__,
                  pdu_leng);
        return -1;
    }
    rlc_amd_pdu_hdr_t hdr{};
    const int hdr_size = rlc_amd_pdu_read_header(pdu, pdu_leng, &hdr);
    if (hdr_size < 0) {
        rlc_print(MW_MASK_ABN, "%s:%d] need=2 remained_pdu_leng=%d\n", __func__, __LINE__,
                  pdu_leng - 2);
        return -1;
    }
    // The low byte is enough, because the caller has already refused any SN whose two upper bits
    // are set.
    rec->sn = pdu[1];
    int left = pdu_leng - hdr_size;
    const uint8_t rf = hdr.rf;
    const uint8_t fi = hdr.fi;
    const uint8_t lsf = hdr.lsf;
    uint32_t offset = hdr.so;
    // A whole PDU contains its end by definition, a segment only when LSF is set.
    const bool has_end = !rf || lsf != 0;
    const uint32_t so = offset;
    rec->rf = rf;
    rec->poll = hdr.p;
    rec->lsf = lsf;
    rec->fi = fi;
    // E/LI pairs: an odd pair starts on a byte, an even one fills the low nibble after it.
    const uint8_t* li_part = pdu + hdr_size;
    bool more = hdr.e != 0;
    int count = 0;
    while (more) {
        // The cost alternates between 2 bytes and 1, as a pair takes 12 bits: three pairs need 2 +
        // 1 + 2 = 5 bytes.
        const int need = rlc_amd_pdu_li_bytes(count + 1);
        if (left < need) {
            rlc_print(MW_MASK_ABN, "%s:%d] need=%d remained_pdu_leng=%d\n", __func__, __LINE__,
                      need, left);
            return -1;
        }
        const uint16_t li = rlc_amd_pdu_read_li(li_part, count, &more);
        left -= need;
        count++;
        // An element of 0 bytes, or one that leaves nothing for the last, cannot be.
        if (li == 0 || li >= left) {
            rlc_print(MW_MASK_ABN, "%s] li_num=%d li=%d remained_pdu_leng=%d\n", __func__, count,
                      li, left);
            return -1;
        }
        // The sdu pointer stays unset for now: the data starts behind the last LI field, and how
        // many there are is not known yet.
        rlc_am_rx_pdu_segment_t* seg = new_rx_segment();
        if (seg == nullptr)
            return -1;
        seg->so_start = static_cast<uint16_t>(offset);
        seg->so_end = static_cast<uint16_t>(offset + li - 1);
        // An element with an LI ends its SDU, so its end bit is 0. The first one alone may
        // continue an earlier SDU and takes the header's start bit.
        seg->fi = count == 1 ? (fi & 2) : 0;
        seg->li = li;
        rec->segment_q.fifo_put(seg);
        offset += li;
    }
    uint8_t* data = pdu + (pdu_leng - left);
    for (rlc_am_rx_pdu_segment_t* seg = rec->segment_q.first(); seg != nullptr;
         seg = RlcAmRxSegmentQueue::next_of(seg)) {
        // The check in the LI loop looked at each length by itself; here they are added up. With
        // 57 data bytes, LIs of 40 and 30 pass one by one, but after the first only 17 bytes are
        // left and the PDU is refused.
        if (seg->li >= left) {
            rlc_print(MW_MASK_ABN, "%s:%d] li=%d remained_pdu_leng=%d\n", __func__, __LINE__,
                      seg->li, left);
            return -1;
        }
        seg->sdu = data;
        data += seg->li;
        left -= seg->li;
    }
    // The last byte must lie below 0x7FFF, the offset that stands for "to the end".
    if (left <= 0 || offset + static_cast<uint32_t>(left) > RLC_AM__SO_END) {
        rlc_print(MW_MASK_ABN, "%s] so=%d data ends at %d, remained_pdu_leng=%d\n", __func__, so,
                  offset + left, left);
        return -1;
    }
    rlc_am_rx_pdu_segment_t* last = new_rx_segment();
    if (last == nullptr)
        return -1;
    last->so_start = static_cast<uint16_t>(offset);
    // An element that ends the PDU carries the end mark instead of its real last offset; li still
    // gives its true length.
    last->so_end = has_end ? RLC_AM__SO_END : static_cast<uint16_t>(offset + left - 1);
    // With fi = 3 and one LI, the first element gets 2 and this one 1. Without any LI this element
    // is also the first and keeps both bits.
    last->fi = static_cast<uint8_t>((fi & 1) | (count == 0 ? (fi & 2) : 0));
    last->li = static_cast<uint16_t>(left);
    last->sdu = data;
    rec->segment_q.fifo_put(last);
    // A segment that starts at 0 and holds the end is the whole PDU and counts as complete right
    // away.
    rec->pdu_state = so != 0 || !has_end ? amd_pdu_state_segment : amd_pdu_state_complete;
    rec->mem_chunk = mblk;
    rec->l2_pdu_leng = static_cast<uint16_t>(pdu_leng + add_leng);
    return 0;
}

// Stores a decoded PDU under its SN. Returning 0 means that the block now belongs to the stored
// record; -1 means nothing of it was kept.
int RlcAm::move_to_rx_pdu_buff(uint16_t sn, rlc_am_rx_pdu_buff_t* rec) {
    rlc_am_rx_pdu_buff_t* buf = prx_pdu_buff[sn];
    if (buf == nullptr) {
        void* mem = rp_malloc(sizeof(rlc_am_rx_pdu_buff_t), 0, __func__, __LINE__);
        if (mem == nullptr)
            return -1;
        memset(mem, 0, sizeof(rlc_am_rx_pdu_buff_t));
        buf = new (mem) rlc_am_rx_pdu_buff_t();
        buf->sn = static_cast<uint8_t>(sn);
        prx_pdu_buff[sn] = buf;
    }
    // What happens depends on what is already stored: a new record takes the elements over as they
    // are, a complete one refuses the repeat, and a partial one has its gaps filled.
    switch (buf->pdu_state) {
        case amd_pdu_state_none:
            buf->rf = rec->rf;
            buf->poll = rec->poll;
            buf->fi = rec->fi;
            buf->lsf = rec->lsf;
            buf->pdu_state = rec->pdu_state;
            buf->mem_chunk = rec->mem_chunk;
            buf->l2_pdu_leng = rec->l2_pdu_leng;
            while (rlc_am_rx_pdu_segment_t* seg = rec->segment_q.fifo_get())
                buf->segment_q.fifo_put(seg);
            return 0;
        case amd_pdu_state_complete:
            rlc_print(RLC_MASK_NRP,
                      RLC_GREEN
                      "%s] sn=%d state=COMPLETE rcv_sn=%d seg_q.size=%d vta=%d vts=%d "
                      "vrr=%d vrx=%d vrh=%d\n" RLC_COLOR_END,
                      __func__, sn, rec->sn, static_cast<int>(buf->segment_q.size), _vta, _vts,
                      _vrr, _vrx, _vrh);
            return -1;
        case amd_pdu_state_segment:
            // Shown before the merge, because the merge closes the gaps that are listed here.
            show_rlc_am_rx_segment_blank(buf);
            return merge_rlc_am_rx_segment(buf, rec);
        default:
            rlc_print(MW_MASK_ABN, "%s] sn=%d invalid pdu_type=%d\n", __func__, sn, buf->pdu_state);
            return -1;
    }
}

namespace {

// Blocks a partly received PDU holds. Each segment that fills a gap brings its own block;
// once a PDU would hold more than kRxPduBlocks, what it holds is copied into one block of just
// its bytes and the others are released (compact_rx_pdu_buff), so a PDU holds at most
// kRxPduBlocks blocks and an entity's receive window of 32 SNs at most 32 * kRxPduBlocks,
// however small the peer cuts its segments. While no block can be had for the copy the PDU
// keeps its blocks, up to kRxPduMaxBlocks; a segment beyond that is refused (not stored, so
// not acknowledged) until a block is free or the PDU completes.
constexpr uint32_t kRxPduBlocks = 3;
constexpr uint32_t kRxPduMaxBlocks = 2 * kRxPduBlocks;

uint32_t blocks_held(const rlc_am_rx_pdu_buff_t* buf) {
    return (buf->mem_chunk != nullptr ? 1u : 0u) + buf->add_chunk_q.size;
}

}  // namespace

// Copies all stored bytes into one block once more than kRxPduBlocks are held, leaving the PDU
// with a single block. When the fourth block arrives, for instance, the count falls from 4 to 1.
// If no block can be had, nothing changes and the next merge tries again.
void RlcAm::compact_rx_pdu_buff(rlc_am_rx_pdu_buff_t* buf) {
    if (blocks_held(buf) <= kRxPduBlocks)
        return;
    uint32_t total = 0;
    for (const rlc_am_rx_pdu_segment_t* it = buf->segment_q.first(); it != nullptr;
         it = RlcAmRxSegmentQueue::next_of(it))
        total += it->li;
    MwMsgBlock* block = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC,
                                                           static_cast<int32_t>(total), true);
    if (block == nullptr) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x lcid=%d sn=%d blocks=%d no block\n", __func__, rnti(),
                  ctxt_id, buf->sn, static_cast<int>(blocks_held(buf)));
        return;
    }
    // The bytes are packed in element order without room for the gaps. That is enough because each
    // element finds its data through its own sdu pointer, not through its offset.
    uint8_t* to = block->wr_ptr();
    for (rlc_am_rx_pdu_segment_t* it = buf->segment_q.first(); it != nullptr;
         it = RlcAmRxSegmentQueue::next_of(it)) {
        memcpy(to, it->sdu, it->li);
        it->sdu = to;
        to += it->li;
    }
    block->wr_ptr(static_cast<int32_t>(total));
    // The old blocks are released only now: until the loop above is done, the elements still point
    // into them.
    if (buf->mem_chunk != nullptr)
        buf->mem_chunk->Release(__func__, __LINE__);
    buf->mem_chunk = block;
    while (rlc_am_rx_chunk_t* chunk = buf->add_chunk_q.fifo_get()) {
        if (chunk->mem_chunk != nullptr)
            chunk->mem_chunk->Release(__func__, __LINE__);
        chunk->~rlc_am_rx_chunk_t();
        gRlc->m_rx_pdu_chunk_pool->PutMemoryItem(chunk, __func__, __LINE__);
    }
}

// Adds to dest the bytes of src that it lacks and drops the rest. If dest holds 0-99 and 200-299
// and 50-249 arrives, one new element 100-199 is inserted. It returns 0 when at least one byte was
// new; dest then owns the received block. On -1 the block stays with the caller.
int RlcAm::merge_rlc_am_rx_segment(rlc_am_rx_pdu_buff_t* dest, rlc_am_rx_pdu_buff_t* src) {
    // An earlier copy may have failed for want of a block, so it is tried once more before the
    // segment is refused.
    if (blocks_held(dest) >= kRxPduMaxBlocks)
        compact_rx_pdu_buff(dest);
    if (blocks_held(dest) >= kRxPduMaxBlocks) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x lcid=%d sn=%d blocks=%d max=%d segment refused\n",
                  __func__, rnti(), ctxt_id, dest->sn, static_cast<int>(blocks_held(dest)),
                  kRxPduMaxBlocks);
        return -1;
    }
    // The block record is taken first: once an element points into the received block, the
    // stored PDU keeps that block whatever else runs short.
    auto* chunk = static_cast<rlc_am_rx_chunk_t*>(
        gRlc->m_rx_pdu_chunk_pool->GetMemoryItem("rx_chunk", __func__, __LINE__));
    if (chunk == nullptr)
        return -1;
    memset(static_cast<void*>(chunk), 0, sizeof(*chunk));
    chunk = new (chunk) rlc_am_rx_chunk_t();
    int taken = 0;
    bool out_of_items = false;
    for (rlc_am_rx_pdu_segment_t* s = src->segment_q.first(); s != nullptr && !out_of_items;
         s = RlcAmRxSegmentQueue::next_of(s)) {
        const uint32_t s_start = s->so_start;
        // The last offset is worked out from the length, because so_end may hold the end mark
        // rather than a real position.
        const uint32_t s_last = s_start + s->li - 1;
        // Every gap of the stored PDU, walked in order; each overlap with s is taken, clipped
        // to the gap.
        uint32_t expected = 0;
        rlc_am_rx_pdu_segment_t* it = dest->segment_q.first();
        for (;;) {
            // Stored elements that begin at or before the expected byte leave no gap; they only
            // push the expected byte forward. One that runs to the PDU's end finishes the walk.
            if (it != nullptr && it->so_start <= expected) {
                if (it->so_end == RLC_AM__SO_END)
                    break;
                if (it->so_end + 1u > expected)
                    expected = it->so_end + 1u;
                it = RlcAmRxSegmentQueue::next_of(it);
                continue;
            }
            const uint32_t g_start = expected;
            // Behind the last stored element the gap is open and reaches up to the end mark.
            const uint32_t g_end = it != nullptr ? it->so_start - 1u : RLC_AM__SO_END;
            const uint32_t start = s_start > g_start ? s_start : g_start;
            const uint32_t end = s_last < g_end ? s_last : g_end;
            if (start <= end) {
                rlc_am_rx_pdu_segment_t* seg = new_rx_segment();
                // Elements taken before the pool ran dry stay in the PDU and the merge still
                // counts as a success. The bytes not taken remain a gap, which the STATUS report
                // can ask for.
                if (seg == nullptr) {
                    out_of_items = true;
                    break;
                }
                const uint32_t off = start - s_start;
                const uint32_t len = end - start + 1;
                const bool to_last = off + len == s->li;
                // A side that was clipped gets its FI bit set, since the cut lies inside an SDU.
                // An unclipped side keeps the received bit. In the example above both sides are
                // clipped and fi is 3.
                seg->fi = static_cast<uint8_t>((off == 0 ? (s->fi & 2) : 2) |
                                               (to_last ? (s->fi & 1) : 1));
                seg->is_reassembled = s->is_reassembled;
                seg->li = static_cast<uint16_t>(len);
                seg->so_start = static_cast<uint16_t>(start);
                // Only an element that keeps the received one's end runs to the PDU's end.
                seg->so_end = to_last && s->so_end == RLC_AM__SO_END
                                  ? RLC_AM__SO_END
                                  : static_cast<uint16_t>(start + len - 1);
                seg->sdu = s->sdu + off;
                // Inserting before the element that closes the gap keeps the list sorted by offset
                // and free of overlaps, which the completeness check, the reassembly and the
                // STATUS report rely on.
                if (it != nullptr)
                    _q_insert_before_fl(&dest->segment_q, it, seg);
                else
                    dest->segment_q.fifo_put(seg);
                taken++;
                // The received element went in unclipped, so no later gap can overlap it.
                if (off == 0 && to_last)
                    break;
            } else {
                rlc_print(RLC_MASK_NRI, "%s] no match ignore\n", __func__);
            }
            if (it == nullptr || it->so_end == RLC_AM__SO_END)
                break;
            expected = it->so_end + 1u;
            it = RlcAmRxSegmentQueue::next_of(it);
        }
    }
    // The stored PDU already had these bytes. No element points into the received block, so the
    // block record can go back to the pool.
    if (taken == 0) {
        rlc_print(RLC_MASK_NRP,
                  RLC_RED
                  "%s] r=0x%x lcid=%d new_segment=NULL dest->segment_q.size=%d\n" RLC_COLOR_END,
                  __func__, rnti(), ctxt_id, static_cast<int>(dest->segment_q.size));
        chunk->~rlc_am_rx_chunk_t();
        gRlc->m_rx_pdu_chunk_pool->PutMemoryItem(chunk, __func__, __LINE__);
        return -1;
    }
    chunk->mem_chunk = src->mem_chunk;
    chunk->l2_pdu_leng = src->l2_pdu_leng;
    dest->add_chunk_q.fifo_put(chunk);
    // The copy comes after the new block is queued, so that the block is counted and its bytes are
    // copied with the others.
    compact_rx_pdu_buff(dest);
    return 0;
}

// Sets a partial PDU to complete when its elements join up from byte 0 to the end mark. Elements
// 0-99 and 100-end do so; with 0-99 and 150-end the walk stops at 100 and the state stays.
void RlcAm::check_state_of_rx_pdu_buff(rlc_am_rx_pdu_buff_t* buf) {
    if (buf == nullptr || buf->pdu_state != amd_pdu_state_segment)
        return;
    uint32_t expected = 0;
    for (rlc_am_rx_pdu_segment_t* it = buf->segment_q.first(); it != nullptr;
         it = RlcAmRxSegmentQueue::next_of(it)) {
        if (it->so_start != expected)
            break;
        if (it->so_end == RLC_AM__SO_END) {
            expected = RLC_AM__SO_END;
            break;
        }
        expected = it->so_end + 1u;
    }
    if (expected == RLC_AM__SO_END) {
        buf->pdu_state = amd_pdu_state_complete;
        rlc_print(RLC_MASK_NRI, "%s] sn=%d pdu_state=complete\n", __func__, buf->sn);
    } else {
        rlc_print(RLC_MASK_NRI,
                  "%s] result sn=%d so_expect=%d(0x%x) wanted expect=RLC_AM__SO_END\n", __func__,
                  buf->sn, expected, expected);
    }
}

// Hands received data to the SDU reassembly in SN order, in two steps: first the complete PDUs
// below VR(R), which are then freed, and after them the leading part of the PDU at VR(R).
// vrr__tobe_reassemble and segment_so__tobe_reassemble keep the place between calls, so no byte is
// handed on twice.
void RlcAm::reassemble_rx_pdu() {
    tl_rx_count([](auto& g) { g.pdu_reassem_rcv_cnt++; });
    for (uint16_t sn = vrr__tobe_reassemble; sn != _vrr;
         sn = static_cast<uint16_t>((sn + 1) % RLC_AM_SN_MOD)) {
        rlc_am_rx_pdu_buff_t* buf = prx_pdu_buff[sn];
        if (buf == nullptr) {
            rlc_print(RLC_MASK_RAS, "%s] lcid=%d prx_pdu_buf[%d]=NULL\n", __func__, ctxt_id, sn);
            continue;
        }
        if (buf->pdu_state != amd_pdu_state_complete) {
            rlc_print(RLC_MASK_RAS, "%s] sn=%d pdu_state!=complete\n", __func__, sn);
            continue;
        }
        for (rlc_am_rx_pdu_segment_t* it = buf->segment_q.first(); it != nullptr;
             it = RlcAmRxSegmentQueue::next_of(it)) {
            // Elements handed on earlier, while this PDU was still partial at VR(R), are passed
            // over.
            if (it->is_reassembled)
                continue;
            if (reassemble_rx_pdu_segment(static_cast<int8_t>(it->fi), it->li, it->sdu, 0) != 0) {
                hold_rx_pdu_from(sn, it);
                return;
            }
            it->is_reassembled = 1;
        }
        // The PDU is used up, so its blocks can go, and the next PDU is expected from byte 0.
        free_rx_pdu_buff(sn);
        segment_so__tobe_reassemble = 0;
    }
    vrr__tobe_reassemble = _vrr;
    rlc_am_rx_pdu_buff_t* buf = prx_pdu_buff[_vrr];
    if (buf == nullptr || buf->pdu_state == amd_pdu_state_none)
        return;
    for (rlc_am_rx_pdu_segment_t* it = buf->segment_q.first(); it != nullptr;
         it = RlcAmRxSegmentQueue::next_of(it)) {
        if (it->is_reassembled)
            continue;
        // Data behind a gap has to wait. With 0-99 and 200-299 stored, the first element is handed
        // on, byte 100 is expected next, and the walk ends at 200.
        if (it->so_start != segment_so__tobe_reassemble) {
            rlc_print(RLC_MASK_RAS,
                      "%s] no re-assem vrr__tobe=%d seg_so__tobe=%d segment[sn=%d fi=%d "
                      "so_start=%d]\n",
                      __func__, vrr__tobe_reassemble, segment_so__tobe_reassemble, buf->sn, it->fi,
                      it->so_start);
            break;
        }
        if (reassemble_rx_pdu_segment(static_cast<int8_t>(it->fi), it->li, it->sdu, 0) != 0) {
            hold_rx_pdu_from(_vrr, it);
            return;
        }
        it->is_reassembled = 1;
        if (it->so_end == RLC_AM__SO_END) {
            rlc_print(RLC_MASK_RAS,
                      "%s] st=SEGMENT sn=%d is_reassembled=%d fi=%d segment.so_end=0x%x\n",
                      __func__, buf->sn, it->is_reassembled, it->fi, it->so_end);
            segment_so__tobe_reassemble = RLC_AM__SO_END;
        } else {
            segment_so__tobe_reassemble = static_cast<uint16_t>(it->so_end + 1);
        }
    }
}

// Undoes the reception from the element that could not be reassembled. VR(R) goes back to that SN,
// so the data is missing again and can be requested. If VR(R) had moved from 10 to 13 and PDU 11
// fails, it returns to 11, while PDU 12 stays stored and is handed on later.
void RlcAm::hold_rx_pdu_from(uint16_t sn, rlc_am_rx_pdu_segment_t* from) {
    rlc_am_rx_pdu_buff_t* buf = prx_pdu_buff[sn];
    // Copied now because the element itself is freed in the loop below.
    const uint16_t so = from->so_start;
    rlc_print(MW_MASK_ERR, "%s] r=0x%x lcid=%d sn=%d so=%d not reassembled, asked again vrr=%d\n",
              __func__, rnti(), ctxt_id, sn, so, _vrr);
    // The element and every one after it go; their bytes come again from the peer.
    for (rlc_am_rx_pdu_segment_t* it = from; it != nullptr;) {
        rlc_am_rx_pdu_segment_t* next = RlcAmRxSegmentQueue::next_of(it);
        buf->segment_q.remove(it);
        put_rx_segment(it);
        it = next;
    }
    if (buf->segment_q.first() == nullptr)
        free_rx_pdu_buff(sn);  // nothing of it was handed on: as never received
    else
        buf->pdu_state = amd_pdu_state_segment;
    _vrr = sn;
    vrr__tobe_reassemble = sn;
    segment_so__tobe_reassemble = so;
}

namespace {

// The first SN from val, within the window from vrr, whose PDU is absent or not complete;
// VR(MR) when every one up to it is complete.
uint16_t first_incomplete(rlc_am_rx_pdu_buff_t* const* buff, uint16_t vrr, uint16_t val) {
    // Callers pass sn + 1, which is 64 after SN 63, so the value is wrapped before it is used as
    // an index.
    uint16_t sn = static_cast<uint16_t>(val % RLC_AM_SN_MOD);
    // The window limit also ends the search when every slot is complete; without it a full buffer
    // could be walked for ever.
    while (rlc_am_sn_offset(sn, vrr) < RLC_AM_WINDOW_SIZE) {
        const rlc_am_rx_pdu_buff_t* b = buff[sn];
        if (b == nullptr || b->pdu_state != amd_pdu_state_complete)
            return sn;
        sn = static_cast<uint16_t>((sn + 1) % RLC_AM_SN_MOD);
    }
    return sn;
}

}  // namespace

void RlcAm::update_vrms(uint16_t val) {
    _vrms = first_incomplete(prx_pdu_buff, _vrr, val);
}

// The search still uses the old VR(R) as its base, and the new value is assigned afterwards. With
// VR(R) = 62, SNs 62, 63 and 0 complete and SN 1 absent, a call with 63 sets VR(R) to 1.
void RlcAm::update_vrr(uint16_t val) {
    _vrr = first_incomplete(prx_pdu_buff, _vrr, val);
}

// ---- STATUS report ----

void RlcAm::update_trigger_status_report(uint16_t rx_sn, uint8_t is_poll, uint8_t discard_flag,
                                         uint8_t is_rx_window_fall_outside, uint16_t base) {
    // Both distances are taken from the VR(R) before this PDU. With base 60, SN 62 and VR(MS) = 1
    // they are 2 and 5, so the SN is below. Measured from a VR(R) that has just moved to 1, they
    // would be 61 and 0 and the answer would be wrong.
    const bool below_vrms =
        rx_sn < RLC_AM_SN_MOD && rlc_am_sn_offset(rx_sn, base) < rlc_am_sn_offset(_vrms, base);
    // A poll on a repeated PDU or one outside the window is answered at once, as is one below
    // VR(MS). Otherwise a report now would not cover the polled SN yet, so the request is only
    // noted as delayed.
    if (is_poll) {
        if (discard_flag || is_rx_window_fall_outside) {
            rlc_print(RLC_MASK_NRI, "trigger status_report(discard)=1\n");
            is_trigger_status_report = 1;
            is_delay_trigger_status_report = 0;
        } else if (below_vrms) {
            rlc_print(RLC_MASK_NRI, "trigger status_report(normal)=1\n");
            is_trigger_status_report = 1;
            is_delay_trigger_status_report = 0;
        } else {
            rlc_print(RLC_MASK_NRI,
                      "delay trigger_status_report until vrms[%d]<rx_sn[%d] or "
                      "rx_sn[%d]>=vrmr[%d]\n",
                      _vrms, rx_sn, rx_sn, (_vrr + RLC_AM_WINDOW_SIZE) % RLC_AM_SN_MOD);
            is_delay_trigger_status_report = 1;
        }
    } else if (is_delay_trigger_status_report && below_vrms) {
        is_delay_trigger_status_report = 0;
        is_trigger_status_report = 1;
        rlc_print(RLC_MASK_NRI, "is_poll=0 trigger status_report(delayed)=1 rx_sn=%d vrms=%d\n",
                  rx_sn, _vrms);
    }
    if_no_sp_timer__trigger_status_report_fl(RLC_MASK_NRI, __func__, __LINE__);
}

void RlcAm::if_no_sp_timer__trigger_status_report_fl(int32_t PNT_LEVEL, const char* func,
                                                     int line) {
    // While the status prohibit timer runs the request flag stays set, so a later call can still
    // act on it.
    if (_status_prohibit_timer != nullptr || !is_trigger_status_report)
        return;
    is_trigger_status_report = 0;
    is_delay_trigger_status_report = 0;
    trigger_status_report_fl(PNT_LEVEL, func, line);
}

// Announces a STATUS PDU as pending control data. Only its size is worked out here, with no
// buffer; the content is not kept.
void RlcAm::trigger_status_report_fl(int32_t PNT_LEVEL, const char* func, int line) {
    const int size =
        make_status_pdu(nullptr, RLC_STATUS_PDU_MAX_LENG, MAKE_STATUS_PDU__LENGTH, nullptr);
    rlc_print(PNT_LEVEL, "%s] r=0x%x lcid=%d status_pdu size=%d (%s:%d)\n", __func__, rnti(),
              ctxt_id, size, func, line);
    if (rntiInstance != nullptr)
        rntiInstance->increase_buff_stat(ctxt_id, rlc_pdu__data_type_control, 1,
                                         static_cast<uint32_t>(size), 1, PNT_LEVEL, func, line);
    _stat_total_ctrl_trig_cnt++;
    _stat_total_ctrl_trig_size += static_cast<uint32_t>(size);
}

// Builds the report from the receive state: ACK_SN is VR(MS), and each SN from VR(R) up to it that
// is not complete gets a NACK. With VR(R) = 10, VR(MS) = 14 and SNs 11 and 13 complete, 10 and 12
// are reported. The same code serves for sizing and for writing, so both follow the same rules. A
// buffer below the minimum length gives 0.
int RlcAm::make_status_pdu(uint8_t* buff, int buff_size, uint8_t is_data, int* p_nack_sn_cnt) {
    if (buff_size < RLC_STATUS_PDU_MIN_LENG)
        return 0;
    rlc_am_status_pdu_info_t info;
    info.ack_sn = _vrms;
    info.nack_cnt = 0;
    const uint16_t n = rlc_am_sn_offset(_vrms, _vrr);
    for (uint16_t i = 0; i < n; i++) {
        const uint16_t sn = static_cast<uint16_t>((_vrr + i) % RLC_AM_SN_MOD);
        const rlc_am_rx_pdu_buff_t* buf = prx_pdu_buff[sn];
        if (buf != nullptr && buf->pdu_state == amd_pdu_state_complete)
            continue;
        rlc_am_status_pdu_nack_info_t& nack = info.nack[info.nack_cnt++];
        nack = {sn, 0, 0, RLC_AM__SO_END};
        // A PDU of which nothing is stored is asked for whole, without offsets.
        if (buf == nullptr || buf->pdu_state != amd_pdu_state_segment)
            continue;
        // The first missing range only; later ones wait for a later STATUS PDU.
        uint32_t expected = 0;
        uint32_t so_end = RLC_AM__SO_END;
        for (const rlc_am_rx_pdu_segment_t* it = buf->segment_q.first(); it != nullptr;
             it = RlcAmRxSegmentQueue::next_of(it)) {
            // With 0-99 and 200-299 stored, the walk stops at the second element and asks for 100
            // to 199. If no element follows the gap, the range stays open to the end.
            if (it->so_start != expected) {
                so_end = it->so_start - 1u;
                break;
            }
            expected = it->so_end + 1u;
        }
        nack.offset_exist = 1;
        nack.so_start = static_cast<uint16_t>(expected);
        nack.so_end = static_cast<uint16_t>(so_end);
    }
    // Without is_data the writer gets no buffer and the call yields just the length.
    const int leng = rlc_status_pdu_write(is_data ? buff : nullptr, buff_size, &info);
    if (p_nack_sn_cnt != nullptr)
        *p_nack_sn_cnt = info.nack_cnt;
    if (is_data && info.nack_cnt > 0)
        print_status_pdu_info("->", info, RLC_MASK_NRI);
    return leng;
}
