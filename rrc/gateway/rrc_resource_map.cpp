// The resource map's SR and CQI entities: layout, allocation, release and the MAC's searches.
#include "rrc_resource_map.h"

#include <string.h>

#include "gateway_system_db.h"
#include "mw_print.h"
#include "rrc_code_tables.h"
#include "rrc_context.h"
#include "rrc_print.h"
#include "rrc_resource_map_tables.h"

// Hands out the gateway's periodic uplink resources to devices and takes them back, working on
// entities that Init has placed beforehand. An SR allocation picks an entity and then a free code
// shift inside it, while a CQI allocation takes a whole entity. Releases look up what a device
// holds by its crnti, so a caller needs no handle to give anything back. The totals per link move
// with these calls, and two cursors remember where the next CQI search begins. The searches read
// the same arrays, and the place tests let the layout keep CQI blocks off SR blocks.
#define RMAP_RED "\033[1;31m"
#define RMAP_GREEN "\033[1;32m"
#define RMAP_YELLOW "\033[1;33m"
#define RMAP_RESET "\033[0m"

namespace {

// Order in which take_shift tries the shifts of a main-link entity. Each value from 0 to 23 has to
// appear exactly once: a missing one would never be handed out, and a larger one would lie outside
// the entity's shifts.
const int sr_shift_table[MAX_SR_SHIFT] = {23, 12, 6,  17, 3, 9, 14, 20, 1,  4,  7,  10,
                                          13, 16, 19, 22, 2, 5, 8,  11, 15, 18, 21, 0};
// Relay entities use only shifts 0 to 18, each listed once, although their release scans all
// MAX_SR_SHIFT positions.
const int sr_relay_shift_table[MAX_SR_RELAY_SHIFT] = {18, 9, 4,  13, 2,  6,  11, 15, 1, 3,
                                                      5,  7, 10, 12, 14, 16, 0,  8,  17};

// m_initSet is part of the match because Init clears only that flag, so an entity no longer placed
// can still carry the position of an earlier layout.
bool same_place(const SrResource& e, uint8_t sf, uint8_t slot, uint8_t carrier, uint8_t location) {
    return e.m_initSet && e.m_sf == sf && e.m_slot == slot && e.m_carrier == carrier &&
           e.m_location == location;
}

bool same_place(const CqiResource& e, uint16_t frame, uint8_t sf, uint8_t slot, uint8_t carrier,
                uint8_t location) {
    return e.m_initSet && e.m_frame == frame && e.m_sf == sf && e.m_slot == slot &&
           e.m_carrier == carrier && e.m_location == location;
}

// Takes the first free shift of e in the order of table; -1 when e has none.
int take_shift(SrResource& e, const int* table, int count) {
    // Returns the shift itself, not its position in the table. With shifts 23 and 12 taken, the
    // main table gives 6, its third entry.
    for (int k = 0; k < count; ++k) {
        const int s = table[k];
        if (!e.m_srShift[s].m_used)
            return s;
    }
    return -1;
}

}  // namespace

GatewayResourceMap::GatewayResourceMap()
    : m_maxDevNum(0),
      m_maxRelayDevNum(0),
      m_rmap_mode(1),
      m_cqi_num_per_frame(0),
      m_totalSrShiftAllocCount(0),
      m_totalSrRelayShiftAllocCount(0),
      m_totalSrRelayShiftAllocCount_odd(0),
      m_isFixedSrShift(0),
      m_fixedSrShift(48),
      m_cqiAllocCount(0),
      m_cqiIdx(0),
      m_cqiRelayAllocCount(0),
      m_cqiRelayIdx(0),
      m_cch(0),
      m_spsAllocCount(0),
      m_sr_period_idx(1),
      m_cqi_period_idx(1),
      m_sps_period(900),
      m_num_fr(900) {
    // Init resets only the entities in front of these, so the marks are set once, here.
    for (int i = MAX_SR_ENTITY; i < MAX_SR_ENTITY + RMAP_WALK_PAD; ++i)
        m_srEntity[i].m_sf = RMAP_NO_SF;
    for (int i = MAX_CQI_MAIN_ENTITY; i < MAX_CQI_MAIN_ENTITY + RMAP_WALK_PAD; ++i)
        m_cqiEntity[i].m_sf = RMAP_NO_SF;
}

void GatewayResourceMap::SetPeriods(int sr_period_idx, int cqi_period_idx) {
    // Both indices go unchecked into the capacity tables, so they are forced into range here: an
    // SR index of 5 is kept as 3 and a negative one as 0. Entities already placed do not move
    // until the next Init, while cqi_period() and the get functions follow at once.
    m_sr_period_idx = sr_period_idx < 0 ? 0 : (sr_period_idx > 3 ? 3 : sr_period_idx);
    m_cqi_period_idx = cqi_period_idx < 0 ? 0 : (cqi_period_idx > 7 ? 7 : cqi_period_idx);
}

int GatewayResourceMap::sr_period() const {
    return rrc_code(tbl_sr_period, static_cast<uint32_t>(m_sr_period_idx));
}

int GatewayResourceMap::cqi_period() const {
    return rrc_code(tbl_cqi_period, static_cast<uint32_t>(m_cqi_period_idx));
}

int GatewayResourceMap::GetShiftValue(int index) {
    // An index out of range is logged and replaced by the nearest end of the table: -1 gives entry
    // 0, shift 23, and 24 gives entry 23, shift 0.
    if (index < 0 || index >= MAX_SR_SHIFT) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] index=%d\n", __func__, index);
        index = index < 0 ? 0 : MAX_SR_SHIFT - 1;
    }
    return sr_shift_table[index];
}

int GatewayResourceMap::GetRelayShiftValue(int index) {
    // Clamped like GetShiftValue, but to 19 entries: index 19 reads entry 18, which is shift 17.
    if (index < 0 || index >= MAX_SR_RELAY_SHIFT) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] index=%d\n", __func__, index);
        index = index < 0 ? 0 : MAX_SR_RELAY_SHIFT - 1;
    }
    return sr_relay_shift_table[index];
}

// A carrier count of 0 reads the one-carrier column; above 6, the six-carrier one.
int GatewayResourceMap::carrier_column() const {
    const int n = gatewaySystemDB.m_num_ch;
    // Two carriers read column 1, six read column 5, and nine also read column 5, so the result is
    // a valid column for whatever count is configured.
    return n < 1 ? 0 : (n > RMAP_MAX_CARRIERS ? RMAP_MAX_CARRIERS - 1 : n - 1);
}

uint32_t GatewayResourceMap::get_SR_num() const {
    const bool full = gatewaySystemDB.m_duplex_mode != 0;
    const int c = carrier_column();
    // Only SR period index 3 has separate tables for duplex and map mode. Indices 0 to 2 select a
    // row of one common table, where neither setting plays a part.
    if (m_sr_period_idx == 3) {
        const int sel = m_rmap_mode ? 1 : 0;
        return full ? sr_block_per_fa__full[sel][m_cqi_period_idx][c]
                    : sr_block_per_fa__half[sel][m_cqi_period_idx][c];
    }
    return sr_block_per_fa__less_1frame__full[m_sr_period_idx][m_cqi_period_idx][c];
}

uint32_t GatewayResourceMap::get_CQI_num() const {
    const bool full = gatewaySystemDB.m_duplex_mode != 0;
    const int c = carrier_column();
    // The selection has to stay the same as in get_SR_num, because the layout fits both counts
    // into the same blocks of a frame.
    if (m_sr_period_idx == 3) {
        const int sel = m_rmap_mode ? 1 : 0;
        return full ? cqi_block_per_fa__full[sel][m_cqi_period_idx][c]
                    : cqi_block_per_fa__half[sel][m_cqi_period_idx][c];
    }
    return cqi_block_per_fa__sr_less_1frame__full[m_sr_period_idx][m_cqi_period_idx][c];
}

uint32_t GatewayResourceMap::get_MaxDev_num() const {
    const bool full = gatewaySystemDB.m_duplex_mode != 0;
    const int c = carrier_column();
    const int p = m_cqi_period_idx;
    // Chosen by the same rule as the SR and CQI counts. The result limits how many CQI entities
    // the main layout places and how far the CQI allocator looks.
    if (m_sr_period_idx == 3) {
        const int sel = m_rmap_mode ? 1 : 0;
        return full ? main_max_device_per_fa__full[sel][p][c]
                    : main_max_device_per_fa__half[sel][p][c];
    }
    return main_max_device_per_fa__sr_less_1frame__full[m_sr_period_idx][p][c];
}

uint32_t GatewayResourceMap::get_relay_SR_num() const {
    // The relay figures depend on the CQI period and the carriers alone, not on duplex, map mode
    // or SR period.
    return relay_sr_block_per_fa[m_cqi_period_idx][carrier_column()];
}

uint32_t GatewayResourceMap::get_relay_CQI_num() const {
    return relay_cqi_block_per_fa[m_cqi_period_idx][carrier_column()];
}

uint32_t GatewayResourceMap::get_relay_MaxDev_num() const {
    return relay_max_device_per_fa[m_cqi_period_idx][carrier_column()];
}

// Spreads devices over the placed entities by taking the one with the fewest shifts in use. On
// failure it returns null and leaves *shift unwritten.
SrResource* GatewayResourceMap::alloc_sr_resource(uint16_t crnti, uint32_t equip_id, int rx_power,
                                                  int* shift, uint8_t slot) {
    SrResource* first = nullptr;
    SrResource* chosen = nullptr;
    const bool half = gatewaySystemDB.m_duplex_mode != _RM__FULL_DUPLEX;
    for (int i = 0; i < MAX_SR_ENTITY; ++i) {
        SrResource& e = m_srEntity[i];
        if (!e.m_initSet)
            continue;
        // Remembered without regard to load or slot, as the fallback when no entity qualifies
        // below.
        if (first == nullptr)
            first = &e;
        // In half duplex only entities in the slot asked for compete; otherwise slot is ignored.
        if (e.m_numOfShift >= MAX_SR_SHIFT || (half && e.m_slot != slot))
            continue;
        // The strict comparison lets the lowest index win a tie: loads of 3, 1 and 1 choose the
        // second entity.
        if (chosen == nullptr || e.m_numOfShift < chosen->m_numOfShift)
            chosen = &e;
    }
    // Reached with a null choice when every candidate is full or, in half duplex, none lies in the
    // slot. The first placed entity is then tried, even in the other slot; if it is full too,
    // take_shift gives -1 and the request fails.
    if (chosen == nullptr)
        chosen = first;
    const int s = chosen != nullptr ? take_shift(*chosen, sr_shift_table, MAX_SR_SHIFT) : -1;
    if (s < 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RMAP_RED "%s] SR full count=%d crnti=0x%x rx_pwr=%d\n" RMAP_RESET, __func__,
                 m_totalSrShiftAllocCount, crnti, rx_power);
        return nullptr;
    }
    // The owner is stored ahead of m_used, the flag SearchSrEntity tests before it looks at
    // m_crnti.
    SrShift& sh = chosen->m_srShift[s];
    sh.m_crnti = crnti;
    sh.m_crnti_equip_id = equip_id;
    sh.m_rx_signal_power = static_cast<int16_t>(rx_power);
    sh.m_used = 1;
    // Both counts have to change with m_used. The entity's own count steers the next choice and
    // decides when it is full.
    ++chosen->m_numOfShift;
    ++m_totalSrShiftAllocCount;
    *shift = s;
    mw_print(RRC_PRINT_BLK, MW_MASK_DBG, "%s] SR Allocation crnti=0x%x\n", __func__, crnti);
    return chosen;
}

SrResource* GatewayResourceMap::alloc_sr_relay_resource(uint16_t end_rnti, uint16_t crnti,
                                                        uint32_t end_equip, uint32_t crnti_equip,
                                                        int rx_power, int* shift,
                                                        uint8_t tier_depth) {
    // The array follows the tier's parity: tiers 1 and 3 use m_srRelayEntity, tiers 2 and 4 use
    // m_srRelayEntity_odd. Neighbouring tiers therefore never draw from the same array.
    const bool odd_tier = (tier_depth & 1) != 0;
    SrResource* array = odd_tier ? m_srRelayEntity : m_srRelayEntity_odd;
    // First fit, unlike the main link: an entity is filled to 19 shifts before the next one is
    // touched.
    for (int i = 0; i < MAX_SR_RELAY_ENTITY; ++i) {
        SrResource& e = array[i];
        if (!e.m_initSet || e.m_numOfShift >= MAX_SR_RELAY_SHIFT)
            continue;
        const int s = take_shift(e, sr_relay_shift_table, MAX_SR_RELAY_SHIFT);
        if (s < 0)
            continue;
        SrShift& sh = e.m_srShift[s];
        // end_rnti names the device the shift is taken for and crnti the device that sends on it.
        // Both are kept because the release matches either one.
        sh.m_end_rnti = end_rnti;
        sh.m_crnti = crnti;
        sh.m_ernti_equip_id = end_equip;
        sh.m_crnti_equip_id = crnti_equip;
        sh.m_tier_depth = tier_depth;
        sh.m_rx_signal_power = static_cast<int16_t>(rx_power);
        sh.m_used = 1;
        ++e.m_numOfShift;
        // Each array has its own total, and release_relay_sr_resource has to lower the same one.
        ++(odd_tier ? m_totalSrRelayShiftAllocCount : m_totalSrRelayShiftAllocCount_odd);
        *shift = s;
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_DBG | MW_MASK_TST,
                 "%s] SR Allocation c_equip=0x%x crnti=0x%x tier=%d is_fr=%d sf=%d sl=%d car=%d "
                 "loc=%d shift=%d\n",
                 __func__, crnti_equip, crnti, tier_depth, e.m_is_odd_frame, e.m_sf, e.m_slot,
                 e.m_carrier, e.m_location, s);
        return &e;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
             RMAP_RED
             "%s] SR is Full m_totalSrRelayShiftAllocCount=%d "
             "m_totalSrRelayShiftAllocCount_odd=%d crnti=0x%x rx_pwr=%d\n" RMAP_RESET,
             __func__, m_totalSrRelayShiftAllocCount, m_totalSrRelayShiftAllocCount_odd, crnti,
             rx_power);
    return nullptr;
}

void GatewayResourceMap::release_sr_resource(uint16_t crnti) {
    for (int i = 0; i < MAX_SR_ENTITY; ++i) {
        SrResource& e = m_srEntity[i];
        // The scan goes on after a hit, so a device holding several shifts loses them all. It
        // looks at m_used and not m_initSet, which also frees shifts on entities that a later
        // layout no longer places.
        for (SrShift& sh : e.m_srShift) {
            if (!sh.m_used || sh.m_crnti != crnti)
                continue;
            sh.init();
            --e.m_numOfShift;
            --m_totalSrShiftAllocCount;
        }
    }
}

// Shifts taken for a relayed device on the hops above it name it in m_end_rnti and sit in
// either parity array, so both arrays are searched for both fields.
void GatewayResourceMap::release_relay_sr_resource(uint16_t crnti, uint8_t tier_depth) {
    for (int odd = 0; odd < 2; ++odd) {
        SrResource* array = odd ? m_srRelayEntity_odd : m_srRelayEntity;
        // A reference, so the decrement below lands on the total of the array being scanned.
        int& count = odd ? m_totalSrRelayShiftAllocCount_odd : m_totalSrRelayShiftAllocCount;
        for (int i = 0; i < MAX_SR_RELAY_ENTITY; ++i) {
            SrResource& e = array[i];
            for (int s = 0; s < MAX_SR_SHIFT; ++s) {
                SrShift& sh = e.m_srShift[s];
                // One test covers both roles, so a shift naming the device in both fields is freed
                // and counted once. tier_depth serves only the log and does not narrow the search.
                if (!sh.m_used || (sh.m_crnti != crnti && sh.m_end_rnti != crnti))
                    continue;
                mw_print(RRC_PRINT_BLK, RRC_MASK_SRA,
                         odd ? "%s] odd release depth=%d sf=%d sl=%d shift=%d\n"
                             : "%s] even release depth=%d sf=%d sl=%d shift=%d\n",
                         __func__, tier_depth, e.m_sf, e.m_slot, s);
                sh.init();
                --e.m_numOfShift;
                --count;
            }
        }
    }
}

CqiResource* GatewayResourceMap::alloc_cqi_resource(uint16_t crnti, uint32_t equip_id) {
    const uint32_t n = m_maxDevNum > MAX_CQI_MAIN_ENTITY ? MAX_CQI_MAIN_ENTITY : m_maxDevNum;
    // Nothing is laid out yet or the layout has no capacity. Leaving here also keeps n from being
    // zero in the modulo operations below.
    if (n == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RMAP_RED "%s] CQI full count=%d crnti=0x%x\n" RMAP_RESET, __func__,
                 m_cqiAllocCount, crnti);
        return nullptr;
    }
    // Counts the entities in use per slot so that half duplex can balance the two. The result has
    // no effect in other duplex modes.
    int in_slot[2] = {0, 0};
    for (uint32_t i = 0; i < n; ++i) {
        const CqiResource& e = m_cqiEntity[i];
        if (e.m_initSet && e.m_used)
            ++in_slot[e.m_slot & 1];
    }
    // A tie goes to slot 0. With 5 entities used in slot 0 and 4 in slot 1, slot 1 is wanted.
    const uint8_t wanted = in_slot[0] <= in_slot[1] ? 0 : 1;
    const bool half = gatewaySystemDB.m_duplex_mode == _RM__HALF_DUPLEX;
    for (uint32_t k = 0; k < n; ++k) {
        // The search starts behind the entity given out last and wraps, so a released entity is
        // not normally reused at once. With n = 100 and the cursor at 98, the order is 98, 99, 0,
        // 1. The modulo also brings back a cursor left from a larger layout.
        const uint32_t idx = (static_cast<uint32_t>(m_cqiIdx) + k) % n;
        CqiResource& e = m_cqiEntity[idx];
        // Half duplex passes over free entities in the slot not wanted.
        if (!e.m_initSet || e.m_used || (half && e.m_slot != wanted))
            continue;
        e.m_crnti = crnti;
        e.m_equip_id = equip_id;
        e.m_used = 1;
        m_cqiIdx = static_cast<int>((idx + 1) % n);
        ++m_cqiAllocCount;
        mw_print(RRC_PRINT_BLK, MW_MASK_CFG,
                 "%s] CQI equip=0x%x r=0x%x fr=%d sf=%d sl=%d loc=%d car=%d\n", __func__, equip_id,
                 crnti, e.m_frame, e.m_sf, e.m_slot, e.m_location, e.m_carrier);
        return &e;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RMAP_RED "%s] CQI full count=%d crnti=0x%x\n" RMAP_RESET,
             __func__, m_cqiAllocCount, crnti);
    return nullptr;
}

CqiResource* GatewayResourceMap::alloc_cqi_relay_resource(const RrcContext& ctxt) {
    const uint32_t n =
        m_maxRelayDevNum > MAX_CQI_RELAY_ENTITY ? MAX_CQI_RELAY_ENTITY : m_maxRelayDevNum;
    // Odd tiers report in even frames, even tiers in odd ones.
    const int parity = (ctxt.m_tier_depth & 1) ? 0 : 1;
    // With n at 0 the body never runs, so the modulo needs no separate guard. Both parities share
    // one cursor, and an allocation for either one moves it.
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t idx = (m_cqiRelayIdx + k) % n;
        CqiResource& e = m_cqiRelayEntity[idx];
        // A device at tier 3 has parity 0 and can get entities of frames 0, 2, 4 and so on, but
        // none of an odd frame.
        if (!e.m_initSet || e.m_used || (e.m_frame & 1) != parity)
            continue;
        e.m_crnti = ctxt.m_crnti;
        e.m_equip_id = ctxt.m_equipmentId;
        e.m_used = 1;
        m_cqiRelayIdx = static_cast<uint16_t>((idx + 1) % n);
        ++m_cqiRelayAllocCount;
        mw_print(RRC_PRINT_BLK, MW_MASK_CFG,
                 "%s] CQI equip=0x%x r=0x%x tier=%d fr=%d sf=%d sl=%d loc=%d car=%d\n", __func__,
                 ctxt.m_equipmentId, ctxt.m_crnti, ctxt.m_tier_depth, e.m_frame, e.m_sf, e.m_slot,
                 e.m_location, e.m_carrier);
        return &e;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
             RMAP_RED "%s] relay CQI full count=%d crnti=0x%x\n" RMAP_RESET, __func__,
             m_cqiRelayAllocCount, ctxt.m_crnti);
    return nullptr;
}

void GatewayResourceMap::release_cqi_resource(uint16_t crnti) {
    // The same bound as in alloc_cqi_resource, which never hands out an entity beyond it.
    const uint32_t n = m_maxDevNum > MAX_CQI_MAIN_ENTITY ? MAX_CQI_MAIN_ENTITY : m_maxDevNum;
    for (uint32_t i = 0; i < n; ++i) {
        CqiResource& e = m_cqiEntity[i];
        if (e.m_used && e.m_crnti == crnti) {
            e.init();
            --m_cqiAllocCount;
        }
    }
}

void GatewayResourceMap::release_cqi_relay_resource(uint16_t crnti) {
    const uint32_t n =
        m_maxRelayDevNum > MAX_CQI_RELAY_ENTITY ? MAX_CQI_RELAY_ENTITY : m_maxRelayDevNum;
    for (uint32_t i = 0; i < n; ++i) {
        CqiResource& e = m_cqiRelayEntity[i];
        // m_used is required, so a free entity whose m_crnti happens to match does not lower the
        // count.
        if (e.m_used && e.m_crnti == crnti) {
            e.init();
            --m_cqiRelayAllocCount;
        }
    }
}

SrResource* GatewayResourceMap::SearchStartSrResource(int sf, int slot) {
    // Stops at the first unplaced entity, which relies on the layouts filling the array from index
    // 0 without gaps. The result is the first entity of the slot, whether or not any of its shifts
    // is in use.
    for (int i = 0; i < MAX_SR_ENTITY && m_srEntity[i].m_initSet; ++i) {
        SrResource& e = m_srEntity[i];
        if (e.m_sf == sf && e.m_slot == slot)
            return &e;
    }
    return nullptr;
}

CqiResource* GatewayResourceMap::SearchStartCqiResource(int frame, int sf, int slot) {
    const int period = cqi_period();
    // Entities hold frames within one CQI period, so the running frame number is folded first:
    // with a period of 8, frame 35 is looked up as frame 3.
    const int f = period > 0 ? frame % period : 0;
    for (int i = 0; i < MAX_CQI_MAIN_ENTITY; ++i) {
        CqiResource& e = m_cqiEntity[i];
        // Requires an owner, unlike the SR search, so the start is the first used entity of the
        // slot and placed but free ones before it are skipped.
        if (e.m_initSet && e.m_used && e.m_frame == f && e.m_sf == sf && e.m_slot == slot)
            return &e;
    }
    return nullptr;
}

// Gives the entity and not the shift; the caller has to find the shift with this crnti inside it.
// If the device holds several, the lowest entity index wins.
SrResource* GatewayResourceMap::SearchSrEntity(uint16_t crnti) {
    for (int i = 0; i < MAX_SR_ENTITY; ++i)
        for (const SrShift& sh : m_srEntity[i].m_srShift)
            if (sh.m_used && sh.m_crnti == crnti)
                return &m_srEntity[i];
    return nullptr;
}

CqiResource* GatewayResourceMap::SearchCqiResource(uint16_t crnti) {
    const uint32_t n = m_maxDevNum > MAX_CQI_MAIN_ENTITY ? MAX_CQI_MAIN_ENTITY : m_maxDevNum;
    for (uint32_t i = 0; i < n; ++i)
        if (m_cqiEntity[i].m_used && m_cqiEntity[i].m_crnti == crnti)
            return &m_cqiEntity[i];
    return nullptr;
}

bool GatewayResourceMap::is_exist_in_sr_entity(uint8_t sf, uint8_t slot, uint8_t carrier,
                                               uint8_t location) const {
    for (int i = 0; i < MAX_SR_ENTITY; ++i)
        if (same_place(m_srEntity[i], sf, slot, carrier, location))
            return true;
    return false;
}

bool GatewayResourceMap::is_exist_in_relay_sr_entity(uint8_t sf, uint8_t slot, uint8_t carrier,
                                                     uint8_t location) const {
    // One array is enough: the relay layout puts the entities of both parities at identical
    // positions.
    for (const SrResource& e : m_srRelayEntity)
        if (same_place(e, sf, slot, carrier, location))
            return true;
    return false;
}

bool GatewayResourceMap::is_cqi_entity(uint16_t frame, uint8_t sf, uint8_t slot, uint8_t carrier,
                                       uint8_t location) const {
    // The frame is compared as given, with no folding, so it has to lie within the CQI period
    // already.
    for (int i = 0; i < MAX_CQI_MAIN_ENTITY; ++i)
        if (same_place(m_cqiEntity[i], frame, sf, slot, carrier, location))
            return true;
    return false;
}

bool GatewayResourceMap::is_relay_cqi_entity(uint16_t frame, uint8_t sf, uint8_t slot,
                                             uint8_t carrier, uint8_t location) const {
    for (const CqiResource& e : m_cqiRelayEntity)
        if (same_place(e, frame, sf, slot, carrier, location))
            return true;
    return false;
}
