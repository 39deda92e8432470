/*
 * Keeps the two scheduling queues in step with the state of each device. AppendScheduling and
 * RemoveScheduling look the device up in the context pool, pick the fields of one direction
 * through direction_of, and change the queue, the in-queue flag, the remaining length and the
 * common part's count of running children together. The queues own their elements, so those still
 * linked at destruction are freed there.
 */
#include "mac_sched_queue.h"

#include <new>

#include "mac_print.h"
#include "mw_alloc.h"

SR_QueueElem* SR_QueueElem::Alloc(uint16_t rnti, uint8_t link, uint8_t lcid) {
    SR_QueueElem* e = new (std::nothrow) SR_QueueElem();
    if (!e) {
        return nullptr;
    }
    // Free hands d_delete the same size, so the two calls must stay paired.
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

void MacSchedQueues::ToTail(MwQueue<SR_QueueElem>& q, SR_QueueElem* const* served, int n) {
    for (int i = 0; i < n; i++) {
        // An element goes back only if fifo_del reports that it was taken out, and null entries
        // are skipped. With A and B served, A B C D becomes C D A B.
        if (served[i] && q.fifo_del(served[i]))
            q.fifo_put(served[i]);
    }
}

MacSchedQueues::~MacSchedQueues() {
    while (SR_QueueElem* e = ul_sr_q.fifo_get()) {
        SR_QueueElem::Free(e);
    }
    while (SR_QueueElem* e = dl_sr_q.fifo_get()) {
        SR_QueueElem::Free(e);
    }
}

// A linear walk from the head; an index other than MAC_SCH_UL selects the downlink queue.
SR_QueueElem* MacSchedQueues::Find(int sch_index, uint16_t rnti) {
    MwQueue<SR_QueueElem>& q = sch_index == MAC_SCH_UL ? ul_sr_q : dl_sr_q;
    for (SR_QueueElem* e = q.first(); e; e = MwQueue<SR_QueueElem>::next_of(e)) {
        if (e->rnti == rnti) {
            return e;
        }
    }
    return nullptr;
}

namespace {

// The fields of one direction of a device's scheduling state.
struct SchedDirection {
    MwQueue<SR_QueueElem>& q;
    uint8_t& in_queue;        // isInsert_UL_SrQueue / isInsert_DL_SrQueue
    const uint8_t& in_other;  // the same flag of the other direction
    int32_t& remained;        // _rxRemainedLength / _txRemainedLength
    MacARQ& arq;              // rx_arq / tx_arq
};

SchedDirection direction_of(MacSchedQueues& s, MacMasterContext& m, bool uplink) {
    // The result holds references into s and m, so writes through it change them directly and it
    // must not outlive them.
    if (uplink)
        return {s.ul_sr_q, m.isInsert_UL_SrQueue, m.isInsert_DL_SrQueue, m._rxRemainedLength,
                m.rx_arq};
    return {s.dl_sr_q, m.isInsert_DL_SrQueue, m.isInsert_UL_SrQueue, m._txRemainedLength, m.tx_arq};
}

}  // namespace

int MacSchedQueues::AppendScheduling(int sch_index, uint16_t rnti, int32_t size) {
    MacContext* ctx = pool_ ? pool_->Get(rnti) : nullptr;
    if (!ctx || !ctx->master || !ctx->master_common) {
        return -1;
    }
    MacCommonContext* c = ctx->master_common;
    // Suspended: the link the device shares (a relay's), or the device's own.
    if (c->isSuspend || ctx->master->isReestablishEnable) {
        return -1;
    }
    const bool uplink = sch_index == MAC_SCH_UL;
    SchedDirection d = direction_of(*this, *ctx->master, uplink);
    // A device already queued keeps its place and its counts; just the remaining length is
    // replaced.
    if (!d.in_queue) {
        SR_QueueElem* e = SR_QueueElem::Alloc(rnti, 0, 0);
        if (!e) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "AppendScheduling] no memory rnti=%03x\n", rnti);
            return -1;
        }
        d.q.fifo_put(e);
        d.in_queue = 1;
        if (!d.in_other) {
            uint8_t& run_child = uplink ? c->num_of_ul_run_child : c->num_of_dl_run_child;
            if (run_child == 0) {
                (uplink ? c->ul_rx_time : c->dl_tx_time) = -1;
            }
            run_child++;
        }
        // A device returning to uplink work starts with a more robust MCS.
        if (uplink && c->ul_mcs_offset < 1) {
            // The test for less than 1 bounds the raise: 0 becomes 2, and a further return leaves
            // 2 as it is.
            c->ul_mcs_offset = static_cast<int8_t>(c->ul_mcs_offset + 2);
        }
    }
    // Replaces the old length and does not add to it: 100 after 300 leaves 100.
    d.remained = size;
    mw_print(MAC_PRINT_BLK, MAC_MASK_SPS, "AppendScheduling rnti=%03x %s remainLeng=%d\n", rnti,
             uplink ? "UL" : "DL", d.remained);
    return 0;
}

int MacSchedQueues::RemoveScheduling(int sch_index, uint16_t rnti) {
    MacContext* ctx = pool_ ? pool_->Get(rnti) : nullptr;
    if (!ctx || !ctx->master) {
        return -1;
    }
    MacCommonContext* c = ctx->master_common;
    const bool uplink = sch_index == MAC_SCH_UL;
    SchedDirection d = direction_of(*this, *ctx->master, uplink);
    // Done before the lookup, so the ARQ is cleared even for a device that is not queued.
    d.arq.Clear(__FILE__, __LINE__);
    SR_QueueElem* e = Find(sch_index, rnti);
    if (!e) {
        return 0;
    }
    d.in_queue = 0;
    if (c) {
        uint8_t& run_child = uplink ? c->num_of_ul_run_child : c->num_of_dl_run_child;
        // The count can be 0 already, because a device first queued in the other direction was not
        // counted in this one. The test keeps the uint8_t from wrapping to 255.
        if (run_child != 0 && --run_child == 0) {
            (uplink ? c->ul_wait_count : c->dl_wait_count) = 0;
        }
    }
    d.remained = 0;
    // Unlinking must come before Free, or the queue would still point at deleted memory.
    d.q.fifo_del(e);
    SR_QueueElem::Free(e);
    mw_print(MAC_PRINT_BLK, MAC_MASK_SPS, uplink ? "%s] UL rnti=%03x\n" : "%s] DL rnti=%03x\n",
             "RemoveScheduling", rnti);
    return 0;
}
