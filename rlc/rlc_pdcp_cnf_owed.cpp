// The confirmations an entity owes PDCP, kept in the order they were made.
#include "rlc_pdcp_cnf_owed.h"

#include "rlc_pdcp.h"
#include "rlc_print.h"

// The caller holds mutex_ over the whole loop, which keeps the order. An entry leaves the ring
// only after its send returned 0, so a failed one stays at the head for the next call.
int RlcPdcpCnfOwed::send_owed_held(RlcPdcp* pdcp, uint16_t rnti, uint8_t link) {
    while (size_ != 0) {
        const Owed& o = ring_[head_];
        if (pdcp->snd_rlc_pdcp_pdu_cnf(rnti, link, o.lc_id, o.pdcp_sn, o.result, o.never_sent) != 0)
            return -1;
        head_ = static_cast<uint8_t>((head_ + 1) % kCapacity);
        size_--;
    }
    return 0;
}

void RlcPdcpCnfOwed::confirm(RlcPdcp* pdcp, uint16_t rnti, uint8_t link, int8_t lc_id,
                             uint8_t pdcp_sn, int8_t result, uint8_t never_sent) {
    if (pdcp == nullptr)
        return;
    MwLockGuard hold(mutex_);
    // The && stops a new confirmation from being tried while an older one is still owed; it then
    // joins the ring behind it.
    if (send_owed_held(pdcp, rnti, link) == 0 &&
        pdcp->snd_rlc_pdcp_pdu_cnf(rnti, link, lc_id, pdcp_sn, result, never_sent) == 0)
        return;
    // In a full ring (head_ + 64) % 64 is head_ itself, so storing would overwrite the oldest
    // entry.
    if (size_ >= kCapacity) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x lcid=%d pdcp_sn=%d result=%d: %d owed already, lost\n",
                  __func__, rnti, lc_id, pdcp_sn, result, static_cast<int>(size_));
        return;
    }
    // With head_ 62 and size_ 3 the free slot is 65 % 64 = 1.
    ring_[(head_ + size_) % kCapacity] = Owed{lc_id, pdcp_sn, result, never_sent};
    size_++;
    rlc_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d pdcp_sn=%d result=%d no block, owed (%d)\n",
              __func__, rnti, lc_id, pdcp_sn, result, static_cast<int>(size_));
}

void RlcPdcpCnfOwed::send_owed(RlcPdcp* pdcp, uint16_t rnti, uint8_t link) {
    if (pdcp == nullptr)
        return;
    MwLockGuard hold(mutex_);
    // The result can be ignored: whatever was not sent is still in the ring.
    send_owed_held(pdcp, rnti, link);
}

uint32_t RlcPdcpCnfOwed::count() {
    MwLockGuard hold(mutex_);
    return size_;
}
