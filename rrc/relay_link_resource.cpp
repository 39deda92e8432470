// The relay-link carriers: lending, taking back and the window check.
#include "relay_link_resource.h"

#include "mw_print.h"
#include "rrc_frame_window.h"
#include "rrc_print.h"

#define RLR_RED "\033[1;31m"
#define RLR_GREEN "\033[1;32m"
#define RLR_RESET "\033[0m"

void RelayLinkResourceItem::clear() {
    m_allocated = 0;
    m_rnti = 0;
    m_hfn = 0;
    m_sfn = 0;
    m_frame_num = 0;
    m_alloc_seq = 0;
    m_equip_id = 0;
}

// Fills every field of a lend but checks nothing; the callers test validity and m_allocated first.
// They differ in the sequence number: alloc_rlr counts its own, cmd_rlr stores the one it was
// given.
static void lend(RelayLinkResourceItem& it, uint16_t rnti, uint16_t hfn, uint16_t sfn, uint16_t num,
                 uint32_t equip_id, uint32_t seq) {
    it.m_allocated = 1;
    it.m_rnti = rnti;
    it.m_hfn = hfn;
    it.m_sfn = sfn;
    it.m_frame_num = num;
    it.m_equip_id = equip_id;
    it.m_alloc_seq = seq;
}

// Also drops every running lend without a log line, while m_alloc_seq goes on counting. An n above
// RLR_MAX_CARRIERS makes all six valid, and 0 or less makes none.
void RelayLinkResource::init_rlr(int n) {
    for (int c = 0; c < RLR_MAX_CARRIERS; ++c) {
        m_rlr_car[c].init();
        m_rlr_car[c].m_valid = c < n ? 1 : 0;
    }
}

bool RelayLinkResource::alloc_rlr(uint16_t rnti, uint32_t equip_id, uint8_t car, uint16_t hfn,
                                  uint16_t sfn, uint16_t num, uint32_t* seq) {
    if (car >= RLR_MAX_CARRIERS)
        return false;
    RelayLinkResourceItem& it = m_rlr_car[car];
    if (!it.m_valid || it.m_allocated)
        return false;
    // The counter moves only once the carrier is known to be free, so a refused request uses up no
    // number and leaves *seq untouched; the first lend gets 1.
    lend(it, rnti, hfn, sfn, num, equip_id, ++m_alloc_seq);
    if (seq != nullptr)
        *seq = it.m_alloc_seq;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR,
             "%s] car=%d alloc [r=0x%x equip_id=0x%x %d.%d num=%d seq=%u]\n", __func__, car, rnti,
             equip_id, hfn, sfn, num, it.m_alloc_seq);
    return true;
}

void RelayLinkResource::cmd_rlr(uint16_t rnti, uint8_t car, uint16_t hfn, uint16_t sfn,
                                uint16_t num, uint32_t equip_id, uint32_t seq) {
    if (car >= RLR_MAX_CARRIERS || !m_rlr_car[car].m_valid)
        return;
    RelayLinkResourceItem& it = m_rlr_car[car];
    // A carrier already lent keeps its first record, even when the command names the same rnti; a
    // new window is taken only after the old lend has ended.
    if (it.m_allocated) {
        mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_ABN,
                 "%s] car=%d cmd [r=0x%x %d.%d num=%d] alreay[r=0x%x %d.%d num=%d cnt=%u]\n",
                 __func__, car, rnti, hfn, sfn, num, it.m_rnti, it.m_hfn, it.m_sfn, it.m_frame_num,
                 it.m_alloc_seq);
        return;
    }
    lend(it, rnti, hfn, sfn, num, equip_id, seq);
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR, "%s] car=%d cmd [r=0x%x %d.%d num=%d seq=%u]\n", __func__,
             car, rnti, hfn, sfn, num, seq);
}

bool RelayLinkResource::is_exist_rlr(uint16_t rnti) const {
    for (int c = 0; c < RLR_MAX_CARRIERS; ++c) {
        const RelayLinkResourceItem& it = m_rlr_car[c];
        // clear() leaves rnti 0 in a free carrier, so without the m_allocated test a query for 0
        // would match it.
        if (it.m_allocated && it.m_rnti == rnti) {
            mw_print(RRC_PRINT_BLK, MW_MASK_NOR,
                     "%s] req[r=0x%x] rlr[car=%d r=0x%x %d.%d num=%d]\n", __func__, rnti, c,
                     it.m_rnti, it.m_hfn, it.m_sfn, it.m_frame_num);
            return true;
        }
    }
    return false;
}

uint8_t RelayLinkResource::remained_car_num() const {
    uint8_t n = 0;
    for (const RelayLinkResourceItem& it : m_rlr_car)
        if (it.m_valid && !it.m_allocated)
            ++n;
    mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "%s] num=%d\n", __func__, n);
    return n;
}

uint32_t RelayLinkResource::free_rlr(uint16_t rnti, uint16_t hfn, uint16_t sfn) {
    for (int c = 0; c < RLR_MAX_CARRIERS; ++c) {
        RelayLinkResourceItem& it = m_rlr_car[c];
        if (!it.m_allocated || it.m_rnti != rnti)
            continue;
        // The count includes both end frames and serves the log only. With 900 frames the span is
        // 3600: a lend from 3.890 freed at 0.9 gives 9 - 3590 + 1 = -3580, and adding 3600 gives
        // 20, the ten frames up to the wrap and the ten after it.
        const int span = RLR_HYPERFRAMES * m_num_fr;
        int used = (hfn * m_num_fr + sfn) - (it.m_hfn * m_num_fr + it.m_sfn) + 1;
        if (used <= 0)
            used += span;
        mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_ABN,
                 RLR_GREEN "%s] ca=%d fre [r=0x%x equip_id=0x%x %d.%d num=%d use=%d]\n" RLR_RESET,
                 __func__, c, rnti, it.m_equip_id, it.m_hfn, it.m_sfn, it.m_frame_num, used);
        // Saved first because clear() sets the number to 0. Returning here leaves further carriers
        // of the same rnti lent.
        const uint32_t seq = it.m_alloc_seq;
        it.clear();
        return seq;
    }
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
    return 0xFFFFFFFFu;
}

// Unlike free_rlr this goes on after a match, so it takes back each carrier lent to the equipment.
void RelayLinkResource::free_rlr_with_equip_id(uint32_t equip_id) {
    for (int c = 0; c < RLR_MAX_CARRIERS; ++c) {
        RelayLinkResourceItem& it = m_rlr_car[c];
        if (!it.m_allocated || it.m_equip_id != equip_id)
            continue;
        mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_ABN,
                 "%s] car=%d fre [r=0x%x equip_id=0x%x %d.%d num=%d]\n", __func__, c, it.m_rnti,
                 equip_id, it.m_hfn, it.m_sfn, it.m_frame_num);
        it.clear();
    }
}

// The window [start, start + num - 1] and the moment are frame counts modulo the frames of
// all hyperframes before the hyperframe number wraps, so a window across the wrap (or one
// starting at frame "900" of the last hyperframe) holds its frames.
void RelayLinkResource::check_rlr_release(uint8_t hfn, uint16_t sfn) {
    const int n = m_num_fr;
    // Without a frame count there is no window to measure, so the lends stay as they are.
    if (n <= 0)
        return;
    for (RelayLinkResourceItem& it : m_rlr_car) {
        // A lend of exactly one hyperframe, 900 frames by default, is exempt from the window and
        // stays until it is freed by rnti or equipment id, or cleared.
        if (!it.m_allocated || it.m_frame_num == n)
            continue;
        if (rrc_in_frame_window(hfn, sfn, it.m_hfn, it.m_sfn, it.m_frame_num, m_num_fr))
            continue;
        mw_print(
            RRC_PRINT_BLK, RRC_MASK_RLR,
            RLR_RED
            "%s] out-of-window req[hfn=%d sfn=%d] rlr[r=0x%x hfn=%d sfn=%d num=%d]\n" RLR_RESET,
            __func__, hfn, sfn, it.m_rnti, it.m_hfn, it.m_sfn, it.m_frame_num);
        it.clear();
    }
}

// Leaves validity and m_alloc_seq alone, so valid carriers can be lent again at once and the
// numbering goes on from where it was.
void RelayLinkResource::clear() {
    for (RelayLinkResourceItem& it : m_rlr_car)
        it.clear();
}

void RelayLinkResource::show_rlr() const {
    mw_printf("===================== RLR ==========================\n");
    mw_printf("%3s %3s %5s %5s %3s %3s %3s %10s %6s\n", "car", "val", "alloc", "rnti", "hfn", "sfn",
              "num", "equip_id", "seq");
    for (int c = 0; c < RLR_MAX_CARRIERS; ++c) {
        const RelayLinkResourceItem& it = m_rlr_car[c];
        if (it.m_valid)
            mw_printf("%3d %3d %5d 0x%03x %3d %3d %3d 0x%08x %6u\n", c, it.m_valid, it.m_allocated,
                      it.m_rnti, it.m_hfn, it.m_sfn, it.m_frame_num, it.m_equip_id, it.m_alloc_seq);
    }
}
