// The time-line counting of the acknowledged-mode entity: lcid 1 counts in the srb1 groups,
// lcid 3 in the drb1 groups, each in the period's group and in its total twin.
#pragma once

#include "rlc.h"
#include "rlc_am.h"
#include "rlc_print.h"

namespace rlc_am_tl {

template <typename F, typename S, typename D>
void count_in(uint8_t lcid, F count, S& srb1, S& total_srb1, D& drb1, D& total_drb1) {
    if (lcid == RLC_SRB1_LCID) {
        count(srb1);
        count(total_srb1);
    } else if (lcid == 3) {
        count(drb1);
        count(total_drb1);
    } else {
        rlc_print(MW_MASK_ABN, "%s] lcid=%d\n", __func__, lcid);
    }
}

}  // namespace rlc_am_tl

template <typename F>
void RlcAm::tl_count(F count) {
    if (gRlc == nullptr)
        return;
    rlc_time_line_stat_t& tl = gRlc->tl_stat_rlc;
    rlc_am_tl::count_in(ctxt_id, count, tl.tx_srb1, tl.total_tx_srb1, tl.tx_drb1, tl.total_tx_drb1);
}

template <typename F>
void RlcAm::tl_rx_count(F count) {
    if (gRlc == nullptr)
        return;
    rlc_time_line_stat_t& tl = gRlc->tl_stat_rlc;
    rlc_am_tl::count_in(ctxt_id, count, tl.rx_srb1, tl.total_rx_srb1, tl.rx_drb1, tl.total_rx_drb1);
}
