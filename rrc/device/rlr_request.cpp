// The relay-link requests: recording, ending and the window check.
#include "rlr_request.h"

#include "mw_print.h"
#include "rrc_frame_window.h"
#include "rrc_print.h"

#define RLR_RED "\033[1;31m"
#define RLR_RESET "\033[0m"

void RLRRequestItem::clear() {
    m_allocated = 0;
    m_rnti = 0;
    m_hfn = 0;
    m_sfn = 0;
    m_timeout_frame = 0;
}

// Every item goes through its own init() first, so a repeated call drops what was pending. With n
// = 2 items 0 and 1 become usable and 2 to 5 are passed over by put() and the lookups; with n = 0
// put() finds no place at all.
void RLRRequest::init(uint8_t n) {
    if (n > RLR_REQ_MAX_ITEMS) {
        mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_ABN, "%s] num=%d cut to %d\n", __func__, n,
                 RLR_REQ_MAX_ITEMS);
        n = RLR_REQ_MAX_ITEMS;
    }
    for (int i = 0; i < RLR_REQ_MAX_ITEMS; ++i) {
        item[i].init();
        item[i].m_valid = i < n ? 1 : 0;
    }
}

// The whole table is searched for rnti before a place is taken, since a free item may lie ahead of
// the pending one. A duplicate leaves the recorded window as it was.
bool RLRRequest::put(uint16_t rnti, uint16_t hfn, uint16_t sfn, uint16_t timeout) {
    for (const RLRRequestItem& it : item) {
        if (it.m_valid && it.m_allocated && it.m_rnti == rnti) {
            mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_ABN,
                     "%s] RLR req r=0x%x already r=0x%x\n", __func__, rnti, it.m_rnti);
            return false;
        }
    }
    for (RLRRequestItem& it : item) {
        if (!it.m_valid || it.m_allocated)
            continue;
        it.m_allocated = 1;
        it.m_rnti = rnti;
        it.m_hfn = hfn;
        it.m_sfn = sfn;
        it.m_timeout_frame = timeout;
        mw_print(RRC_PRINT_BLK, RRC_MASK_RLR, "%s] RLR r=0x%x hfn=%d sfn=%d to_fr=%d\n", __func__,
                 rnti, hfn, sfn, timeout);
        return true;
    }
    return false;
}

bool RLRRequest::is_exist(uint16_t rnti) const {
    for (int i = 0; i < RLR_REQ_MAX_ITEMS; ++i) {
        const RLRRequestItem& it = item[i];
        if (it.m_valid && it.m_allocated && it.m_rnti == rnti) {
            mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "%s] req[r=0x%x] [idx=%d r=0x%x]\n", __func__,
                     rnti, i, it.m_rnti);
            return true;
        }
    }
    return false;
}

uint8_t RLRRequest::remained_rlr_req_item() const {
    uint8_t n = 0;
    for (const RLRRequestItem& it : item)
        if (it.m_valid && !it.m_allocated)
            ++n;
    mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "%s] num=%d\n", __func__, n);
    return n;
}

void RLRRequest::clear_rnti(uint16_t rnti) {
    for (RLRRequestItem& it : item) {
        // A cleared item has m_rnti 0, so without the m_allocated test rnti 0 would match a free
        // one. At most one item can match, as put() refuses duplicates.
        if (it.m_valid && it.m_allocated && it.m_rnti == rnti) {
            it.clear();
            return;
        }
    }
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR, "%s] RLR r=0x%x not exist\n", __func__, rnti);
}

void RLRRequest::clear() {
    for (RLRRequestItem& it : item)
        it.clear();
}

// m_num_fr must not be 0: the span made from it is the divisor below. For a request at (0, 890)
// for 20 frames of 900, start is 890 and end 909, so (1, 5), frame 905, keeps it and (1, 10),
// frame 910, ends it.
void RLRRequest::check_rlr_req_release(uint8_t hfn, uint16_t sfn) {
    const uint32_t n = m_num_fr;
    const uint32_t span = RRC_HYPERFRAMES * n;
    for (RLRRequestItem& it : item) {
        if (!it.m_valid || !it.m_allocated)
            continue;
        if (rrc_in_frame_window(hfn, sfn, it.m_hfn, it.m_sfn, it.m_timeout_frame, n))
            continue;
        // The window as the frames of a wrap count it.
        const uint32_t now = ((hfn % RRC_HYPERFRAMES) * n + sfn) % span;
        const uint32_t start = ((it.m_hfn % RRC_HYPERFRAMES) * n + it.m_sfn) % span;
        // Adding span before taking 1 away keeps the unsigned sum from passing below 0 when start
        // and timeout are both 0.
        const uint32_t end = (start + it.m_timeout_frame + span - 1) % span;
        // The three counts serve the log alone; rrc_in_frame_window has decided already. The log
        // comes before clear(), which zeroes the fields it prints.
        mw_print(RRC_PRINT_BLK, RRC_MASK_RLR,
                 RLR_RED
                 "%s] out-of-window req[hfn=%d sfn=%d] rlr[hfn=%d sfn=%d](%u<=%u<=%u)\n" RLR_RESET,
                 __func__, hfn, sfn, it.m_hfn, it.m_sfn, start, now, end);
        it.clear();
    }
}

void RLRRequest::show() const {
    mw_printf("================== RLR-Req ==========================\n");
    mw_printf("%3s %3s %5s %5s %3s %4s %4s\n", "idx", "val", "alloc", "rnti", "hfn", "sfn", "tmou");
    for (int i = 0; i < RLR_REQ_MAX_ITEMS; ++i) {
        const RLRRequestItem& it = item[i];
        if (it.m_valid)
            mw_printf("%2d] %3d %5d 0x%03x %3d %4d %4d\n", i, it.m_valid, it.m_allocated, it.m_rnti,
                      it.m_hfn, it.m_sfn, it.m_timeout_frame);
    }
}
