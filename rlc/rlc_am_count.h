// The time-line counting of the acknowledged-mode entity: lcid 1 counts in the srb1 groups,
// lcid 3 in the drb1 groups, each in the period's group and in its total twin.
#pragma once

#include "rlc.h"
#include "rlc_am.h"
#include "rlc_print.h"

template <typename F>
void RlcAm::tl_count(F count) {
    if (gRlc == nullptr)
        return;
    rlc_time_line_stat_t& tl = gRlc->tl_stat_rlc;
    if (ctxt_id == RLC_SRB1_LCID) {
        count(tl.tx_srb1);
        count(tl.total_tx_srb1);
    } else if (ctxt_id == 3) {
        count(tl.tx_drb1);
        count(tl.total_tx_drb1);
    } else {
        rlc_print(MW_MASK_ABN, "%s] lcid=%d\n", __func__, ctxt_id);
    }
}
