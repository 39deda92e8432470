#include "mac_sched_queue.h"

#include <new>

#include "mac_print.h"
#include "mw_alloc.h"

SR_QueueElem* SR_QueueElem::Alloc(uint16_t rnti, uint8_t link, uint8_t lcid) {
    SR_QueueElem* e = new (std::nothrow) SR_QueueElem();
    if (!e) {
        return nullptr;
    }
    d_new(e, sizeof(SR_QueueElem), 0, __func__, __LINE__);
    e->rnti = rnti;
    e->link = link;
    e->lcid = lcid;
    return e;
}

void SR_QueueElem::Free(SR_QueueElem* e) {
    if (!e) {
        return;
    }
    d_delete(e, sizeof(SR_QueueElem), 0, __func__, __LINE__);
    delete e;
}

MacSchedQueues::MacSchedQueues(MacContextPool* pool) : pool_(pool) {}

MacSchedQueues::~MacSchedQueues() {
    while (SR_QueueElem* e = ul_sr_q.fifo_get()) {
        SR_QueueElem::Free(e);
    }
    while (SR_QueueElem* e = dl_sr_q.fifo_get()) {
        SR_QueueElem::Free(e);
    }
}

SR_QueueElem* MacSchedQueues::Find(int sch_index, uint16_t rnti) {
    MwQueue<SR_QueueElem>& q = sch_index == MAC_SCH_UL ? ul_sr_q : dl_sr_q;
    for (SR_QueueElem* e = q.first(); e; e = MwQueue<SR_QueueElem>::next_of(e)) {
        if (e->rnti == rnti) {
            return e;
        }
    }
    return nullptr;
}

int MacSchedQueues::AppendScheduling(int sch_index, uint16_t rnti, int32_t size) {
    MacContext* ctx = pool_ ? pool_->Get(rnti) : nullptr;
    if (!ctx || !ctx->master || !ctx->master_common) {
        return -1;
    }
    MacCommonContext* c = ctx->master_common;
    MacMasterContext* m = ctx->master;
    if (c->isSuspend) {
        return -1;
    }
    const bool uplink = sch_index == MAC_SCH_UL;
    if (uplink) {
        if (!m->isInsert_UL_SrQueue) {
            SR_QueueElem* e = SR_QueueElem::Alloc(rnti, 0, 0);
            if (!e) {
                mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "AppendScheduling] no memory rnti=%03x\n",
                         rnti);
                return -1;
            }
            ul_sr_q.fifo_put(e);
            m->isInsert_UL_SrQueue = 1;
            if (!m->isInsert_DL_SrQueue) {
                if (c->num_of_ul_run_child == 0) {
                    c->ul_rx_time = -1;
                }
                c->num_of_ul_run_child++;
            }
            // A device returning to uplink work starts with a more robust MCS.
            if (c->ul_mcs_offset < 1) {
                c->ul_mcs_offset = static_cast<int8_t>(c->ul_mcs_offset + 2);
            }
        }
        m->_rxRemainedLength = size;
    } else {
        if (!m->isInsert_DL_SrQueue) {
            SR_QueueElem* e = SR_QueueElem::Alloc(rnti, 0, 0);
            if (!e) {
                mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "AppendScheduling] no memory rnti=%03x\n",
                         rnti);
                return -1;
            }
            dl_sr_q.fifo_put(e);
            m->isInsert_DL_SrQueue = 1;
            if (!m->isInsert_UL_SrQueue) {
                if (c->num_of_dl_run_child == 0) {
                    c->dl_tx_time = -1;
                }
                c->num_of_dl_run_child++;
            }
        }
        m->_txRemainedLength = size;
    }
    mw_print(MAC_PRINT_BLK, MAC_MASK_SPS, "AppendScheduling rnti=%03x %s remainLeng=%d\n", rnti,
             uplink ? "UL" : "DL", uplink ? m->_rxRemainedLength : m->_txRemainedLength);
    return 0;
}

int MacSchedQueues::RemoveScheduling(int sch_index, uint16_t rnti) {
    MacContext* ctx = pool_ ? pool_->Get(rnti) : nullptr;
    if (!ctx || !ctx->master) {
        return -1;
    }
    MacMasterContext* m = ctx->master;
    MacCommonContext* c = ctx->master_common;
    const bool uplink = sch_index == MAC_SCH_UL;
    if (uplink) {
        m->rx_arq.Clear(__FILE__, __LINE__);
    } else {
        m->tx_arq.Clear(__FILE__, __LINE__);
    }
    SR_QueueElem* e = Find(sch_index, rnti);
    if (!e) {
        return 0;
    }
    if (uplink) {
        m->isInsert_UL_SrQueue = 0;
        if (c && c->num_of_ul_run_child != 0) {
            if (--c->num_of_ul_run_child == 0) {
                c->ul_wait_count = 0;
            }
        }
        m->_rxRemainedLength = 0;
        ul_sr_q.fifo_del(e);
    } else {
        m->isInsert_DL_SrQueue = 0;
        if (c && c->num_of_dl_run_child != 0) {
            if (--c->num_of_dl_run_child == 0) {
                c->dl_wait_count = 0;
            }
        }
        m->_txRemainedLength = 0;
        dl_sr_q.fifo_del(e);
    }
    SR_QueueElem::Free(e);
    mw_print(MAC_PRINT_BLK, MAC_MASK_SPS, uplink ? "%s] UL rnti=%03x\n" : "%s] DL rnti=%03x\n",
             "RemoveScheduling", rnti);
    return 0;
}
