// The acknowledged-mode entity at RRC's and the task's request: suspension, re-establishment
// (transmit SDUs kept or dropped, the receive buffer walked for SDUs that can still be
// completed, everything else back to its initial state) and the one-second SDU discard tick.
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_pdcp.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_text.h"

namespace {

// Handles suspension, re-establishment and timed SDU discard for an acknowledged-mode entity. The
// distance from sdu to sdu_pos tells how much of an SDU has been sent, and that decides whether it
// is rewound, dropped or left alone. Transmit walks hold newtxMutex and keep the buffer-status
// totals in rntiInstance in step with the queue. Re-establishment settles the transmit queue,
// salvages received data using the old receive state, and only then resets that state. Discard on
// the tick and on re-establishment share drop_expired_sdu().
uint32_t sent_of(const rlc_sdu_buff_t* sdu) {
    return static_cast<uint32_t>(sdu->sdu_pos - sdu->sdu);
}

// Taken off discard_timeout at each call of decrease_discard_timeout(), so the timeouts are in
// milliseconds and run true only if that method is called once a second.
constexpr uint32_t kDiscardTickMs = 1000;

}  // namespace

void RlcAm::suspend() {
    rlc_print(RLC_MASK_RES, "%s] r=0x%x l=%s lcid=%d\n", __func__, rnti(), get_rlc_link(link()),
              ctxt_id);
    is_suspend = 1;
    // Sampled before stopTimers(), so the flags set below describe the timers as they were. A
    // restart already owed counts too, which keeps it owed through a second suspend().
    const bool reordering = _reordering_timer != nullptr || is_reordering_owed;
    // A negative _poll_sn means no poll is outstanding, so no restart is then recorded even if the
    // timer was running.
    const bool polling = _poll_retx_timer != nullptr || is_poll_retx_owed;
    stopTimers();
    // Its gap is still there on resumption: the first PDU or tick after it starts it again.
    is_reordering_owed = reordering ? 1 : 0;
    // So is its unanswered poll: with everything sent, nothing else would ever ask the peer
    // again for the STATUS PDU the poll's PDUs wait for.
    is_poll_retx_owed = polling && _poll_sn >= 0 ? 1 : 0;
}

// Takes the pending control PDUs back out of the buffer-status totals, using the count and size
// that buf_stat reports. With a count of 2 and a size of 9, the totals fall by 2 PDUs and 9 bytes.
// A null buf_stat is logged and nothing is changed.
void RlcAm::initStatusPdu(uint32_t mask) {
    if (buf_stat == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] lcid=%d buf_stat=NULL\n", __func__, ctxt_id);
        return;
    }
    const uint32_t cnt = buf_stat->get_control_pdu_count();
    const uint32_t size = buf_stat->get_control_pdu_size();
    if (cnt == 0 && size == 0)
        return;
    if (rntiInstance != nullptr)
        rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_control,
                                         static_cast<uint16_t>(cnt), size,
                                         RLC_MASK_TBS | RLC_MASK_RRP, __func__, __LINE__);
    rlc_print(static_cast<int32_t>(mask), "%s] decrease_buff_stat lcid=%d cnt=%d size=%d\n",
              __func__, ctxt_id, cnt, size);
}

// The order matters: reestablish_rx_pdu() reads _vrr, vrr__tobe_reassemble and
// segment_so__tobe_reassemble, so it has to run before initStateVariables(). Channels up to 2,
// which LTE gives to the signalling bearers SRB1 and SRB2, lose all their transmit SDUs; higher
// ones keep those that have not expired.
void RlcAm::reestablish() {
    if (ctxt_id <= 2)
        RemoveAllTxSdu(RLC_MASK_RES);
    else
        reestablish_tx_sdu();
    reestablish_rx_pdu();
    remove_retx_pdu_q();
    clear_tx_pdu_buff(RLC_MASK_RES);
    initStateVariables();
    initStatusPdu(RLC_MASK_RES);
    stopTimers();
}

// Sends the requested discard reports, corrects the buffer status and frees the SDU. Both callers
// hold newtxMutex and fetch the next element first, because sdu must not be used after this
// returns. The reports come before the free since they read its fields.
void RlcAm::drop_expired_sdu(rlc_sdu_buff_t* sdu, uint8_t with_reports) {
    const uint32_t sent = sent_of(sdu);
    if (with_reports) {
        if (sdu->report_msg_type != 0)
            snd_report_cnf(static_cast<int8_t>(sdu->eb_id), sdu->report_msg_type,
                           RLC_REPORT_DISCARDTIMEOUT, sdu->svc_id);
        if (sdu->pdu_cnf)
            confirm_pdcp_pdu(static_cast<int8_t>(sdu->lc_id), sdu->pdcp_sn,
                             RLC_REPORT_DISCARDTIMEOUT, sdu->went_whole ? 0 : 1);
    }
    // Only the unsent part is still counted as waiting: with leng=1000 and 300 bytes sent, one SDU
    // and 700 bytes come off. A fully sent SDU has nothing left to subtract.
    const uint32_t unsent = sdu->leng - sent;
    if (unsent > 0 && rntiInstance != nullptr)
        rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_newtx, 1, unsent, RLC_MASK_TBS,
                                         __func__, __LINE__);
    free_tx_sdu(sdu);
}

// Rewinds the SDUs that may still be sent and drops the expired ones. Without rntiInstance there
// is neither a mutex nor totals to work with, so the queue is left as it is.
void RlcAm::reestablish_tx_sdu() {
    if (rntiInstance == nullptr)
        return;
    MwLockGuard hold(*rntiInstance->newtxMutex);
    rlc_print(RLC_MASK_RES, "%s] r=0x%x lcid=%d tx_sdu_q.size=%d\n", __func__, rnti(), ctxt_id,
              static_cast<int>(tx_sdu_q.size));
    rlc_sdu_buff_t* next = nullptr;
    for (rlc_sdu_buff_t* sdu = tx_sdu_q.first(); sdu != nullptr; sdu = next) {
        // Fetched now because drop_expired_sdu() may free the current element.
        next = RlcSduQueue::next_of(sdu);
        const uint32_t sent = sent_of(sdu);
        rlc_print(RLC_MASK_RES, "%s] r=0x%x lcid=%d sps_sn=%d ack_leng=%d sdu_pos=%d leng=%d\n",
                  __func__, rnti(), ctxt_id, sdu->sps_sn, sdu->ack_leng, sent, sdu->leng);
        // An SDU without is_discard never expires, whatever its discard_timeout holds.
        if (!sdu->is_discard || sdu->discard_timeout > 0) {
            // Kept: sent again from its first byte.
            if (sent > 0) {
                rlc_print(RLC_MASK_RES,
                          "%s] r=0x%x lcid=%d sps_sn=%d ack_leng=%d(->0) leng=%d "
                          "resending_len=%d\n",
                          __func__, rnti(), ctxt_id, sdu->sps_sn, sdu->ack_leng, sdu->leng, sent);
                // Bytes already sent count as waiting again. With leng=1000, a position of 300
                // adds 300 bytes but no SDU, as a partly sent one is still counted; a position of
                // 1000 adds 1000 bytes and one SDU.
                rntiInstance->increase_buff_stat(ctxt_id, rlc_pdu__data_type_newtx,
                                                 sent == sdu->leng ? 1 : 0, sent, 1, RLC_MASK_TBS,
                                                 __func__, __LINE__);
            }
            // The whole SDU goes out again, so earlier partial acknowledgements must not count
            // towards it.
            sdu->ack_leng = 0;
            sdu->sdu_pos = sdu->sdu;
            continue;
        }
        // The two branches differ only in what they log; the SDU is dropped either way.
        if (sent == 0)
            rlc_print(MW_MASK_ABN,
                      RLC_YELLOW
                      "%s] sdu_pos-sdu=0 r=0x%x lcid=%d sn=%d leng=%d "
                      "report_msg_type=0x%x pdu_cnf=%d\n" RLC_COLOR_END,
                      __func__, rnti(), ctxt_id, sdu->pdcp_sn, sdu->leng, sdu->report_msg_type,
                      sdu->pdu_cnf);
        else
            rlc_print(MW_MASK_ABN,
                      RLC_YELLOW
                      "%s] sdu_pos-sdu=%d r=0x%x lcid=%d sn=%d leng=%d ack_leng=%d "
                      "report_msg_type=0x%x pdu_cnf=%d\n" RLC_COLOR_END,
                      __func__, sent, rnti(), ctxt_id, sdu->pdcp_sn, sdu->leng, sdu->ack_leng,
                      sdu->report_msg_type, sdu->pdu_cnf);
        // A suspended entity already reported it (and cleared both requests).
        drop_expired_sdu(sdu, 1);
    }
}

// Walks the receive buffers in SN order from _vrr, passing on each segment not yet reassembled
// that can start or continue an SDU. Any gap in SNs or bytes drops the SDU in progress, so pieces
// from either side of a hole are never joined. Buffers and segments are released on the way.
void RlcAm::reestablish_rx_pdu() {
    rlc_print(RLC_MASK_RES,
              "%s] lcid=%d vts=%d vta=%d vrr=%d vrms=%d vrh=%d vrx=%d vrmr=%d vrr__tobe=%d "
              "so_start__tobe=%d\n",
              __func__, ctxt_id, _vts, _vta, _vrr, _vrms, _vrh, _vrx,
              (_vrr + RLC_AM_WINDOW_SIZE) % RLC_AM_SN_MOD, vrr__tobe_reassemble,
              segment_so__tobe_reassemble);
    // The SN that would directly continue the data handled so far. Skipped slots do not advance
    // it: if 5 is stored, 6 is null and 7 is stored, it is still 6 when 7 is reached, which
    // reveals the gap.
    uint16_t expected = _vrr % RLC_AM_SN_MOD;
    // The bound is inclusive, so the SN exactly one window above _vrr is visited as well.
    for (int i = 0; i <= RLC_AM_WINDOW_SIZE; i++) {
        const uint16_t sn = static_cast<uint16_t>((_vrr + i) % RLC_AM_SN_MOD);
        rlc_am_rx_pdu_buff_t* buf = prx_pdu_buff[sn];
        if (buf == nullptr)
            continue;
        // The PDU where reassembly had stopped resumes at its saved offset; any other starts at
        // byte 0.
        uint32_t next_offset = sn == vrr__tobe_reassemble ? segment_so__tobe_reassemble : 0;
        // A buffer in this state is not freed here but left for clear_rx_pdu_buff() after the
        // walk.
        if (buf->pdu_state == amd_pdu_state_none) {
            if (reassembleBlock != nullptr)
                rlc_print(RLC_MASK_RES,
                          "%s] state=none rx_pdu[%d].state=%d clear reassembleBlock len=%d \n",
                          __func__, sn, buf->pdu_state, reassembleBlock->Length());
            drop_reassembly("state=none");
            continue;
        }
        if (sn != expected && reassembleBlock != nullptr) {
            rlc_print(RLC_MASK_RES,
                      "%s] vrr_expected=%d rx_pdu.sn=%d state=%d release reassembleBlock=%p "
                      "len=%d\n",
                      __func__, expected, sn, buf->pdu_state, static_cast<void*>(reassembleBlock),
                      reassembleBlock->Length());
            drop_reassembly("sn gap");
        }
        // fifo_get() unlinks each segment, so the queue is empty by the time the buffer is freed.
        while (rlc_am_rx_pdu_segment_t* seg = buf->segment_q.fifo_get()) {
            rlc_print(RLC_MASK_RES | MW_MASK_ESS,
                      "%s] sn=%d state=%d so_start=%d segment fi=%d li=%d so_start=%d so_end=%d "
                      "is_reass=%d]\n",
                      __func__, sn, buf->pdu_state, next_offset, seg->fi, seg->li, seg->so_start,
                      seg->so_end, seg->is_reassembled);
            // Segments already reassembled are not delivered twice; they only move next_offset
            // forward.
            if (!seg->is_reassembled) {
                const uint8_t fi = seg->fi & 3;
                // With fi 0 or 1 the data begins at the first byte of an SDU, so missing bytes
                // before it do no harm. With fi 2 or 3 it continues an SDU and must start exactly
                // at next_offset: if 40 is expected and so_start is 60, bytes 40 to 59 are missing
                // and the SDU is dropped.
                if (fi == 0 || fi == 1 || seg->so_start == next_offset) {
                    // The buffer is cleared after this walk: no later try.
                    if (reassemble_rx_pdu_segment(static_cast<int8_t>(fi), seg->li, seg->sdu, 1) !=
                        0)
                        drop_reassembly("no block");
                } else {
                    // Bytes before this part are missing.
                    drop_reassembly(fi == 3 ? "fi=3 mid byte is not received->"
                                            : "fi=2 mid byte is not received->");
                }
            }
            // so_end is inclusive, so 39 makes 40 the next expected byte. The end marker is kept
            // unchanged because the check after the loop compares against it.
            next_offset = seg->so_end == RLC_AM__SO_END ? seg->so_end : seg->so_end + 1u;
            // The memory belongs to a pool, so the destructor is called by hand and the block
            // handed back instead of deleted. Read what is needed from seg before this point.
            seg->~rlc_am_rx_pdu_segment_t();
            if (gRlc != nullptr)
                gRlc->m_pool_rx_pdu_seg->PutMemoryItem(seg, __func__, __LINE__);
        }
        if (next_offset != RLC_AM__SO_END && reassembleBlock != nullptr) {
            // The stored data stops short of the PDU's end: the SDU in progress lost its
            // bytes there, as at an SN gap.
            rlc_print(RLC_MASK_RES,
                      "%s] sn=%d state=%d so_expect=%d short of the end release reassembleBlock=%p "
                      "len=%d\n",
                      __func__, sn, buf->pdu_state, next_offset,
                      static_cast<void*>(reassembleBlock), reassembleBlock->Length());
            drop_reassembly("pdu end is not received");
        }
        rlc_print(RLC_MASK_GPL, "%20s] [%d] fre   prx_pdu_buff[%d]=%p\n", __func__, ctxt_id, sn,
                  static_cast<void*>(buf));
        free_rx_pdu_buff(sn);
        expected = static_cast<uint16_t>((sn + 1) % RLC_AM_SN_MOD);
    }
    // Anything left outside the window goes too.
    clear_rx_pdu_buff(RLC_MASK_RES, __func__, __LINE__);
}

// Ages the discard timers by one tick, then drops or reports SDUs that have run out.
void RlcAm::decrease_discard_timeout() {
    if (rntiInstance == nullptr)
        return;
    // The tick also stands in for a PDU that never comes: what a timer entry was wanting for
    // is tried again here at the latest.
    restart_lost_timers(__func__, __LINE__);
    MwLockGuard hold(*rntiInstance->newtxMutex);
    // Ageing has its own pass because the next loop can stop early; merged, SDUs behind a partly
    // sent one would stop ageing. The value stops at 0: 2500 goes to 1500, 500, then 0.
    for (rlc_sdu_buff_t* sdu = tx_sdu_q.first(); sdu != nullptr; sdu = RlcSduQueue::next_of(sdu)) {
        if (sdu->is_discard)
            sdu->discard_timeout =
                sdu->discard_timeout > kDiscardTickMs ? sdu->discard_timeout - kDiscardTickMs : 0;
    }
    rlc_sdu_buff_t* next = nullptr;
    for (rlc_sdu_buff_t* sdu = tx_sdu_q.first(); sdu != nullptr; sdu = next) {
        next = RlcSduQueue::next_of(sdu);
        if (!sdu->is_discard)
            continue;
        const uint32_t sent = sent_of(sdu);
        rlc_print(MW_MASK_ABN,
                  "%s] r=0x%x lcid=%d sn=%d timeout=%d len=%d sdu_pos-sdu=%d ack_len=%d "
                  "report_msg_type=0x%x pdu_cnf=%d\n",
                  __func__, rnti(), ctxt_id, sdu->pdcp_sn, static_cast<int>(sdu->discard_timeout),
                  sdu->leng, sent, sdu->ack_leng, sdu->report_msg_type, sdu->pdu_cnf);
        if (sdu->discard_timeout > 0)
            continue;
        // Nothing of this SDU has gone out, so it can be removed whole, suspended or not.
        if (sent == 0) {
            rlc_print(MW_MASK_NOR,
                      RLC_YELLOW "%s] sdu_pos-sdu=0 r=0x%x lcid=%d sn=%d leng=%d\n" RLC_COLOR_END,
                      __func__, rnti(), ctxt_id, sdu->pdcp_sn, sdu->leng);
            drop_expired_sdu(sdu, 1);
            continue;
        }
        // Expired SDUs behind this one stay queued at 0 and are looked at again on the next tick.
        if (!is_suspend) {
            // A partly sent SDU is completed, not cut: it and all behind it wait.
            rlc_print(MW_MASK_NOR, RLC_YELLOW "%s] normal r=0x%x lcid=%d sn=%d\n" RLC_COLOR_END,
                      __func__, rnti(), ctxt_id, sdu->pdcp_sn);
            break;
        }
        rlc_print(MW_MASK_ABN,
                  RLC_YELLOW
                  "%s] suspend r=0x%x lcid=%d sn=%d leng=%d sdu_pos-sdu=%d "
                  "report_msg_type=0x%x pdu_cnf=%d\n" RLC_COLOR_END,
                  __func__, rnti(), ctxt_id, sdu->pdcp_sn, sdu->leng, sent, sdu->report_msg_type,
                  sdu->pdu_cnf);
        // Reported once; a later re-establishment drops it without a second report.
        if (sdu->report_msg_type != 0) {
            snd_report_cnf(static_cast<int8_t>(sdu->eb_id), sdu->report_msg_type,
                           RLC_REPORT_DISCARDTIMEOUT, sdu->svc_id);
            // Clearing the request also keeps the following ticks from repeating the report, since
            // the SDU stays queued while suspended.
            sdu->report_msg_type = 0;
        }
        if (sdu->pdu_cnf) {
            confirm_pdcp_pdu(static_cast<int8_t>(sdu->lc_id), sdu->pdcp_sn,
                             RLC_REPORT_DISCARDTIMEOUT, 0);
            sdu->pdu_cnf = 0;
        }
    }
}
