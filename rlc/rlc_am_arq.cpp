// The acknowledged-mode entity's ARQ: the STATUS PDU planned into a grant and written, STATUS
// PDUs from the peer (acknowledged PDUs freed and their SDUs confirmed, NACKed data queued for
// retransmission, the retransmission limit reported), and the expiries of its three timers.
#include <string.h>

#include <new>

#include "mw_alloc.h"
#include "mw_timer.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_am_count.h"
#include "rlc_buffer_stat.h"
#include "rlc_mac.h"
#include "rlc_pdcp.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_rrc.h"
#include "rlc_seq_num.h"
#include "rlc_switches.h"
#include "rlc_text.h"

namespace {

// Maps an SN to one bit of a 64-bit set. The shift is defined only while RLC_AM_SN_MOD is at most
// 64, so a larger modulus would need a wider set here and in nacked_set().
uint64_t sn_bit(uint16_t sn) {
    return 1ull << (sn % RLC_AM_SN_MOD);
}

// Folds the NACK list into a bit set so that later loops test an SN with one AND. Several NACKs of
// the same SN, such as separate byte ranges, collapse into one bit, and an empty list gives 0.
uint64_t nacked_set(const rlc_am_status_pdu_info_t& info) {
    uint64_t set = 0;
    for (uint16_t i = 0; i < info.nack_cnt; i++)
        set |= sn_bit(info.nack[i].nack_sn);
    return set;
}

}  // namespace

// Counts retransmission passes over a PDU rather than single NACKs, and returns true once the
// count exceeds the configured maximum. retx_pass_end holds, per SN, the byte offset that the
// current pass has reached. With 100 data bytes, NACKs of 0-49 and then 50-99 count as one pass,
// and a further NACK of 0-49 starts pass two.
bool RlcAm::count_retx_over(rlc_am_tx_pdu_buff_t* pdu, uint16_t so_start, uint16_t so_end) {
    uint16_t& reached = retx_pass_end[pdu->sn % RLC_AM_SN_MOD];
    // so_end is inclusive while the stored end is exclusive, hence the +1. The RLC_AM__SO_END
    // marker stands for the end of the data field.
    const uint16_t end =
        so_end >= RLC_AM__SO_END ? pdu->data_field_size : static_cast<uint16_t>(so_end + 1u);
    // A range starting before the point already reached goes over the same bytes again, so it
    // opens a new pass. The first NACK of a PDU always does, whatever an earlier user of this SN
    // left in the slot.
    if (pdu->retx_cnt == 0 || so_start < reached) {
        // The count stops at UINT8_MAX, because wrapping to 0 would make the PDU look as if it had
        // never been retransmitted.
        if (pdu->retx_cnt < UINT8_MAX)
            pdu->retx_cnt++;
        // This may move the mark backwards: a new pass starting with bytes 0-49 sets it to 50, so
        // that a following 50-99 belongs to the same pass.
        reached = end;
    } else if (end > reached) {
        reached = end;
    }
    // The comparison is strict: with a maximum of 4, passes one to four return false and the fifth
    // returns true.
    return pdu->retx_cnt > config.max_retx_threshold;
}

// ---- STATUS PDU out ----

void RlcAm::print_status_pdu_info(const char* dir, const rlc_am_status_pdu_info_t& info,
                                  int32_t PNT_LEVEL) {
    rlc_print(PNT_LEVEL, "%s r=0x%x lcid=%d ack_sn=%d nack_cnt=%d\n", dir, rnti(), ctxt_id,
              info.ack_sn, info.nack_cnt);
    for (uint16_t i = 0; i < info.nack_cnt; i++)
        rlc_print(PNT_LEVEL, "    nack_sn=%d offset_exist=%d so_start=%d so_end=%d\n",
                  info.nack[i].nack_sn, info.nack[i].offset_exist, info.nack[i].so_start,
                  info.nack[i].so_end);
}

// The control bytes held in the buffer status act as the request flag: a report is due exactly
// while that size is not zero.
bool RlcAm::is_status_pdu_need() {
    return get_status_pdu_size() != 0;
}

// Without a buffer status the size is 0, which also makes is_status_pdu_need() false. Callers that
// got past that check can therefore use buf_stat without testing it.
uint16_t RlcAm::get_status_pdu_size() {
    return buf_stat != nullptr ? static_cast<uint16_t>(buf_stat->get_control_pdu_size()) : 0;
}

// Plans a STATUS PDU into what is left of a grant without sending it; write_status_pdu() produces
// the bytes later. Returns the planned length, 0 when suspended or when no report is due, and -1
// when there is no room or no list item. The remaining length is handed back unchanged unless an
// item was added.
int RlcAm::get_pdu_leng_list_item__control(RlcPduList* list, uint16_t remained_leng,
                                           uint16_t* returned_remain_leng, int8_t* reason) {
    *returned_remain_leng = remained_leng;
    const int prev = prev_leng_field(list);
    // Besides the prev bytes, one byte is set aside for this item and at least two must be left
    // for the PDU itself.
    if (remained_leng < prev + 3) {
        rlc_print(RLC_MASK_NTP, "%s] lcid=%d remained_leng=%d < prev=%d+3\n", __func__, ctxt_id,
                  remained_leng, prev);
        *reason = MPDU_REASON_INVTBLEN;
        return -1;
    }
    if (is_suspend) {
        *reason = MPDU_REASON_SUSPEND;
        return 0;
    }
    if (!is_status_pdu_need())
        return 0;
    // With 10 bytes remaining and prev = 2, the PDU may take up to 7. If it comes out as 4 bytes,
    // 10 - 2 - 4 - 1 = 3 bytes are handed back for further items.
    int limit = remained_leng - prev - 1;
    if (limit > RLC_STATUS_PDU_MAX_LENG)
        limit = RLC_STATUS_PDU_MAX_LENG;
    // This is a length-only run into a scratch buffer shared through gRlc. The result used here is
    // the size, and the NACK count is not asked for.
    const int size =
        make_status_pdu(gRlc->pdu_leng_buff_tmp, limit, MAKE_STATUS_PDU__LENGTH, nullptr);
    if (size >= 1) {
        if (put_list_item(list, rlc_pdu__data_type_control, static_cast<uint16_t>(size),
                          static_cast<uint16_t>(size), 1, nullptr) == nullptr) {
            *reason = MPDU_REASON_NOLOCALMEM;
            return -1;
        }
        *returned_remain_leng = static_cast<uint16_t>(remained_leng - prev - size - 1);
    } else {
        rlc_print(MW_MASK_ABN, "%s] make_status_pdu() pdu_leng=0\n", __func__);
    }
    // The size in the buffer status was set before this grant was known, so the planned PDU may
    // differ from it; the buffer status is then told the planned size.
    if (size != get_status_pdu_size()) {
        rlc_print(RLC_MASK_TBS, "%s] status-pdu leng=%d bufStat.control_pdu_size=%d\n", __func__,
                  size, get_status_pdu_size());
        buf_stat->increase(rlc_pdu__data_type_control, 1, static_cast<uint32_t>(size), RLC_MASK_TBS,
                           __func__, __LINE__);
    }
    return size;
}

// Writes the STATUS PDU into the caller's buffer, using at most limit bytes, and returns the bytes
// written or 0. When nothing could be built it returns before the accounting, so the request stays
// pending in the buffer status and the prohibit timer is not started.
uint16_t RlcAm::write_status_pdu(uint8_t* buff, uint16_t limit) {
    if (!is_status_pdu_need())
        return 0;
    int nack_cnt = 0;
    const int n = make_status_pdu(buff, limit, MAKE_STATUS_PDU__DATA, &nack_cnt);
    if (n <= 0) {
        rlc_print(MW_MASK_ABN, "%s] make_status_pdu() pdu_leng=0\n", __func__);
        return 0;
    }
    // Takes the sent bytes out of the buffer status, which is what is_status_pdu_need() reads.
    if (rntiInstance != nullptr)
        rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_control, 1,
                                         static_cast<uint32_t>(n), RLC_MASK_TBS, __func__,
                                         __LINE__);
    // The prohibit timer starts only once a PDU has really been written. A report requested while
    // it runs is remembered in is_trigger_status_report and picked up by
    // timeout_status_prohibit().
    start_status_prohibit_timer(__func__, __LINE__, MW_MASK_TMR);
    rlc_mix_print(RLC_MASK_NTP, buff, n, "-> STATUS-PDU r=0x%x lcid=%d nack_cnt=%d", rnti(),
                  ctxt_id, nack_cnt);
    _stat_total_ctrl_snd_cnt++;
    _stat_total_ctrl_snd_size += static_cast<uint32_t>(n);
    tl_count([](auto& g) { g.sts_snd_cnt++; });
    return static_cast<uint16_t>(n);
}

// ---- STATUS PDU in ----

int RlcAm::decode_status_pdu(rlc_am_status_pdu_info_t* info, const uint8_t* pdu, uint16_t pdu_len) {
    rlc_status_pdu_read_stat_t stat;
    if (rlc_status_pdu_read(pdu, pdu_len, info, &stat) != 0) {
        rlc_mix_print(MW_MASK_ABN, pdu, pdu_len, "%s] r=0x%x len=%d ack_sn=%d or a nack_sn > 63",
                      __func__, rnti(), pdu_len, info->ack_sn);
        return -1;
    }
    // Bad ranges and repeated entries are logged and do not reject the PDU; only a cut-short PDU
    // has its ACK_SN adjusted below.
    if (stat.bad_range != 0 || stat.repeated != 0 || stat.cut_short != 0)
        rlc_mix_print(MW_MASK_ABN, pdu, pdu_len,
                      "%s] r=0x%x lcid=%d so_end<so_start=%d repeated=%d cut_short=%d", __func__,
                      rnti(), ctxt_id, stat.bad_range, stat.repeated, stat.cut_short);
    // A PDU cut short acknowledges nothing from the first SN it could not describe in full: that
    // SN and those after it stay unacknowledged (ACK_SN = VT(A) when it describes none).
    if (stat.cut_short != 0) {
        const uint16_t cut = stat.cut_sn < 0 ? _vta : static_cast<uint16_t>(stat.cut_sn);
        // ACK_SN is only ever pulled back. With VT(A) = 10, ACK_SN = 20 and a cut at 15, the
        // offsets are 5 < 10, so ACK_SN becomes 15. If it falls back to VT(A) itself,
        // rcv_control_pdu() finds nothing acknowledged and rejects the PDU.
        if (rlc_am_sn_offset(cut, _vta) < rlc_am_sn_offset(info->ack_sn, _vta)) {
            rlc_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d cut short: ack_sn=%d -> %d\n", __func__,
                      rnti(), ctxt_id, info->ack_sn, cut);
            info->ack_sn = cut;
        }
    }
    // NACKs stay within the transmit window and below ACK_SN.
    const uint16_t d_vts = rlc_am_sn_offset(_vts, _vta);
    // Taken after the adjustment above, so NACKs at or past a shortened ACK_SN are dropped too.
    const uint16_t d_ack = rlc_am_sn_offset(info->ack_sn, _vta);
    uint16_t kept = 0;
    for (uint16_t i = 0; i < info->nack_cnt; i++) {
        const rlc_am_status_pdu_nack_info_t& n = info->nack[i];
        const uint16_t d = rlc_am_sn_offset(n.nack_sn, _vta);
        // A NACK below VT(A) names a PDU that a later STATUS PDU already reported received or
        // NACKed first: this one is older than what was applied (the pipe reordered it). Its
        // other entries are as old, and the PDUs it leaves out of its NACKs are not all
        // received now (the receiver asks again for a PDU it could not hand on), so none of it
        // is taken: applied, it would free PDUs the receiver still asks for.
        if (d >= RLC_AM_SN_MOD - RLC_AM_WINDOW_SIZE) {
            rlc_mix_print(MW_MASK_ABN, pdu, pdu_len,
                          "%s] r=0x%x lcid=%d ack_sn=%d nack_sn=%d below vta=%d: older STATUS "
                          "PDU ignored",
                          __func__, rnti(), ctxt_id, info->ack_sn, n.nack_sn, _vta);
            return -1;
        }
        // Such an entry names a PDU not yet sent or one this report does not cover. Only the entry
        // is skipped; the rest of the PDU still counts.
        if (d >= d_vts || d >= d_ack) {
            rlc_mix_print(RLC_MASK_RTQ, pdu, pdu_len,
                          "%s] r=0x%x ack_sn=%d nack_sn=%d is outside of tx_ack_window vta=%d "
                          "vts=%d",
                          __func__, rnti(), info->ack_sn, n.nack_sn, _vta, _vts);
            continue;
        }
        // Compacts the list in place. kept never passes i, so no entry is overwritten before it
        // has been read.
        info->nack[kept++] = n;
    }
    info->nack_cnt = kept;
    return 0;
}

// Applies a STATUS PDU from the peer and returns 0, or -1 if it was ignored. The steps up to the
// update of _vta all measure offsets from the old VT(A), so that update must stay after them.
// Retransmission entries of acknowledged SNs are also removed before free_tx_pdu() releases the
// PDUs they name.
int RlcAm::rcv_control_pdu(const uint8_t* pdu, uint16_t pdu_leng) {
    rlc_mix_print(RLC_MASK_NRP, pdu, pdu_leng, "<- STATUS-PDU r=0x%x lcid=%d", rnti(), ctxt_id);
    if (rlc_test & RLC_TEST__IGNORE_STATUS_PDU) {
        rlc_print(RLC_MASK_SPI, "ignore_status_pdu=1\n");
        return -1;
    }
    _stat_total_ctrl_rcv_cnt++;
    _stat_total_ctrl_rcv_size = static_cast<uint16_t>(_stat_total_ctrl_rcv_size + pdu_leng);
    tl_rx_count([](auto& g) { g.sts_rcv_cnt++; });
    rlc_am_status_pdu_info_t info;
    if (decode_status_pdu(&info, pdu, pdu_leng) != 0) {
        rlc_print(MW_MASK_ABN, "decode rlc_status_report_info error[%d]\n", -1);
        return -1;
    }
    if (info.nack_cnt > 0)
        print_status_pdu_info("<-", info, RLC_MASK_RTQ);
    const uint16_t d_ack = rlc_am_sn_offset(info.ack_sn, _vta);
    // An ACK_SN equal to VT(A) acknowledges nothing new, and one past VT(S) covers PDUs never
    // sent. With VT(A) = 10 and VT(S) = 15, values 11 to 15 are accepted.
    if (d_ack == 0 || d_ack > rlc_am_sn_offset(_vts, _vta)) {
        rlc_mix_print(RLC_MASK_RTQ, pdu, pdu_leng,
                      "%s] r=0x%x l=%s lcid=%d outside of tx_ack window(vta:%d < ack_sn:%d <= "
                      "vts:%d)",
                      __func__, rnti(), get_rlc_link(link()), ctxt_id, _vta, info.ack_sn, _vts);
        return -1;
    }
    delete_retx_info__in_retx_pdu_q__from_status_pdu(info);
    // Reaching the limit does not end the processing: the acknowledgements in the same PDU are
    // still applied and the report to RRC follows afterwards.
    const bool over_limit = update_retx_q__from_status_pdu(info);
    // The poll is answered once its SN lies below ACK_SN, whether that PDU was acknowledged or
    // NACKed. With VT(A) = 10 and poll SN 14, ACK_SN = 15 stops the timer and ACK_SN = 14 does
    // not. A _poll_sn of -1 means no poll is outstanding.
    if (_poll_sn >= 0 && rlc_am_sn_offset(static_cast<uint16_t>(_poll_sn), _vta) < d_ack) {
        rlc_print(MW_MASK_TMR, "%s] stop poll_retx_timer poll_sn=%d vta=%d pollretx_timer=0x%x\n",
                  __func__, _poll_sn, _vta,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(_poll_retx_timer)));
        stop_poll_retx_timer(__func__, __LINE__, MW_MASK_TMR);
        _poll_sn = -1;
    }
    RlcLcgBufferStat* lcg = rntiInstance != nullptr ? rntiInstance->lcg_of(ctxt_id) : nullptr;
    // Sampled before VT(A) moves, because afterwards a window that was full could no longer be
    // told from one that was open all along.
    const bool was_full = !is_sn_within_am_tx_window_fl(ctxt_id, _vta, _vts, __func__, __LINE__);
    // MAC needs a fresh notice only when a full window was holding back data and no _retxBSR_timer
    // exists. The null test on lcg comes first and also covers rntiInstance, since lcg is null
    // without it.
    const bool may_reopen = was_full && lcg != nullptr && lcg->get_size() != 0 &&
                            rntiInstance->_retxBSR_timer == nullptr;
    free_tx_pdu(info);
    // VT(A) moves to the lowest NACKed SN, or to ACK_SN when there is none. With VT(A) = 10,
    // ACK_SN = 20 and NACKs 16 and 13, lowest ends at 3 and VT(A) becomes 13. The minimum is
    // searched because the list need not be in SN order.
    uint16_t lowest = d_ack;
    for (uint16_t i = 0; i < info.nack_cnt; i++) {
        const uint16_t d = rlc_am_sn_offset(info.nack[i].nack_sn, _vta);
        if (d < lowest)
            lowest = d;
    }
    _vta = static_cast<uint16_t>((_vta + lowest) % RLC_AM_SN_MOD);
    rlc_print(RLC_MASK_RTQ, "first_nack_sn=%d status_pdu_info.ack_sn=%d _vta=%d _vts=%d\n",
              info.nack_cnt > 0 ? _vta : -1, info.ack_sn, _vta, _vts);
    if (over_limit && gRlc != nullptr)
        gRlc->m_rrcInterface->snd_rlc_rrc_report_ind(rnti(), link(), ctxt_id,
                                                     rlc_rrc_report_type_max_retx_over);
    if (may_reopen && gRlc != nullptr &&
        is_sn_within_am_tx_window_fl(ctxt_id, _vta, _vts, __func__, __LINE__))
        gRlc->m_macInterface->snd_rlc_mac_pdu_noti_req(rnti(), link(), lcg->mpdu_type,
                                                       lcg->get_size());
    return 0;
}

// Prunes the retransmission queue against the report: entries for SNs outside the window, or now
// known to be received, are removed. Those NACKed again stay, and update_retx_q__from_status_pdu()
// then finds them queued and neither adds nor counts them a second time.
void RlcAm::delete_retx_info__in_retx_pdu_q__from_status_pdu(const rlc_am_status_pdu_info_t& info) {
    const uint64_t nacked = nacked_set(info);
    const uint16_t d_vts = rlc_am_sn_offset(_vts, _vta);
    const uint16_t d_ack = rlc_am_sn_offset(info.ack_sn, _vta);
    retx_pdu_mutex_lock(__func__, __LINE__);
    rlc_retx_info_t* next = nullptr;
    for (rlc_retx_info_t* it = retx_pdu_q.first(); it != nullptr; it = next) {
        // The successor is fetched first, because the current entry may be deleted in this
        // iteration.
        next = RlcRetxQueue::next_of(it);
        const uint16_t d = rlc_am_sn_offset(it->sn, _vta);
        if (d >= d_vts) {
            rlc_print(RLC_MASK_RTQ,
                      "%s] retx_pdu_q.size=%d retx_info->sn=%d vta=%d last_rcv_sn_of_peer=%d "
                      "out-of-window so del\n",
                      __func__, static_cast<int>(retx_pdu_q.size), it->sn, _vta,
                      (info.ack_sn + RLC_AM_SN_MOD - 1) % RLC_AM_SN_MOD);
            // The variant without locking is needed here, as this loop already holds the queue
            // mutex.
            delete_retx_info__in_retx_pdu_q__wo_mutex(it, __func__, __LINE__, RLC_MASK_RTQ);
            continue;
        }
        // Data at or past ACK_SN is not reported on by this STATUS PDU: it stays queued.
        if (d >= d_ack)
            continue;
        // Below ACK_SN and not NACKed means the peer has the PDU, so sending it again would waste
        // grant.
        if (!(nacked & sn_bit(it->sn))) {
            rlc_print(RLC_MASK_RTQ,
                      "%s] retx_q.size=%d retx.sn=%d vta=%d not exist in status-pdu.nack_list so "
                      "del\n",
                      __func__, static_cast<int>(retx_pdu_q.size), it->sn, _vta);
            delete_retx_info__in_retx_pdu_q__wo_mutex(it, __func__, __LINE__, RLC_MASK_RTQ);
            continue;
        }
        const rlc_am_tx_pdu_buff_t* pdu = ptx_pdu_buff[it->sn % RLC_AM_SN_MOD];
        if (pdu == nullptr) {
            rlc_print(MW_MASK_ABN, RLC_RED "%s] retx.sn=%d tx_pdu[%d]=NULL\n" RLC_COLOR_END,
                      __func__, it->sn, it->sn);
        } else if (!pdu->use) {
            delete_retx_info__in_retx_pdu_q__wo_mutex(it, __func__, __LINE__, RLC_MASK_RTQ);
        } else {
            rlc_print(RLC_MASK_RTQ, "%s] retx_q.size=%d retx.sn=%d retx_cnt=%d already exist\n",
                      __func__, static_cast<int>(retx_pdu_q.size), it->sn, pdu->retx_cnt);
        }
    }
    retx_pdu_mutex_unlock(__func__, __LINE__);
}

// Allocates and queues one retransmission record for the given byte range of an SN. The queue
// keeps the record after a true return; false means there was no memory and nothing was queued.
bool RlcAm::queue_retx(uint16_t sn, uint16_t offset_exist, uint16_t so_start, uint16_t so_end) {
    void* mem = d_malloc(sizeof(rlc_retx_info_t), 0, __func__, __LINE__);
    if (mem == nullptr) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x lcid=%d sn=%d no memory\n", __func__, rnti(), ctxt_id,
                  sn);
        return false;
    }
    memset(mem, 0, sizeof(rlc_retx_info_t));
    auto* info = new (mem) rlc_retx_info_t();
    info->sn = sn;
    info->offset_exist = offset_exist;
    info->so_start = so_start;
    info->so_end = so_end;
    // so_start and ori_so_start begin equal; the second keeps the start as first requested.
    info->ori_so_start = so_start;
    put_retx_info__in_retx_pdu_q(info);
    return true;
}

// Queues NACKed PDUs for retransmission. Returns true only when a PDU went over the retransmission
// limit; running out of memory ends the loop with false. SNs index the local table and
// ptx_pdu_buff directly, so they must be below RLC_AM_SN_MOD, which decoding has to ensure.
bool RlcAm::update_retx_q__from_status_pdu(const rlc_am_status_pdu_info_t& info) {
    // One record per SN (the first NACK of it), taken in SN order from VT(A).
    int16_t index_of[RLC_AM_SN_MOD];
    for (int16_t& i : index_of)
        i = -1;
    for (uint16_t i = 0; i < info.nack_cnt; i++)
        if (index_of[info.nack[i].nack_sn] < 0)
            index_of[info.nack[i].nack_sn] = static_cast<int16_t>(i);
    const uint16_t d_ack = rlc_am_sn_offset(info.ack_sn, _vta);
    for (uint16_t d = 0; d < d_ack; d++) {
        const uint16_t sn = static_cast<uint16_t>((_vta + d) % RLC_AM_SN_MOD);
        if (index_of[sn] < 0)
            continue;
        const rlc_am_status_pdu_nack_info_t& n = info.nack[index_of[sn]];
        rlc_am_tx_pdu_buff_t* pdu = ptx_pdu_buff[sn];
        if (pdu == nullptr || !pdu->use) {
            rlc_print(RLC_MASK_RTQ, "nack_sn=%d but tx_pdu[%d].use=0\n", sn, sn);
            continue;
        }
        const int32_t dfs = pdu->data_field_size;
        // With 100 data bytes and so_start = 40, an so_end of 59 gives 59 - 40 + 1 = 20 bytes, and
        // the RLC_AM__SO_END marker gives 100 - 40 = 60.
        const int32_t len =
            n.so_end >= RLC_AM__SO_END ? dfs - n.so_start : n.so_end - n.so_start + 1;
        // Ranges that do not fit the stored PDU are skipped before being counted. In the same
        // 100-byte PDU, 40 to 120 gives 81 bytes, and 40 + 81 exceeds 100.
        if (n.so_start >= dfs || n.so_start > 0x7FFE || len <= 0 || n.so_start + len > dfs) {
            rlc_print(RLC_MASK_RTQ,
                      "%s] nack_sn=%d data_field_size=%d offset_exist=%d so_start=%d so_end=%d\n",
                      __func__, sn, dfs, n.offset_exist, n.so_start, n.so_end);
            continue;
        }
        // Checked before counting, so repeated reports that arrive while the retransmission still
        // waits do not push the PDU towards its limit.
        if (is_exist__in_retx_pdu_q(sn)) {
            rlc_print(RLC_MASK_RTQ, "%s] nack_sn=%2d already exist in retx_q\n", __func__, sn);
            continue;
        }
        if (count_retx_over(pdu, n.so_start, n.so_end)) {
            rlc_print(MW_MASK_ABN,
                      "%s] RLC RETX OVER r=0x%x lcid=%d sn=%d retx_cnt=%d max=%d retx_q.size=%d\n",
                      __func__, rnti(), ctxt_id, sn, pdu->retx_cnt, config.max_retx_threshold,
                      static_cast<int>(retx_pdu_q.size));
            // The PDU over the limit is not queued, and neither are NACKs of later SNs in this
            // report.
            return true;
        }
        if (!queue_retx(sn, n.offset_exist, n.so_start, n.so_end))
            return false;
        rlc_print(RLC_MASK_RTQ,
                  "%s] put r=0x%x lcid=%d sn=%d retx_cnt=%d max=%d so=%d so_start=%d "
                  "so_end=%d(0x%x) retx_q.size=%d\n",
                  __func__, rnti(), ctxt_id, sn, pdu->retx_cnt, config.max_retx_threshold,
                  n.offset_exist, n.so_start, n.so_end, n.so_end,
                  static_cast<int>(retx_pdu_q.size));
    }
    return false;
}

// Releases acknowledged PDUs in SN order from VT(A) and credits their bytes to the SDUs they
// carried. An SDU is confirmed and freed once all its bytes are credited: one of 300 bytes split
// 200 + 100 reaches ack_leng 200 with the first PDU and 300 with the second. Must run before VT(A)
// is advanced.
void RlcAm::free_tx_pdu(const rlc_am_status_pdu_info_t& info) {
    if (rntiInstance == nullptr || gRlc == nullptr)
        return;
    const uint64_t nacked = nacked_set(info);
    const uint16_t d_ack = rlc_am_sn_offset(info.ack_sn, _vta);
    // Held for the whole loop, since PDUs, segments and SDUs are all released inside it.
    MwLockGuard hold(*rntiInstance->newtxMutex);
    for (uint16_t d = 0; d < d_ack; d++) {
        const uint16_t sn = static_cast<uint16_t>((_vta + d) % RLC_AM_SN_MOD);
        rlc_am_tx_pdu_buff_t* pdu = ptx_pdu_buff[sn];
        if (pdu == nullptr)
            continue;
        // Stops at the first NACKed SN, matching where VT(A) will stand. With VT(A) = 10, ACK_SN =
        // 15 and a NACK of 12, PDUs 10 and 11 are freed, while 13 and 14 are kept until a later
        // report moves past 12.
        if (!pdu->use || (nacked & sn_bit(sn))) {
            rlc_print(RLC_MASK_RTQ, "%s] tx_pdu[%d].use=%d nacked\n", __func__, sn, pdu->use);
            break;
        }
        while (rlc_am_tx_pdu_segment_t* seg = pdu->segment_q.fifo_get()) {
            rlc_sdu_buff_t* sdu = seg->tx_sdu_p;
            if (sdu == nullptr) {
                rlc_print(MW_MASK_ABN, "%s] lcid=%d sn=%d segment[sdu=0x%x li=%d] tx_sdu_p=NULL\n",
                          __func__, ctxt_id, sn,
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(seg->sdu_pos)),
                          seg->li);
            } else if (seg->sdu_pos < sdu->sdu || seg->sdu_pos + seg->li > sdu->sdu + sdu->leng) {
                rlc_print(MW_MASK_ABN,
                          "%s] sn=%d segment[sdu=0x%x li=%d] tx_sdu_buff[sps_sn=%d sdu=0x%x "
                          "leng=%d ack_leng=%d]\n",
                          __func__, sn,
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(seg->sdu_pos)), seg->li,
                          sdu->sps_sn, static_cast<unsigned>(reinterpret_cast<uintptr_t>(sdu->sdu)),
                          sdu->leng, sdu->ack_leng);
            } else {
                sdu->ack_leng = static_cast<uint16_t>(sdu->ack_leng + seg->li);
                if (sdu->ack_leng >= sdu->leng) {
                    rlc_print(RLC_MASK_RTQ, "%s] fre tx_sdu.sps_sn=%d leng=%d q_fifo_del()\n",
                              __func__, sdu->sps_sn, sdu->leng);
                    // Confirmations are sent before free_tx_sdu(), because they take their
                    // identifiers from the SDU.
                    if (sdu->report_msg_type != 0) {
                        snd_report_cnf(static_cast<int8_t>(sdu->eb_id), sdu->report_msg_type, 0,
                                       sdu->svc_id);
                        sdu->report_msg_type = 0;
                    }
                    if (sdu->pdu_cnf) {
                        confirm_pdcp_pdu(static_cast<int8_t>(ctxt_id), sdu->pdcp_sn, 0, 0);
                        sdu->pdu_cnf = 0;
                    }
                    free_tx_sdu(sdu);
                    tl_count([](auto& g) { g.sdu_snd_cnt++; });
                }
            }
            // Segments live in pool memory, so the destructor is run by hand before the block goes
            // back.
            seg->~rlc_am_tx_pdu_segment_t();
            gRlc->m_pool_tx_pdu_seg->PutMemoryItem(seg, __func__, __LINE__);
        }
        pdu->use = 0;
        pdu->~rlc_am_tx_pdu_buff_t();
        tp_free(pdu, sizeof(rlc_am_tx_pdu_buff_t), __func__, __LINE__);
        // Clearing the slot is what tells the NACK and poll handling that this SN no longer has a
        // PDU.
        ptx_pdu_buff[sn] = nullptr;
    }
}

// ---- timer expiries ----

void RlcAm::timeout_poll_retx(MwTimerData* tmr, int16_t rcv_poll_sn) {
    // An expiry can arrive for a timer that has since been stopped or replaced. Comparing handles
    // filters it out, and tmr is not dereferenced.
    if (_poll_retx_timer == nullptr || _poll_retx_timer != tmr) {
        rlc_print(MW_MASK_TMR, "%s] r=0x%x l=%d lcid=%d _poll_retx_timer=0x%x tmr=0x%X\n", __func__,
                  rnti(), link(), ctxt_id,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(_poll_retx_timer)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(tmr)));
        return;
    }
    // The expired entry goes with its block: the handle is forgotten, never stopped.
    _poll_retx_timer = nullptr;
    poll_retx_start_time = 0;
    tl_count([](auto& g) { g.poll_retx_timeout_cnt++; });
    _stat_poll_retx_timeout_cnt++;
    if (_poll_sn < 0) {
        rlc_print(MW_MASK_TMR, "%s] poll_sn=-1 (timer's %d)\n", __func__, rcv_poll_sn);
        return;
    }
    const bool stall = !is_sn_within_am_tx_window_fl(ctxt_id, _vta, _vts, __func__, __LINE__);
    // A retransmission is forced only when no new data waits or the window is full. Otherwise new
    // PDUs can still go out.
    if (!is_tx_sdu_q_empty_after(0) && !stall) {
        rlc_print(MW_MASK_TMR, "%s] no need for retx\n", __func__);
        return;
    }
    uint16_t sn = static_cast<uint16_t>(_poll_sn);
    rlc_am_tx_pdu_buff_t* pdu = ptx_pdu_buff[sn];
    if (pdu == nullptr || !pdu->use) {
        pdu = nullptr;
        // Searches from VT(A) up to below VT(S), so the first hit is the oldest PDU still held.
        for (uint16_t d = 0; d < rlc_am_sn_offset(_vts, _vta); d++) {
            sn = static_cast<uint16_t>((_vta + d) % RLC_AM_SN_MOD);
            if (ptx_pdu_buff[sn] != nullptr && ptx_pdu_buff[sn]->use) {
                pdu = ptx_pdu_buff[sn];
                break;
            }
        }
    }
    if (pdu == nullptr) {
        rlc_print(MW_MASK_TMR, "%s] r=0x%x lcid=%d vta=%d vts=%d == tmp_sn=%d poll_sn=%d\n",
                  __func__, rnti(), ctxt_id, _vta, _vts, sn, _poll_sn);
        return;
    }
    // A retransmission of this SN is already waiting, so the expiry adds no second record and does
    // not raise the count.
    if (is_exist__in_retx_pdu_q(sn)) {
        rlc_print(MW_MASK_TMR,
                  RLC_RED
                  "%s] r=0x%x l=%d lcid=%d can not put into retx_q tx_pdu[%d].use=%d "
                  "is_exist_in_retxq=%d\n" RLC_COLOR_END,
                  __func__, rnti(), link(), ctxt_id, sn, pdu->use, 1);
        return;
    }
    // The range covers the whole PDU from byte 0, so an expiry counts as a new pass over any PDU
    // that an earlier pass has covered in part or in full.
    if (count_retx_over(pdu, 0, RLC_AM__SO_END)) {
        rlc_print(MW_MASK_ABN,
                  RLC_RED
                  "%s] r=0x%x l=%d lcid=%d RLC RETX OVER sn=%d retx_cnt=%d max=%d\n" RLC_COLOR_END,
                  __func__, rnti(), link(), ctxt_id, sn, pdu->retx_cnt, config.max_retx_threshold);
        if (gRlc != nullptr)
            gRlc->m_rrcInterface->snd_rlc_rrc_report_ind(rnti(), link(), ctxt_id,
                                                         rlc_rrc_report_type_max_retx_over);
        return;
    }
    if (!queue_retx(sn, 0, 0, RLC_AM__SO_END))
        return;
    rlc_print(MW_MASK_TMR,
              "%s] r=0x%x l=%s lcid=%d retx.sn=%d retx_q.size=%d vta=%d vts=%d retx_cnt=%d "
              "max=%d\n",
              __func__, rnti(), get_rlc_link(link()), ctxt_id, sn,
              static_cast<int>(retx_pdu_q.size), _vta, _vts, pdu->retx_cnt,
              config.max_retx_threshold);
}

// Gives up waiting for PDUs up to VR(X), restarts the timer if there are newer gaps, and requests
// a STATUS PDU for what is missing. As in the poll handler, an expiry whose handle does not match
// is ignored.
void RlcAm::timeout_reordering(void* timer_data) {
    auto* tmr = static_cast<MwTimerData*>(timer_data);
    if (_reordering_timer == nullptr || _reordering_timer != tmr) {
        rlc_print(MW_MASK_TMR, "%s] r=0x%x lcid=%d reordering_timer=0x%x tmr=0x%x\n", __func__,
                  rnti(), ctxt_id,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(_reordering_timer)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(tmr)));
        return;
    }
    _reordering_timer = nullptr;
    reordering_start_time = 0;
    tl_rx_count([](auto& g) { g.reorder_timeout_cnt++; });
    _stat_reorder_timeout_cnt++;
    if (_vrx >= 0)
        update_vrms(static_cast<uint16_t>(_vrx));
    // VR(H) beyond VR(MS) means there are SNs the finished wait did not cover. With VR(R) = 5,
    // VR(MS) = 8 and VR(H) = 12, 7 > 3 restarts the timer and VR(X) becomes 12; with VR(H) = 8 it
    // does not restart. This needs VR(MS) already updated.
    if (rlc_am_sn_offset(_vrh, _vrr) > rlc_am_sn_offset(_vrms, _vrr)) {
        start_reordering_timer(_vrr, _vrh, __func__, __LINE__, RLC_MASK_ROD);
        _vrx = static_cast<int16_t>(_vrh);
        tl_rx_count([](auto& g) { g.reorder_start_cnt++; });
    }
    // A difference between VR(R) and VR(MS) means that the peer has something to resend.
    if (_vrr != _vrms) {
        // The flag is set before the attempt, so a request held back by the prohibit timer is
        // still found when that timer expires.
        is_trigger_status_report = 1;
        if_no_sp_timer__trigger_status_report_fl(RLC_MASK_ROD, __func__, __LINE__);
    }
}

// Ends the quiet period after a sent STATUS PDU and issues the report requested meanwhile. However
// many requests came in, they share one flag and yield one report.
void RlcAm::timeout_status_prohibit(MwTimerData* tmr) {
    if (_status_prohibit_timer == nullptr || _status_prohibit_timer != tmr) {
        rlc_print(MW_MASK_TMR, "%s] r=0x%x lcid=%d _status_prohibit_timer=0x%x tmr=0x%x\n",
                  __func__, rnti(), ctxt_id,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(_status_prohibit_timer)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(tmr)));
        return;
    }
    _status_prohibit_timer = nullptr;
    status_prohibit_start_time = 0;
    _stat_status_prohibit_timeout_cnt++;
    if (is_trigger_status_report) {
        // Cleared before triggering, so this request is not served again at the next expiry.
        is_trigger_status_report = 0;
        trigger_status_report_fl(MW_MASK_TMR, __func__, __LINE__);
    }
}
