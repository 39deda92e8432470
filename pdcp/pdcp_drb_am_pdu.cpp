/*
 * Keeps message blocks in first-in, first-out order, one heap item per block. putItem links an
 * item, getItem unlinks the oldest and hands its block back, and clear drains through getItem so
 * the parked counter stays in step. Allocation, counting and freeing stay outside the lock.
 */
#include "pdcp_drb_am_pdu.h"

#include <inttypes.h>

#include <new>

#include "mw_alloc.h"
#include "pdcp_ddc.h"
#include "pdcp_print.h"
#include "pdcp_task.h"
#include "rlc_types.h"

// The list changes under the context list's lock, which the "pdcp" dump holds while it walks.

int PdcpDrbAmPDU::putItem(MwMsgBlock* mblk) {
    void* mem = d_malloc(sizeof(PdcpDrbAmPDUItem), 0, __func__, __LINE__);
    if (mem == nullptr) {
        pdcp_print(MW_MASK_ERR, "%s] item alloc err\n", __func__);
        return -1;
    }
    auto* item = new (mem) PdcpDrbAmPDUItem();
    item->mblk = mblk;
    Pdcp* pdcp = Pdcp::Instance();
    {
        MwLockGuard hold(*pdcp->mutex_rnti_q);
        m_queue.fifo_put(item);
    }
    pdcp->tl_stat().total_tx_drb1.saved_pdu_cnt++;
    return 0;
}

MwMsgBlock* PdcpDrbAmPDU::getItem() {
    Pdcp* pdcp = Pdcp::Instance();
    PdcpDrbAmPDUItem* item = nullptr;
    {
        MwLockGuard hold(*pdcp->mutex_rnti_q);
        item = m_queue.fifo_get();
    }
    if (item == nullptr)
        return nullptr;
    pdcp->tl_stat().total_tx_drb1.saved_pdu_cnt--;
    MwMsgBlock* mblk = item->mblk;
    // Built by placement new in d_malloc memory, so it is destroyed by hand before the memory goes
    // back.
    item->~PdcpDrbAmPDUItem();
    d_free(item, sizeof(PdcpDrbAmPDUItem), 0, __func__, __LINE__);
    return mblk;
}

uint32_t PdcpDrbAmPDU::getCount() {
    return static_cast<uint32_t>(m_queue.count());
}

void PdcpDrbAmPDU::clear() {
    // getItem has dropped the lock by the time it returns, so DDC is answered without it held.
    for (MwMsgBlock* mblk = getItem(); mblk != nullptr; mblk = getItem())
        Pdcp::Instance()->m_ddcInterface->answer_data_req(mblk, RLC_REPORT_DISCONNECTED);
}

// Takes no lock itself: the caller must hold it, or getItem could free the item being walked.
void PdcpDrbAmPDU::show() {
    int i = 0;
    for (PdcpDrbAmPDUItem* it = m_queue.first(); it != nullptr; it = m_queue.next_of(it))
        mw_printf("%s [%d]=0x%" PRIxPTR "\n", "        ", i++,
                  reinterpret_cast<uintptr_t>(it->mblk));
    mw_printf("PdcpDrbAmPDU.size=%d\n", static_cast<int>(m_queue.count()));
}
