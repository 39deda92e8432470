// The displays of the unacknowledged-mode entity: its state variables, its t-Reordering and the
// PDUs held in its receive slots; one decoded received PDU; one UMD PDU being sent.
#include "mw_print.h"
#include "rlc.h"
#include "rlc_dump.h"
#include "rlc_sample_time.h"
#include "rlc_text.h"
#include "rlc_um.h"

// Prints the entity's state as text and changes none of it. The general display writes with
// mw_printf, going from the common entity part to the receive state and counters, then to the
// occupied receive slots and, for a detailed view of a transmitting entity, to the PDU being sent.
// The other two displays write through rlc_dump_line and return early when their mask is off, so
// the sending path can call the PDU one for every PDU it writes. Both receive displays walk a
// slot's segments in queue order.
void RlcUm::show_info(uint8_t indent_num, uint8_t detail) {
    show_info__entity(indent_num, detail);
    const char* ind = indent_of(indent_num);
    // The heading's field widths are repeated in the value lines below, so a column has to be
    // widened in both.
    mw_printf("%s %4s %4s %4s %4s %4s %9s %8s %14s %14s", ind, "vtus", "vrur", "vruh", "vrux",
              "svc", "submit_sn", "vrr_tobe", "reordering_tmr", "reorder_start");
    mw_printf(" %3s %3s %3s\n", "sta", "stp", "tou");
    mw_printf("%s %4d %4d %4d %4d %4s %9d %8d %14p %14s", ind, _vtus, _vrur, _vruh, _vrux,
              get_um_service_type(_um_service_type), last_submitted_rx_sn, vrr__tobe_reassemble,
              static_cast<void*>(_reordering_timer), get_str_sample_time(_reordering_start_time));
    mw_printf(" %3d %3d %3d\n", _stat_reorder_start_cnt, _stat_reorder_stop_cnt,
              _stat_reorder_timeout_cnt);
    show_rx_pdu_buff(ind);
    // The PDU being sent is held in gRlc, not in the entity, and there is one such record, hence
    // the fixed index 0.
    if (detail && entity_type == rlc_config_type_um_tx && gRlc != nullptr)
        show_rlc_um_tx_pdu_buff(&gRlc->_um_tx_pdu, 0, ind, 0);
}

void RlcUm::show_rx_pdu_buff(const char* ind) {
    mw_printf("%s rx_pdu_buff[]\n", ind);
    for (int i = 0; i < RLC_UM_SN_MOD; i++) {
        // Slots come out in index order, which is neither arrival order nor the order of the
        // receive window.
        const rlc_um_rx_pdu_buff_t& slot = rx_pdu_buff[i];
        if (!slot.used)
            continue;
        mw_printf("%s rx_pdu_buff[%d] used=%d sn=%d mem=%p segment_q.size=%d\n", ind, i, slot.used,
                  slot.sn, static_cast<void*>(slot.mem_chunk),
                  static_cast<int>(slot.segment_q.size));
        int n = 0;
        for (const rlc_um_rx_pdu_segment_t* seg = slot.segment_q.first(); seg != nullptr;
             seg = RlcUmRxSegmentQueue::next_of(seg))
            mw_printf("%s  [%d] fi=%d li=%-3d is_reassembl=%d sdu=%p\n", ind, n++, seg->fi, seg->li,
                      seg->is_reassembled, static_cast<const void*>(seg->sdu_pos));
    }
}

void RlcUm::show_rx_umd_pdu_segment_info(const rlc_um_rx_pdu_buff_t* slot, const char* title,
                                         int32_t mask) {
    // A null slot is accepted and prints nothing.
    if (slot == nullptr || !rlc_dump_on(mask))
        return;
    static const char kRule[] = "< < < < < < < < < < < < < < < < < < < < < < < < < < \n";
    rlc_dump_line(mask, "%s", kRule);
    rlc_dump_line(mask, "%s rx umd pdu info sn=%d state=%d\n", title, slot->sn, slot->used);
    int n = 0;
    for (const rlc_um_rx_pdu_segment_t* seg = slot->segment_q.first(); seg != nullptr;
         seg = RlcUmRxSegmentQueue::next_of(seg))
        rlc_dump_line(mask, "  [%d] fi=%d li=%d sdu=%p\n", n++, seg->fi, seg->li,
                      static_cast<const void*>(seg->sdu_pos));
    rlc_dump_line(mask, "%s", kRule);
}

void RlcUm::show_rlc_um_tx_pdu_buff(const rlc_um_tx_pdu_buff_t* t, int idx, const char* ind,
                                    int32_t mask) {
    // The index is only a label in the output: t is already the record to show.
    if (t == nullptr || !rlc_dump_on(mask))
        return;
    // E/LI pairs of 12 bits, padded to a byte boundary.
    const int li_bytes = (t->li_field_count * 12 + 7) / 8;
    rlc_dump_line(mask, "%stx_pdu_buff[%d]\n", ind, idx);
    // The E/LI size is worked out from the count: one pair gives (12 + 7) / 8 = 2 bytes, two give
    // 3, and the count of 0 that make_umd_pdu_param sets gives 0.
    rlc_dump_line(mask,
                  "%s use=%d sn=%-4d fi=%d tx_um_sdu_cnt=%d pdu_size=%-3d data_field_size=%-3d "
                  "li_padding_byte_leng=%d segment_q=%p segment_q.size=%d\n",
                  ind, t->used, t->sn, t->fi, t->tx_um_sdu_cnt, t->pdu_leng, t->data_field_leng,
                  li_bytes, static_cast<const void*>(&t->segment_q),
                  static_cast<int>(t->segment_q.size));
    int n = 0;
    // UM sending borrows the AM segment type. Segments appear only between planning and writing,
    // because make_pdu empties this queue.
    for (const rlc_am_tx_pdu_segment_t* seg = t->segment_q.first(); seg != nullptr;
         seg = RlcAmTxSegmentQueue::next_of(seg))
        rlc_dump_line(mask, "%s  [%d] fi=%d li=%-3d sdu=%p\n", ind, n++, seg->fi, seg->li,
                      static_cast<const void*>(seg->sdu_pos));
}
