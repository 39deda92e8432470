/*
 * Sends and receives for one bearer whose PDUs carry an 8-bit sequence number. On the sending side
 * an SDU goes out while the transmit window is open and is parked otherwise; window movement and
 * given-back numbers drain the parked ones. On the receiving side the sequence number is widened
 * to a COUNT, and the SDU is then delivered to DDC, held in reorder_q or dropped as a repeat.
 * reorder_q is kept in ascending COUNT order, and last_submitted_rx_sn records how far delivery
 * has come; both submit paths rely on the two.
 */
#include "pdcp_drb_am.h"

#include <inttypes.h>

#include <new>
#include <string>

#include "pdcp_ddc.h"
#include "pdcp_print.h"
#include "pdcp_rlc.h"
#include "pdcp_rnti_context.h"
#include "pdcp_task.h"
#include "rlc_types.h"

namespace {

uintptr_t addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

}  // namespace

// Each waiting item is unlinked before its block is released and its memory goes back to the pool,
// so the loop does not read a link from a returned item.
PdcpDrbAm::~PdcpDrbAm() {
    Pdcp* pdcp = Pdcp::Instance();
    if (reorder_q.count() != 0)
        pdcp_print(MW_MASK_ABN, "%s] reorder_q.size=%d\n", __func__,
                   static_cast<int>(reorder_q.count()));
    for (pdcp_reorder_pdu_t* it = take_first_waiting(); it != nullptr; it = take_first_waiting()) {
        pdcp_print(MW_MASK_ABN, "%s] reorder_pdu.count=%d msgBlock=0x%08" PRIxPTR "\n", __func__,
                   static_cast<int>(it->count), addr(it->msgBlock));
        if (it->msgBlock != nullptr)
            it->msgBlock->Release(__func__, __LINE__);
        pdcp->m_reorder_pdu_pool->PutMemoryItem(it, __func__, __LINE__);
    }
    saved_pdu_list.clear();
}

// ---- sending ----

void PdcpDrbAm::rcv_pdu_req(MwMsgBlock* mblk) {
    // While SDUs are parked a new one queues behind them, so they leave in arrival order.
    if (saved_pdu_list.getCount() != 0) {
        park(mblk);
        return;
    }
    _rcv_pdu_req(mblk);
}

// Also serves the drain loop, which is why the check for parked SDUs sits in rcv_pdu_req: here it
// would send a drained SDU back to the tail.
void PdcpDrbAm::_rcv_pdu_req(MwMsgBlock* mblk) {
    if (!is_tx_window_open()) {
        park(mblk);
        return;
    }
    pdcp_print(MW_MASK_NOR, "%s] r=0x%x lcid=%d vta[%d] <= next_tx_sn[%d] < next_tx_sn_max[%d]\n",
               __func__, rnti(), _lc_id, static_cast<int>(_pvta), static_cast<int>(next_tx_sn),
               (_pvta + PDCP_TX_WINDOW) & 0xFF);
    send_data_sdu(mblk);
}

// Takes over the block in every case: it is either stored or used to tell DDC that the buffer is
// full.
void PdcpDrbAm::park(MwMsgBlock* mblk) {
    if (saved_pdu_list.getCount() >= PDCP_AM_MAX_SAVED_PDU) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d saved_pdu=%d full\n", __func__, rnti(), _lc_id,
                   static_cast<int>(saved_pdu_list.getCount()));
        Pdcp::Instance()->m_ddcInterface->answer_data_req(mblk, RLC_REPORT_BUFISFULL);
        return;
    }
    // The list can refuse an item even below the limit; answering here keeps the block from being
    // lost.
    if (saved_pdu_list.putItem(mblk) != 0)
        Pdcp::Instance()->m_ddcInterface->answer_data_req(mblk, RLC_REPORT_BUFISFULL);
}

// A true result from move_window is the cue to retry parked SDUs; without this call they would
// wait on, and newer SDUs would queue behind them.
void PdcpDrbAm::rcv_vta(uint8_t sn) {
    if (move_window(sn))
        snd_saved_pdu_list();
}

void PdcpDrbAm::rcv_give_back(uint8_t sn, uint8_t never_sent) {
    if (give_back(sn, never_sent))
        snd_saved_pdu_list();
}

// The window is tested before an SDU is taken out. One taken with the window shut would be parked
// again at the tail, behind SDUs that arrived after it.
void PdcpDrbAm::snd_saved_pdu_list() {
    while (saved_pdu_list.getCount() != 0 && is_tx_window_open())
        _rcv_pdu_req(saved_pdu_list.getItem());
}

// ---- receiving ----

bool PdcpDrbAm::is_sn_within_last_submit_window_fl(uint8_t sn) const {
    return pdcp_sn_in_window_after(last_submitted_rx_sn, sn, PDCP_RX_WINDOW);
}

bool PdcpDrbAm::is_sn_within_next_rx_window_fl(uint8_t sn) const {
    return pdcp_sn_in_window(next_rx_sn, sn, PDCP_RX_WINDOW);
}

// On -1 the block is unchanged and stays with the caller; on 0 it has been delivered, queued or
// released.
int PdcpDrbAm::rcv_pdu_ind(MwMsgBlock* mblk) {
    auto* ind = pdcp_record_of<rlc_pdcp_pdu_ind_t>(mblk);
    if (ind == nullptr || mblk->Length() < PDCP_HEADER_LEN)
        return -1;
    return rcv_data_pdu_ind(mblk, mblk->rd_ptr(), static_cast<uint16_t>(mblk->Length()),
                            ind->is_reest);
}

// pdu has to be the block's read pointer, since the number is read through pdu but the header is
// stripped from mblk.
int PdcpDrbAm::rcv_data_pdu_ind(MwMsgBlock* mblk, const uint8_t* pdu, uint16_t pdu_leng,
                                uint8_t is_reest) {
    if (pdu == nullptr || pdu_leng < PDCP_HEADER_LEN)
        return -1;
    const uint8_t sn = pdu[0];
    // Rejected before any receive state changes, so an old or far-off number cannot disturb the
    // COUNT tracking.
    if (!is_sn_within_last_submit_window_fl(sn)) {
        pdcp_print(MW_MASK_ABN,
                   "%s] r=0x%x lcid=%d out-window rcv_sn=%d submit_sn=%d msgBlock=0x%08" PRIxPTR
                   " reorder.size=%d\n",
                   __func__, rnti(), _lc_id, sn, static_cast<int>(last_submitted_rx_sn), addr(mblk),
                   static_cast<int>(reorder_q.count()));
        return -1;
    }
    uint32_t count;
    if (is_sn_within_next_rx_window_fl(sn)) {
        // Inside the window a smaller number means the 8-bit counter wrapped. With next_rx_sn 250
        // and rx_hfn 3, number 2 raises rx_hfn to 4 and gives COUNT 1026.
        if (sn < next_rx_sn)
            rx_hfn++;
        count = rx_hfn * 256u + sn;
        next_rx_sn = static_cast<uint16_t>((count + 1) & 0xFF);
        // Derived from count + 1 so that number 255 carries over: COUNT 1023 leaves next_rx_sn 0
        // and rx_hfn 4, and number 0 then does not raise rx_hfn a second time.
        rx_hfn = (count + 1) >> 8;
    } else {
        // A late PDU leaves next_rx_sn and rx_hfn alone. With next_rx_sn 5 and rx_hfn 4, number
        // 250 belongs to the previous round and gives COUNT 1018, while number 3 gives 1027.
        count = sn > next_rx_sn ? (rx_hfn - 1) * 256u + sn : rx_hfn * 256u + sn;
        pdcp_print(MW_MASK_ABN,
                   "%s] r=0x%x eb_id=%d next_rx_sn out-window rcv_sn=%d next_rx_sn=%d\n", __func__,
                   rnti(), _eb_id, sn, static_cast<int>(next_rx_sn));
    }
    rcv_rx_sn = static_cast<int8_t>(sn);
    // Delivery hands DDC the data at the read pointer, so the header has to be skipped before
    // either submit path runs.
    mblk->rd_ptr(PDCP_HEADER_LEN);
    pdcp_mix_print(PDCP_MASK_RXD, mblk->rd_ptr(), mblk->Length(),
                   "%s] r=0x%x rbid=%d rcv PDCP_SN=%d is_reest=%d", __func__, rnti(), _rb_id, sn,
                   is_reest);
    // Cannot wrap, as the length was checked on entry; a PDU with nothing but a header gives 0.
    const uint16_t sdu_leng = static_cast<uint16_t>(pdu_leng - PDCP_HEADER_LEN);
    if (is_reest == 1)
        submit_reest(mblk, sn, count, sdu_leng);
    else
        submit_normal(mblk, sn, count, sdu_leng);
    // The block has been given away by now, so this trace uses members and local values alone.
    pdcp_print(PDCP_MASK_LSS, "%s] r=0x%x rbid=%d lcid=%d last_submitted_rx_sn=%d\n", __func__,
               rnti(), _rb_id, _lc_id, static_cast<int>(last_submitted_rx_sn));
    return 0;
}

void PdcpDrbAm::deliver(MwMsgBlock* mblk, uint16_t sdu_leng, uint32_t count) {
    Pdcp::Instance()->m_ddcInterface->snd_pdcp_ddc_data_ind(mblk, rnti(), link(), _rb_id, sdu_leng,
                                                            count);
}

// The lock covers the unlinking and ends on return, so the callers deliver the item outside this
// guard.
pdcp_reorder_pdu_t* PdcpDrbAm::take_first_waiting() {
    MwLockGuard hold(*Pdcp::Instance()->mutex_rnti_q);
    return reorder_q.fifo_get();
}

// Delivers the unbroken run that starts at count and returns the last COUNT delivered. With 11, 12
// and 14 waiting, a call with 11 delivers 11 and 12, returns 12 and leaves 14. PDCP_NO_COUNT means
// that nothing went out.
uint32_t PdcpDrbAm::deliver_reorder_pdu(uint32_t count) {
    uint32_t last = PDCP_NO_COUNT;
    Pdcp* pdcp = Pdcp::Instance();
    while (reorder_q.first() != nullptr && reorder_q.first()->count == count) {
        pdcp_reorder_pdu_t* it = take_first_waiting();
        pdcp_print(MW_MASK_NOR, "%s] reorder_pdu->count=%d count=%d msgBlock=0x%08" PRIxPTR "\n",
                   __func__, static_cast<int>(it->count), static_cast<int>(count),
                   addr(it->msgBlock));
        if (it->msgBlock != nullptr) {
            deliver(it->msgBlock, it->sdu_leng, it->count);
            last = it->count;
        } else {
            pdcp_print(MW_MASK_ERR, "%s] count=%d reorder_pdu.count=%d msgBlock=NULL\n", __func__,
                       static_cast<int>(count), static_cast<int>(it->count));
        }
        pdcp->m_reorder_pdu_pool->PutMemoryItem(it, __func__, __LINE__);
        count++;
    }
    return last;
}

// A jump of more than one is traced but accepted. The masks make it work across the wrap: after
// 255, COUNT 1024 counts as the direct successor and stores 0.
void PdcpDrbAm::note_submitted(uint32_t last) {
    if (last_submitted_rx_sn != ((last - 1) & 0xFF))
        pdcp_print(MW_MASK_NOR, "%s] last_submitted_rx_sn=%d tmp_count=%d\n", __func__,
                   static_cast<int>(last_submitted_rx_sn), static_cast<int>(last));
    last_submitted_rx_sn = static_cast<uint16_t>(last & 0xFF);
}

// Holds back whatever arrives ahead of its turn. With 10 submitted last, 12 is queued; when 11
// comes it is delivered, 12 follows from the queue and last_submitted_rx_sn becomes 12.
void PdcpDrbAm::submit_reest(MwMsgBlock* mblk, uint8_t sn, uint32_t count, uint16_t sdu_leng) {
    if (sn == ((last_submitted_rx_sn + 1) & 0xFF)) {
        deliver(mblk, sdu_leng, count);
        uint32_t last = count;
        if (reorder_q.count() != 0) {
            const uint32_t went = deliver_reorder_pdu(count + 1);
            if (went != PDCP_NO_COUNT)
                last = went;
        }
        note_submitted(last);
        return;
    }
    Pdcp* pdcp = Pdcp::Instance();
    // A repeat of a COUNT that already waits: the waiting copy stands for it.
    pdcp_reorder_pdu_t* at = reorder_q.first();
    // Stops at the first entry not below count: an equal one is a repeat, a larger one is the
    // place to insert before, and null means the tail.
    while (at != nullptr && at->count < count)
        at = reorder_q.next_of(at);
    if (at != nullptr && at->count == count) {
        pdcp_print(MW_MASK_NOR,
                   "%s] count=%d already in reorder_q release msgBlock=0x%08" PRIxPTR "\n",
                   __func__, static_cast<int>(count), addr(mblk));
        mblk->Release(__func__, __LINE__);
        return;
    }
    void* mem = pdcp->m_reorder_pdu_pool->GetMemoryItem("reorder", __func__, __LINE__);
    // With no item free the PDU is dropped. The block is released here because rcv_data_pdu_ind
    // still reports 0 and its caller will not do it.
    if (mem == nullptr) {
        pdcp_print(MW_MASK_ERR,
                   "%s] get_pdcp_lc__reorder_buff_pdu() err release msgBlock=0x%08" PRIxPTR "\n",
                   __func__, addr(mblk));
        mblk->Release(__func__, __LINE__);
        return;
    }
    auto* item = new (mem) pdcp_reorder_pdu_t();
    item->prev = item->next = nullptr;
    item->base = nullptr;
    item->key = 0;
    item->eb_id = static_cast<uint8_t>(_eb_id);
    item->count = count;
    item->msgBlock = mblk;
    item->sdu_leng = sdu_leng;
    item->rsvd = 0;
    const int size = static_cast<int>(reorder_q.count());
    // Keeps the ascending order: with 12 and 15 waiting, 13 goes in before 15, while 16 takes the
    // other branch and is appended.
    if (at != nullptr) {
        pdcp_print(
            MW_MASK_NOR,
            PDCP_RED
            "%s] put count=%d before elem_pdu->count=%d into reorder_q size=%d\n" PDCP_COLOR_END,
            __func__, static_cast<int>(count), static_cast<int>(at->count), size);
        MwLockGuard hold(*pdcp->mutex_rnti_q);
        _q_insert_before_fl(&reorder_q, at, item);
    } else {
        pdcp_print(MW_MASK_NOR, PDCP_RED "%s] put count=%d into reorder_q size=%d\n" PDCP_COLOR_END,
                   __func__, static_cast<int>(count), size);
        MwLockGuard hold(*pdcp->mutex_rnti_q);
        reorder_q.fifo_put(item);
    }
}

// Does not wait for gaps to fill. With 11, 12, 14 and 17 waiting, COUNT 13 sends out 11 and 12,
// then itself, then 14; 17 stays queued and last_submitted_rx_sn ends at 14.
void PdcpDrbAm::submit_normal(MwMsgBlock* mblk, uint8_t sn, uint32_t count, uint16_t sdu_leng) {
    if (reorder_q.count() == 0) {
        deliver(mblk, sdu_leng, count);
        if (last_submitted_rx_sn != ((sn - 1) & 0xFF))
            pdcp_print(MW_MASK_NOR, "%s] r=0x%x lcid=%d last_submitted_rx_sn=%d rcv_PDCP_SN=%d\n",
                       __func__, rnti(), _lc_id, static_cast<int>(last_submitted_rx_sn), sn);
        last_submitted_rx_sn = sn;
        return;
    }
    pdcp_print(MW_MASK_NOR, "%s] reorder_q.size=%d\n", __func__,
               static_cast<int>(reorder_q.count()));
    Pdcp* pdcp = Pdcp::Instance();
    // What waits below this COUNT goes first, as it was queued.
    while (reorder_q.first() != nullptr && reorder_q.first()->count < count) {
        pdcp_reorder_pdu_t* it = take_first_waiting();
        pdcp_print(MW_MASK_NOR, "%s] get reorder_pdu.count=%d msgBlock=0x%08" PRIxPTR "\n",
                   __func__, static_cast<int>(it->count), addr(it->msgBlock));
        if (it->msgBlock != nullptr)
            deliver(it->msgBlock, it->sdu_leng, it->count);
        pdcp->m_reorder_pdu_pool->PutMemoryItem(it, __func__, __LINE__);
    }
    pdcp_reorder_pdu_t* first = reorder_q.first();
    uint32_t went;
    // The loop above removed all lower entries, so the first one left is either higher or the same
    // COUNT; the else branch therefore handles a repeat.
    if (first == nullptr || first->count > count) {
        if (first != nullptr)
            pdcp_print(MW_MASK_NOR,
                       "%s] reorder_pdu->count=%d count=%d msgBlock=0x%08" PRIxPTR " sndtoddc\n",
                       __func__, static_cast<int>(first->count), static_cast<int>(count),
                       addr(mblk));
        deliver(mblk, sdu_leng, count);
        if (last_submitted_rx_sn != ((count - 1) & 0xFF))
            pdcp_print(MW_MASK_NOR, "%s] last_submitted_rx_sn=%d count=%d\n", __func__,
                       static_cast<int>(last_submitted_rx_sn), static_cast<int>(count));
        last_submitted_rx_sn = static_cast<uint16_t>(count & 0xFF);
        went = deliver_reorder_pdu(count + 1);
    } else {
        pdcp_print(MW_MASK_NOR,
                   "%s] count=%d reorder_pdu.count=%d release msgBlock=0x%08" PRIxPTR "\n",
                   __func__, static_cast<int>(count), static_cast<int>(first->count), addr(mblk));
        mblk->Release(__func__, __LINE__);
        // Starts at count itself, not count + 1, so the waiting copy goes out in place of the
        // block just released.
        went = deliver_reorder_pdu(count);
    }
    // If nothing followed from the queue, last_submitted_rx_sn keeps the value set for the new
    // PDU.
    if (went != PDCP_NO_COUNT)
        note_submitted(went);
}

// Lists the waiting PDUs in queue order, lowest COUNT first, without removing them.
void PdcpDrbAm::show_info(uint8_t indent_num) {
    show_base(indent_num);
    const std::string in(indent_num + 2u, ' ');
    mw_printf("%s %12s %6s %10s %14s\n", in.c_str(), "submitted_sn", "rx_hfn", "next_rx_sn",
              "reorder_q.size");
    mw_printf("%s %12d %6d %10d %14d\n", in.c_str(), static_cast<int>(last_submitted_rx_sn),
              static_cast<int>(rx_hfn), static_cast<int>(next_rx_sn),
              static_cast<int>(reorder_q.count()));
    for (pdcp_reorder_pdu_t* it = reorder_q.first(); it != nullptr; it = reorder_q.next_of(it))
        mw_printf("%s     count=%d msgBlock=%p sdu_leng=%d eb_id=%d\n", in.c_str(),
                  static_cast<int>(it->count), static_cast<void*>(it->msgBlock), it->sdu_leng,
                  it->eb_id);
}
