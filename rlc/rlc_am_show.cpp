// The display of the acknowledged-mode entity: its state variables, configuration, timers,
// retransmission queue and the PDUs held for transmission and reception.
#include "mw_print.h"
#include "rlc_am.h"
#include "rlc_sample_time.h"
#include "rlc_text.h"

namespace {

// Prints one acknowledged-mode entity as a text dump through mw_printf. show_info() goes from the
// entity summary through state variables, configuration, status flags and timers to the
// retransmission queue, and ends with the two PDU buffer arrays. Every row starts with the same
// indent string. The detail argument widens the buffer listings to slots that hold nothing active,
// and queues are walked with first() and next_of(), so no element is taken off.
constexpr uint16_t kAmWindow = 32;
// Bytes of each received element the display dumps.
constexpr int kDumpBytes = 32;

// Gives the upper window edge for a lower edge, wrapped into the SN range: an sn of RLC_AM_SN_MOD
// - 2 gives 30.
uint16_t plus_window(uint16_t sn) {
    return static_cast<uint16_t>((sn + kAmWindow) % RLC_AM_SN_MOD);
}

}  // namespace

void RlcAm::show_info(uint8_t indent_num, uint8_t detail) {
    show_info__entity(indent_num, detail);
    const char* ind = indent_of(indent_num);
    // Heading and value rows share their column widths, so a width changed in one must change in
    // the other. vtms and vrmr are derived from _vta and _vrr while printing.
    mw_printf("%s %4s %4s %4s %4s %4s %4s %4s %4s %4s\n", ind, "vts", "vta", "vtms", "poll", "vrr",
              "vrmr", "vrx", "vrms", "vrh");
    mw_printf("%s %4d %4d %4d %4d %4d %4d %4d %4d %4d\n", ind, _vts, _vta, plus_window(_vta),
              _poll_sn, _vrr, plus_window(_vrr), _vrx, _vrms, _vrh);
    mw_printf("%s %11s %9s %17s %15s %8s %9s\n", ind, "t_poll_retx", "t_reorder",
              "t_status_prohibit", "max_retx_tresld", "poll_pdu", "poll_byte");
    mw_printf("%s %11u %9u %17u %15u %8u %9u\n", ind, config.t_poll_retransmit, config.t_reordering,
              config.t_status_prohibit, config.max_retx_threshold, config.poll_pdu,
              config.poll_byte);
    mw_printf("%s %9s %11s %12s %11s %13s %12s\n", ind, "vrr__tobe", "pdu_wo_poll", "byte_wo_poll",
              "sts_rpt_trg", "sts_rpt_delay", "sts_pdu_need");
    mw_printf("%s %9d %11u %12u %11d %13d %12d\n", ind, vrr__tobe_reassemble, pdu_without_poll,
              byte_without_poll, is_trigger_status_report, is_delay_trigger_status_report,
              is_status_pdu_need() ? 1 : 0);
    mw_printf("%s %-18s %14s %14s %3s %3s %3s\n", ind, "timer", "handle", "start", "sta", "sto",
              "tmo");
    mw_printf("%s %-18s %14p %14s %3d %3d %3d\n", ind, "poll_retx",
              static_cast<void*>(_poll_retx_timer), get_str_sample_time(poll_retx_start_time),
              _stat_poll_retx_start_cnt, _stat_poll_retx_stop_cnt, _stat_poll_retx_timeout_cnt);
    mw_printf("%s %-18s %14p %14s %3d %3d %3d\n", ind, "reordering",
              static_cast<void*>(_reordering_timer), get_str_sample_time(reordering_start_time),
              _stat_reorder_start_cnt, _stat_reorder_stop_cnt, _stat_reorder_timeout_cnt);
    // This row has no stop counter; the empty string with %3s keeps the timeout count under its
    // heading.
    mw_printf("%s %-18s %14p %14s %3d %3s %3d\n", ind, "status_prohibit",
              static_cast<void*>(_status_prohibit_timer),
              get_str_sample_time(status_prohibit_start_time), _stat_status_prohibit_start_cnt, "",
              _stat_status_prohibit_timeout_cnt);
    for (const rlc_retx_info_t* r = retx_pdu_q.first(); r != nullptr; r = RlcRetxQueue::next_of(r))
        mw_printf("%s retx_info sn=%d offset_exist=%d so_start=%d so_end=%d(0x%x)\n", ind, r->sn,
                  r->offset_exist, r->so_start, r->so_end, r->so_end);
    mw_printf("%stx_pdu_buff[]\n", ind);
    // Slots are visited by index, not from _vta, so after an SN wrap the newer PDUs are listed
    // before the older ones. Null slots are skipped even with detail set.
    for (int sn = 0; sn < RLC_AM_SN_MOD; sn++) {
        const rlc_am_tx_pdu_buff_t* t = ptx_pdu_buff[sn];
        if (t != nullptr && (t->use || detail))
            show_rlc_am_tx_pdu_buff(t, '-', 0, ind);
    }
    mw_printf("%srx_pdu_buff[]\n", ind);
    for (int sn = 0; sn < RLC_AM_SN_MOD; sn++) {
        const rlc_am_rx_pdu_buff_t* r = prx_pdu_buff[sn];
        if (r == nullptr || (r->pdu_state == amd_pdu_state_none && !detail))
            continue;
        // The bracketed number is the slot index and sn is the value stored in the buffer, so a
        // mismatch between them shows up here.
        mw_printf("%s [%d] sn=%d state=%d rf=%d poll=%d fi=%d lsf=%d len=%d mem=%p chunks=%d\n",
                  ind, sn, r->sn, r->pdu_state, r->rf, r->poll, r->fi, r->lsf, r->l2_pdu_leng,
                  static_cast<const void*>(r->mem_chunk), static_cast<int>(r->add_chunk_q.size));
        int n = 0;
        for (const rlc_am_rx_pdu_segment_t* seg = r->segment_q.first(); seg != nullptr;
             seg = RlcAmRxSegmentQueue::next_of(seg)) {
            mw_printf("%s  [%d] fi=%d li=%-4d so=%d-%d is_reassembl=%d sdu=%p\n", ind, n++, seg->fi,
                      seg->li, seg->so_start, seg->so_end, seg->is_reassembled,
                      static_cast<const void*>(seg->sdu));
            // A segment with li=20 dumps 20 bytes, one with li=100 only the first 32.
            if (seg->sdu != nullptr)
                hex_dump("", seg->sdu, seg->li < kDumpBytes ? seg->li : kDumpBytes);
        }
        // The counter restarts because added chunks are numbered separately from segments.
        n = 0;
        for (const rlc_am_rx_chunk_t* c = r->add_chunk_q.first(); c != nullptr;
             c = RlcAmRxChunkQueue::next_of(c))
            mw_printf("%s  add_chunk[%d] mem=%p len=%d\n", ind, n++,
                      static_cast<const void*>(c->mem_chunk), c->l2_pdu_leng);
    }
}
