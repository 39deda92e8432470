// The unacknowledged-mode entity's life and its receive side: construction and destruction,
// suspension, re-establishment and the reassembly of every UMD PDU on arrival.
#include "rlc_um.h"

#include <new>

#include "mw_alloc.h"
#include "mw_timer.h"
#include "rlc.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_rrc.h"
#include "rlc_text.h"
#include "rlc_umd_pdu_format.h"

// decode_rlc_um_data_pdu constructs this type in place in a pool item, so a field added to it must
// not make it outgrow the item.
static_assert(sizeof(rlc_um_rx_pdu_segment_t) <= rlc_pool_item_size(24), "um rx segment item");

RlcUm::RlcUm()
    : _um_service_type(um_service_type_none),
      pdcp_next_tx_sn(0),
      _reordering_mutex(new MwMutex),
      _reordering_timer(nullptr),
      _reordering_start_time(0),
      rx_pdu_buff(),
      _stat_reorder_start_cnt(0),
      _stat_reorder_stop_cnt(0),
      _stat_reorder_timeout_cnt(0),
      rsvd_2(0) {
    initStateVariables();
    s_new(_reordering_mutex, sizeof(MwMutex), __func__, __LINE__);
    // A slot's index is its SN, which lets the receive path index the array directly.
    for (int i = 0; i < RLC_UM_SN_MOD; i++)
        rx_pdu_buff[i].sn = static_cast<uint8_t>(i);
}

RlcUm::~RlcUm() {
    // The timer goes first and the mutex last, since timeout_reordering locks that mutex.
    stopTimers();
    RemoveAllTxSdu(MW_MASK_ABN);
    clear_rx_pdu_buff(MW_MASK_ABN, __func__, __LINE__);
    s_delete(_reordering_mutex, sizeof(MwMutex), __func__, __LINE__);
    delete _reordering_mutex;
    _reordering_mutex = nullptr;
}

void RlcUm::initStateVariables() {
    _vtus = 0;
    _vrur = 0;
    // -1 lies outside the SN range 0 to 31, so it matches no PDU; the field is signed for this.
    _vrux = -1;
    _vruh = 0;
    // Starting at 31 makes 0 the next expected SN, as (31 + 1) % 32 = 0. A first PDU with any
    // other SN is treated as following a gap.
    last_submitted_rx_sn = RLC_UM_SN_MOD - 1;
    vrr__tobe_reassemble = 0;
}

void RlcUm::stopTimers() {
    // The stop is counted only when a timer was running, so repeated calls are harmless to the
    // counter. Clearing the handle makes a late expiry stale in timeout_reordering.
    if (_reordering_timer != nullptr && gRlc != nullptr) {
        gRlc->StopTimer(_reordering_timer);
        _stat_reorder_stop_cnt++;
    }
    _reordering_timer = nullptr;
    _reordering_start_time = 0;
}

void RlcUm::free_rx_segments(rlc_um_rx_pdu_buff_t& slot) {
    while (rlc_um_rx_pdu_segment_t* seg = slot.segment_q.fifo_get()) {
        // The element was built by placement new, so its destructor is called by hand before the
        // raw memory returns to the pool.
        seg->~rlc_um_rx_pdu_segment_t();
        if (gRlc != nullptr)
            gRlc->m_um_rx_pdu_seg_pool->PutMemoryItem(seg, __func__, __LINE__);
    }
}

void RlcUm::clear_rx_pdu_buff(int32_t pnt_level, const char* func, int line) {
    for (int i = 0; i < RLC_UM_SN_MOD; i++) {
        rlc_um_rx_pdu_buff_t& slot = rx_pdu_buff[i];
        // An unused slot holds neither elements nor a block, so there is nothing to give back.
        if (!slot.used)
            continue;
        rlc_print(pnt_level, "%s] i=%d segment_q.size=%d (%s:%d)\n", __func__, i,
                  static_cast<int>(slot.segment_q.size), func, line);
        // The elements point into the slot's block and are therefore dropped before the block is
        // released.
        free_rx_segments(slot);
        rlc_print(pnt_level, "%s] r=0x%x lcid=%d msgBlock=%p\n", __func__, rnti(), ctxt_id,
                  static_cast<void*>(slot.mem_chunk));
        if (slot.mem_chunk != nullptr)
            slot.mem_chunk->Release(__func__, __LINE__);
        slot.mem_chunk = nullptr;
        slot.used = 0;
    }
}

void RlcUm::suspend() {
    rlc_print(RLC_MASK_RES, "%s] r=0x%x l=%s lcid=%d\n", __func__, rnti(), get_rlc_link(link()),
              ctxt_id);
    // Receive slots, queued SDUs and the SN variables stay as they are; rcv_pdu_ind reads this
    // flag to decide whether to take a PDU.
    is_suspend = 1;
    stopTimers();
}

void RlcUm::reestablish() {
    reestablish_tx_sdu();
    // Must run before initStateVariables, because its walk starts at _vrur and ends at _vruh,
    // which the reset sets to 0.
    reestablish_rx_pdu();
    initStateVariables();
    stopTimers();
}

void RlcUm::reestablish_rx_pdu() {
    rlc_print(RLC_MASK_RES, "%s] r=0x%x lcid=%d vtus=%d vrur=%d vruh=%d vrux=%d\n", __func__,
              rnti(), ctxt_id, _vtus, _vrur, _vruh, _vrux);
    // At most one walk round the circle.
    for (int n = 0; n < RLC_UM_SN_MOD && _vrur != _vruh; n++) {
        if (rx_pdu_buff[_vrur].used) {
            rlc_print(RLC_MASK_RES, "%s] r=0x%x lcid=%d vrur=%d vruh=%d rx_pdu_buff[%d].used=%d\n",
                      __func__, rnti(), ctxt_id, _vrur, _vruh, _vrur, 1);
            reassemble_rx_pdu(RLC_MASK_RES);
        } else {
            rlc_print(RLC_MASK_RES,
                      "%s] r=0x%x lcid=%d vrur(%d) != vruh(%d) rx_pdu_buff[%d].used=0\n", __func__,
                      rnti(), ctxt_id, _vrur, _vruh, _vrur);
        }
        // Advances past empty slots as well, otherwise the walk would stay on the first one.
        update_vrur();
    }
    // Takes whatever lies outside the walked range, so no block survives the re-establishment.
    clear_rx_pdu_buff(RLC_MASK_RES, __func__, __LINE__);
}

void RlcUm::timeout_reordering(void* timer_data) {
    MwLockGuard hold(*_reordering_mutex);
    // Nothing starts t-Reordering on this entity: an expiry is always stale.
    if (_reordering_timer == nullptr || timer_data != _reordering_timer) {
        rlc_print(RLC_MASK_ROD, "%s] reordering_tid=0 \n", __func__);
        return;
    }
    _stat_reorder_timeout_cnt++;
    _reordering_timer = nullptr;
    _reordering_start_time = 0;
}

// ---- reception ----

void RlcUm::rcv_pdu_ind(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    rlc_mix_print(RLC_MASK_NRP, mblk->rd_ptr(), mblk->Length(), "%s] r=0x%x lcid=%d", __func__,
                  rnti(), ctxt_id);
    // A PDU that arrives while the entity is suspended and the re-establishment is not complete
    // makes the RLC report completion to RRC. The PDU itself is dropped.
    if (is_suspend && rntiInstance != nullptr && !rntiInstance->is_reestablish_cplt) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%s lcid=%d suspend=1 reestablish_cplt=0\n", __func__,
                  rnti(), get_rlc_link(link()), ctxt_id);
        if (gRlc != nullptr)
            gRlc->m_rrcInterface->snd_rlc_rrc_reestablish_cplt(rnti(), link());
        mblk->Release(__func__, __LINE__);
        return;
    }
    const int32_t leng = mblk->Length();
    // The length is tested first, so rcv_data_pdu, which reads the header at once, never sees an
    // empty block. On 0 the block has already been released by the reassembly and must not be
    // touched; on any failure it still belongs to this method.
    if (leng <= 0 || leng > 0xFFFF ||
        rcv_data_pdu(mblk, mblk->rd_ptr(), static_cast<uint16_t>(leng)) != 0) {
        rlc_print(MW_MASK_ABN, "%s] msgBlock=%p\n", __func__, static_cast<void*>(mblk));
        mblk->Release(__func__, __LINE__);
    }
}

int RlcUm::rcv_data_pdu(MwMsgBlock* msgBlock, uint8_t* pdu, uint16_t pdu_leng) {
    // The SN indexes the 32 receive slots, so this path relies on the header reader returning 0 to
    // 31.
    const uint8_t sn = rlc_umd_pdu_read_header(pdu).sn;
    msgBlock->setLayerInfo(MW_BLK_RLC, rnti(), link(), ctxt_id, 0, sn);
    const int ret = decode_rlc_um_data_pdu(msgBlock, pdu, pdu_leng);
    if (ret != 0) {
        rlc_print(MW_MASK_ABN, "%s] decode_rlc_um_data_pdu err[ret=%d]\n", __func__, ret);
        return -1;
    }
    // No window and no reordering: the PDU is reassembled the moment it arrives.
    _vrur = sn;
    reassemble_rx_pdu(RLC_MASK_NRI);
    update_vrur();
    update_vruh(sn);
    return 0;
}

int RlcUm::decode_rlc_um_data_pdu(MwMsgBlock* msgBlock, uint8_t* pdu, uint16_t pdu_leng) {
    // The shortest PDU is one header byte and one data byte; a length of 1 would give an element
    // without data.
    if (pdu_leng < RLC_UM_MIN_PDU_LEN) {
        rlc_mix_print(MW_MASK_ABN, pdu, pdu_leng, "%s:%d] need=2 remained_pdu_leng=%d", __func__,
                      __LINE__, pdu_leng);
        return -1;
    }
    const rlc_umd_pdu_hdr_t hdr = rlc_umd_pdu_read_header(pdu);
    const uint8_t fi = hdr.fi;
    const uint8_t sn = hdr.sn;
    // Every UMD PDU holds one element: E is not read, whatever follows byte 0 is data.
    rlc_mix_print(RLC_MASK_NRI, pdu, pdu_leng,
                  "%s:%d] r=0x%x lcid=%d fi=%d ext=%d rx_sn=%d mem=%p vrur=%d vrux=%d vruh=%d",
                  __func__, __LINE__, rnti(), ctxt_id, fi, 0, sn, static_cast<void*>(msgBlock),
                  _vrur, _vrux, _vruh);
    rlc_um_rx_pdu_buff_t& slot = rx_pdu_buff[sn];
    if (slot.used) {
        // An unreassembled PDU of the same SN cannot stay behind the new one.
        free_rx_segments(slot);
        if (slot.mem_chunk != nullptr)
            slot.mem_chunk->Release(__func__, __LINE__);
        slot.mem_chunk = nullptr;
        slot.used = 0;
    }
    slot.sn = sn;
    void* mem = gRlc != nullptr
                    ? gRlc->m_um_rx_pdu_seg_pool->GetMemoryItem("um_rx_seg", __func__, __LINE__)
                    : nullptr;
    // The slot is still unused and holds no block here, so the caller's release is the only one.
    if (mem == nullptr)
        return -1;
    auto* seg = new (mem) rlc_um_rx_pdu_segment_t();
    seg->fi = fi;
    seg->is_reassembled = 0;
    // For a 10-byte PDU the element is 9 bytes long and starts at byte 1. It is a pointer into the
    // block, not a copy, so the block must outlive the element.
    seg->li = static_cast<uint16_t>(pdu_leng - 1);
    seg->sdu_pos = pdu + 1;
    slot.segment_q.fifo_put(seg);
    rlc_print(RLC_MASK_NRI, "%s] segment idx=%d fi=%d li=%d so_start=%d so_end=%d\n", __func__, 0,
              fi, seg->li, 0, seg->li - 1);
    rlc_print(RLC_MASK_NRI, "%s] tmp_pdu.segment_q.size=%u\n", __func__,
              static_cast<unsigned>(slot.segment_q.size));
    // Marked used only after the last step that can fail; from here the slot owns the block, and
    // reassemble_rx_pdu or clear_rx_pdu_buff releases it.
    slot.used = 1;
    slot.mem_chunk = msgBlock;
    show_rx_umd_pdu_segment_info(&slot, "    <- UM DATA  ", RLC_MASK_NRI);
    return 0;
}

void RlcUm::reassemble_rx_pdu(int32_t pnt_level) {
    rlc_um_rx_pdu_buff_t& slot = rx_pdu_buff[_vrur];
    // The slot at _vrur must have been filled by decode_rlc_um_data_pdu; an empty one is logged
    // and changes no counter or state.
    if (!slot.used) {
        rlc_print(MW_MASK_ABN, RLC_RED "%s] r=0x%x lcid=%d vrur=%d used=%d\n" RLC_COLOR_END,
                  __func__, rnti(), ctxt_id, _vrur, slot.used);
        return;
    }
    if (gRlc != nullptr) {
        // Counted at reassembly, so a PDU refused by the decoder is in neither the period counter
        // nor the total.
        gRlc->tl_stat_rlc.rx_drb3.pdu_rcv_cnt++;
        gRlc->tl_stat_rlc.total_rx_drb3.pdu_rcv_cnt++;
    }
    // After SN 31 the expected one is 0. After SN 4 it is 5, so both 6 and a repeated 4 count as a
    // gap.
    if (_vrur != (last_submitted_rx_sn + 1) % RLC_UM_SN_MOD) {
        // A gap: the SDU in progress has lost its continuation.
        rlc_print(pnt_level,
                  "%s] r=0x%x lcid=%d vrur=%d last_submitted_rx_sn=%d reassembleBlock=%p\n",
                  __func__, rnti(), ctxt_id, _vrur, last_submitted_rx_sn,
                  static_cast<void*>(reassembleBlock));
        drop_reassembly("sn gap");
    }
    while (rlc_um_rx_pdu_segment_t* seg = slot.segment_q.fifo_get()) {
        // Unacknowledged: an element that cannot be taken ends the SDU it belongs to.
        if (reassemble_rx_pdu_segment(static_cast<int8_t>(seg->fi), seg->li, seg->sdu_pos, 0) != 0)
            drop_reassembly("no block");
        rlc_print(pnt_level, "%s] r=0x%x lcid=%d vrur=%d segment fi=%d li=%d\n", __func__, rnti(),
                  ctxt_id, _vrur, seg->fi, seg->li);
        // The log line above still reads the element, so it is destroyed and returned to the pool
        // only now.
        seg->~rlc_um_rx_pdu_segment_t();
        if (gRlc != nullptr)
            gRlc->m_um_rx_pdu_seg_pool->PutMemoryItem(seg, __func__, __LINE__);
    }
    // Advanced even if the SDU was dropped, so the next PDU in sequence is not taken for another
    // gap.
    last_submitted_rx_sn = _vrur;
    rlc_print(pnt_level, "%s] r=0x%x lcid=%d vrur=%d release msgBlock=%p\n", __func__, rnti(),
              ctxt_id, _vrur, static_cast<void*>(slot.mem_chunk));
    // Released after the loop because each element's sdu_pos points into this block. Clearing the
    // slot then keeps a later PDU of the same SN, or clear_rx_pdu_buff, from releasing it twice.
    if (slot.mem_chunk != nullptr)
        slot.mem_chunk->Release(__func__, __LINE__);
    slot.mem_chunk = nullptr;
    slot.used = 0;
}
