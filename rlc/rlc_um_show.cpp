// The display of the unacknowledged-mode entity: its state variables, its t-Reordering and the
// PDUs held in its receive slots.
#include "mw_print.h"
#include "rlc_sample_time.h"
#include "rlc_text.h"
#include "rlc_um.h"

void RlcUm::show_info(uint8_t indent_num, uint8_t detail) {
    show_info__entity(indent_num, detail);
    const char* ind = indent_of(indent_num);
    mw_printf("%s %4s %4s %4s %4s %4s %9s %8s %14s %14s", ind, "vtus", "vrur", "vruh", "vrux",
              "svc", "submit_sn", "vrr_tobe", "reordering_tmr", "reorder_start");
    mw_printf(" %3s %3s %3s\n", "sta", "stp", "tou");
    mw_printf("%s %4d %4d %4d %4d %4s %9d %8d %14p %14s", ind, _vtus, _vrur, _vruh, _vrux,
              get_um_service_type(_um_service_type), last_submitted_rx_sn, vrr__tobe_reassemble,
              static_cast<void*>(_reordering_timer), get_str_sample_time(_reordering_start_time));
    mw_printf(" %3d %3d %3d\n", _stat_reorder_start_cnt, _stat_reorder_stop_cnt,
              _stat_reorder_timeout_cnt);
    mw_printf("%s rx_pdu_buff[]\n", ind);
    for (int i = 0; i < RLC_UM_SN_MOD; i++) {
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
