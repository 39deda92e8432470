// The resource map's SPS slot searches on both links, the relay SR and CQI tests they make, and
// the frame window of a relay-link carrier.
#include "gateway_system_db.h"
#include "mw_print.h"
#include "rrc_context.h"
#include "rrc_print.h"
#include "rrc_resource_map.h"

// Finds transmission slots in the SPS tables of the main and relay links, and works out the span
// of frames for a relay-link carrier. Both slot searches step a RegionWalk from the requested
// position and take the first free entry that passes their conflict tests, so the walk order
// decides the result. The tables hold one SPS period, and frames map to their rows by modulo. The
// main search uses the relay SR and CQI lookups here, because those resources share its early
// subframes. The frame span is built by asking rlr_frame for one usable frame after another.
#define RMAP_RED "\033[1;31m"
#define RMAP_RESET "\033[0m"

namespace {

// A walk over the positions of one SPS region: slot by slot, subframe by subframe, then the
// next frame from the region's first subframe; it ends after one SPS period of frames.
struct RegionWalk {
    // i counts from the start of the region, so the absolute subframe is the region start plus i;
    // s is 0 or 1.
    int fr, i, s;
    int frames;  // frames entered so far
    int subframes;
    int num_fr;

    // With 5 subframes, (fr 7, i 4, s 1) steps to (8, 0, 0) and frames goes up by one. That count
    // ends the callers' loops, so a walk begun in mid-region counts its partial first frame as a
    // whole one.
    void next() {
        if (s == 0) {
            s = 1;
            return;
        }
        s = 0;
        if (++i < subframes)
            return;
        i = 0;
        fr = (fr + 1) % num_fr;
        ++frames;
    }
};

// The walk from (sfn, sf, slot) in the region [start, start + subframes); a subframe before the
// region begins at its first slot, one after it at the next frame.
RegionWalk start_walk(int sfn, int sf, int slot, int start, int subframes, int num_fr) {
    // Adding num_fr before the second modulo brings a negative sfn into range: -1 with 1024 frames
    // gives 1023. num_fr must not be zero. slot & 1 keeps only the parity, so slot 2 becomes slot
    // 0 of the same subframe.
    RegionWalk w{((sfn % num_fr) + num_fr) % num_fr, sf - start, slot & 1, 0, subframes, num_fr};
    if (w.i < 0) {
        w.i = 0;
        w.s = 0;
    } else if (w.i >= subframes) {
        // Standing on the last slot and stepping once reuses the wrap in next(): region start 10,
        // 5 subframes and sf 17 give i = 7, so the walk begins at subframe 10 of the following
        // frame. frames is then reset, otherwise this step would use up one frame of the search.
        w.i = subframes - 1;
        w.s = 1;
        w.next();
        w.frames = 0;
    }
    return w;
}

bool sends_on_main(const GatewaySlotItem& it, uint16_t crnti) {
    return it.m_used && it.m_dev_rnti == crnti;
}

// Accepts either rnti stored in the entry, whereas sends_on_main looks at m_dev_rnti alone.
bool relay_device_of(const GatewaySlotItem& it, uint16_t crnti) {
    return it.m_used && (it.m_dev_rnti == crnti || it.m_parent_dev_rnti == crnti);
}

}  // namespace

// The conflict tests run against tier0, not against owner. The result points into the map's own
// table, so the caller must not free it; null means an empty region, a carrier out of range, or no
// entry found within one period.
GatewaySlotItem* GatewayResourceMap::alloc_mainlink_sps_item(
    int sl, const RrcContext& owner, int sfn, int sf, int slot, uint8_t carrier, uint32_t meter_id,
    uint8_t meter_idx, const RrcContext& tier0, uint8_t trial) {
    const int S = m_main_offset;
    const int N = m_main_sf;
    const int P = m_period;
    // Index in the main region at which the relay region starts: offsets 10 and 15 give 5. From
    // there on both links share subframes; the ones before it can carry relay SR and CQI.
    const int relay_idx = m_relay_offset - S;
    const uint8_t op_mode = gatewaySystemDB.m_op_mode;
    const uint16_t D = tier0.m_crnti;
    // Has to precede the table accesses, since carrier is used as an index and an empty region
    // gives the walk no position to stand on.
    if (N <= 0 || carrier >= m_carriers) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RMAP_RED "%s] no main SPS region sf=%d car=%d\n" RMAP_RESET, __func__, N, carrier);
        return nullptr;
    }
    for (RegionWalk w = start_walk(sfn, sf, slot, S, N, m_num_fr); w.frames < P; w.next()) {
        // The table repeats each period, so frame 37 with period 16 reads row 5. Rows stay in step
        // across the wrap of the frame number only when m_num_fr is a multiple of the period.
        const int pf = w.fr % P;
        const int abs_sf = S + w.i;
        mw_print(RRC_PRINT_BLK, MW_MASK_NOR,
                 "%s] check sfn=%d(sps=%d) sf=%d slot=%d ca=%d op_mode=%d(%d)\n", __func__, w.fr,
                 pf, abs_sf, w.s, carrier, op_mode, m_relay_rach_interval);
        if (is_relaylink_sync_slot(w.fr, abs_sf, w.s))
            continue;
        // In a relay RACH frame of parity 0 the first three subframes of the region are passed
        // over; its later subframes stay open to the search.
        if (w.i <= 2 && is_relaylink_rach_frame(w.fr, 0))
            continue;
        // SPS_ANY_CARRIER widens the test beyond the requested carrier, so a slot the device holds
        // elsewhere also rules the position out.
        if (is_mainSpsSlot_allocated_to_device(D, pf, abs_sf, w.s, SPS_ANY_CARRIER, 1, trial))
            continue;
        // The relay table starts at relay_idx, so this lookup is made only where the two regions
        // overlap.
        if (w.i >= relay_idx &&
            is_relaySpsSlot_allocated_to_device(D, 0xFFFF, pf, abs_sf, w.s, SPS_ANY_CARRIER, 1))
            continue;
        // Ahead of the relay region, slot 1 goes only to the device that already holds slot 0 of
        // the same subframe and carrier. A new device therefore takes a slot 0 first and can gain
        // the matching slot 1 on a later call.
        if (w.i < relay_idx && w.s == 1) {
            if (!sends_on_main(main()[pf][w.i][0][carrier], D)) {
                mw_print(RRC_PRINT_BLK, RRC_MASK_SRA,
                         "%s] (%4d/%2d/0) r=0x%x this sf.0 is not allocated\n", __func__, w.fr,
                         abs_sf, D);
                continue;
            }
            // The SR lookup ignores device and frame and scans the odd-frame table, so the
            // odd-frame and child tests have to be made here. A device without children is not
            // held back by SR.
            if ((w.fr & 1) && tier0.m_childQueue.count() > 0 &&
                is_relay_sr_allocated_to_tier0device(D, w.fr, abs_sf, 1, carrier))
                continue;
            // Applies even to a device without children: a placed CQI location blocks the slot
            // whether or not a device uses it.
            if (is_relay_cqi_resource(w.fr, abs_sf, 1, carrier))
                continue;
        }
        // The tests above ask about one device; this last one asks whether the entry itself is
        // already taken, by whichever device.
        GatewaySlotItem& it = main()[pf][w.i][w.s][carrier];
        if (it.m_used)
            continue;
        SetGatewaySlotItem(&it, owner, meter_id, meter_idx, tier0, nullptr, w.fr, w.i, S, w.s,
                           carrier, trial);
        // A trial goes through the same search and the same SetGatewaySlotItem call but leaves no
        // log line here; the relay search logs its trials too, marked "tmp".
        if (!trial)
            mw_print(RRC_PRINT_BLK, RRC_MASK_SRA,
                     "%s[%d] alloc main[%d]: r=0x%x slot_idx=%d %d/%d/%d/%d tier=%d dev_r=0x%x\n",
                     "", meter_idx, sl, owner.m_crnti, sl, w.fr, abs_sf, w.s, carrier,
                     owner.m_tier_depth, D);
        return &it;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RMAP_RED "%s] not allocated\n" RMAP_RESET, __func__);
    return nullptr;
}

// The same walk as in the main search, but over the relay region and with conflicts tested for
// both ends, tx and rx. It makes no sync, RACH, SR or CQI test of its own, and returns null
// without a log line when nothing fits.
GatewaySlotItem* GatewayResourceMap::alloc_relaylink_sps_item(
    const RrcContext& owner, int sfn, int sf, int slot, uint8_t carrier, uint32_t meter_id, int*,
    uint8_t meter_idx, const RrcContext& tx, const RrcContext& rx, uint8_t trial) {
    const int R0 = m_relay_offset;
    const int N = m_relay_sf;
    const int P = m_period;
    if (N <= 0 || carrier >= m_carriers)
        return nullptr;
    for (RegionWalk w = start_walk(sfn, sf, slot, R0, N, m_num_fr); w.frames < P; w.next()) {
        const int pf = w.fr % P;
        const int abs_sf = R0 + w.i;
        // A tier-0 receiver also uses the main link, so a position where it is busy there is
        // passed over. Receivers of deeper tiers skip this test.
        if (rx.m_tier_depth == 0 && is_mainSpsSlot_allocated_to_device(rx.m_crnti, pf, abs_sf, w.s,
                                                                       SPS_ANY_CARRIER, 1, trial))
            continue;
        // Slot 1 needs slot 0 of the same subframe and carrier to name tx, as m_dev_rnti or as
        // m_parent_dev_rnti. This holds in the whole relay region, while the main search asks it
        // only ahead of that region.
        if (w.s == 1 && !relay_device_of(relay()[pf][w.i][0][carrier], tx.m_crnti)) {
            mw_print(RRC_PRINT_BLK, RRC_MASK_SRA,
                     "%s] (%4d/%2d/0) r=0x%x this sf.0 is not allocated\n", __func__, w.fr, abs_sf,
                     tx.m_crnti);
            continue;
        }
        // Covers both ends in one call and over all carriers, since a clash at either device rules
        // the position out.
        if (is_relaySpsSlot_allocated_to_device(tx.m_crnti, rx.m_crnti, pf, abs_sf, w.s,
                                                SPS_ANY_CARRIER, 1))
            continue;
        GatewaySlotItem& it = relay()[pf][w.i][w.s][carrier];
        if (it.m_used)
            continue;
        SetGatewaySlotItem(&it, owner, meter_id, meter_idx, tx, &rx, w.fr, w.i, R0, w.s, carrier,
                           trial);
        mw_print(RRC_PRINT_BLK, RRC_MASK_SRA,
                 "%s[%d] alloc relay[%d]: r=0x%x meter_idx=%d %d/%d/%d/%d tier=%d dev_rnti=0x%x\n",
                 trial ? "tmp" : "", meter_idx, meter_idx, owner.m_crnti, meter_idx, w.fr, abs_sf,
                 w.s, carrier, tx.m_tier_depth, tx.m_crnti);
        return &it;
    }
    return nullptr;
}

// Device and frame are unused: a placed SR entity of the odd-frame table at this subframe, slot
// and carrier is enough, whether or not a device holds one of its shifts. The entity's location is
// not compared either.
int GatewayResourceMap::is_relay_sr_allocated_to_tier0device(uint16_t, int, int sf, int slot,
                                                             uint8_t carrier) const {
    for (const SrResource& e : m_srRelayEntity_odd) {
        if (!e.m_initSet || !e.m_is_odd_frame || e.m_sf != sf || e.m_slot != slot ||
            e.m_carrier != carrier)
            continue;
        mw_print(RRC_PRINT_BLK, RRC_MASK_SRA, "%s] sf=%d slot=%d ca=%d SR\n", __func__, sf, slot,
                 carrier);
        return 1;
    }
    return 0;
}

// The context is ignored, so the answer concerns the position and not one device.
int GatewayResourceMap::is_relay_cqi_allocated(const RrcContext*, int frame, int sf, int slot,
                                               uint8_t carrier) const {
    return is_relay_cqi_resource(frame, sf, slot, carrier);
}

// The first of the placed relay CQI entities in use by the layout that sits at (frame modulo
// the CQI period, sf, slot) and that match accepts; null when none.
template <typename Match>
const CqiResource* GatewayResourceMap::find_relay_cqi(int frame, int sf, int slot,
                                                      Match match) const {
    // A period of zero would break the modulo, so frame 0 is used then. Otherwise frame 50 with
    // period 16 looks for entities placed in frame 2.
    const int period = cqi_period();
    const int f = period > 0 ? frame % period : 0;
    // The cap keeps k inside the array when m_maxRelayDevNum is larger; entities beyond
    // m_maxRelayDevNum are ignored even if they are set up.
    const uint32_t n =
        m_maxRelayDevNum > MAX_CQI_RELAY_ENTITY ? MAX_CQI_RELAY_ENTITY : m_maxRelayDevNum;
    for (uint32_t k = 0; k < n; ++k) {
        const CqiResource& e = m_cqiRelayEntity[k];
        if (e.m_initSet && e.m_frame == f && e.m_sf == sf && e.m_slot == slot && match(e))
            return &e;
    }
    return nullptr;
}

// m_used is not looked at, so a location set aside for CQI counts even while no device has it.
int GatewayResourceMap::is_relay_cqi_resource(int frame, int sf, int slot, uint8_t carrier) const {
    const CqiResource* e = find_relay_cqi(
        frame, sf, slot, [&](const CqiResource& c) { return c.m_carrier == carrier; });
    if (e == nullptr)
        return 0;
    mw_print(RRC_PRINT_BLK, RRC_MASK_SRA, "%s] fr=%d sf=%d sl=%d loc=%d car=%d CQI\n", __func__,
             frame, sf, slot, e->m_location, carrier);
    return 1;
}

// Here the carrier is left open and the entity must be in use by crnti, so the answer is about
// that device's own CQI.
int GatewayResourceMap::is_relay_cqi_allocated_to_tier0device(uint16_t crnti, int frame, int sf,
                                                              int slot) const {
    const CqiResource* e = find_relay_cqi(
        frame, sf, slot, [&](const CqiResource& c) { return c.m_used && c.m_crnti == crnti; });
    if (e == nullptr)
        return 0;
    mw_print(RRC_PRINT_BLK, RRC_MASK_SRA, "%s] fr=%d sf=%d sl=%d loc=%d car=%d r=0x%x CQI\n",
             __func__, frame, sf, slot, e->m_location, e->m_carrier, crnti);
    return 1;
}

// Tier 0 takes a frame that is no relay RACH frame of parity 0 and in whose relay control
// subframes the tier-0 device sends nothing on the main link; a deeper tier one that is no
// relay RACH frame of its parity.
int GatewayResourceMap::rlr_frame(const RrcContext& tier0, int tier, int f, int* skipped_rach,
                                  int* skipped_sps) const {
    const int S = m_main_offset;
    int control = m_relay_offset - gatewaySystemDB.m_num_sf_main_sps;
    // The clamp keeps the slot loop inside the main region. At 0 the loop does not run, and a
    // tier-0 frame is tested against RACH alone.
    control = control < 0 ? 0 : (control > m_main_sf ? m_main_sf : control);
    // Looks at f itself first and gives up after one full turn of the frame numbers. The two
    // counters are only added to, so a caller can carry them through a whole window.
    for (int k = 0; k < m_num_fr; ++k) {
        const int fr = (f + k) % m_num_fr;
        if (tier != 0) {
            // Tiers 1 and 3 are tested against RACH frames of parity 1, tier 2 against parity 0.
            if (is_relaylink_rach_frame(fr, static_cast<uint8_t>(tier & 1))) {
                ++*skipped_rach;
                continue;
            }
            return fr;
        }
        if (is_relaylink_rach_frame(fr, 0)) {
            mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "%s] sfn=%d rach frame\n", __func__, fr);
            ++*skipped_rach;
            continue;
        }
        bool taken = false;
        for (int i = 0; i < control && !taken; ++i)
            for (int s = 0; s < 2 && !taken; ++s) {
                mw_print(RRC_PRINT_BLK, MW_MASK_NOR,
                         "%s] check sfn=%d sf=%d slot=%d ca=%d op_mode=%d(%d)\n", __func__, fr,
                         S + i, s, SPS_ANY_CARRIER, gatewaySystemDB.m_op_mode,
                         m_relay_rach_interval);
                if (is_mainSpsSlot_allocated_to_device(tier0.m_crnti, fr % m_period, S + i, s,
                                                       SPS_ANY_CARRIER, 0, 0)) {
                    mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "%s] sfn=%d sf=%d sl=%d main sps\n",
                             __func__, fr, S + i, s);
                    // One busy slot rules out the whole frame, so taken ends both loops at once.
                    taken = true;
                }
            }
        if (!taken)
            return fr;
        ++*skipped_sps;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RMAP_RED "%s] not allocated\n" RMAP_RESET, __func__);
    return -1;
}

// For tier 0 nothing is written. Otherwise *carrier is set even when the call fails later, to -1
// if no carrier is free, while out_hfn, start and num are written only on success. The carrier is
// picked but not reserved: m_allocated is left as it was.
bool GatewayResourceMap::alloc_rlr_sfn(const RrcContext& ctxt, uint32_t, int hfn, int frame,
                                       int8_t* carrier, uint16_t* out_hfn, uint16_t* start,
                                       uint16_t* num) {
    const RrcContext* top = &ctxt;
    // Climbs to the tier-0 device, whose main-link slots limit the tier-0 phases. The guard ends
    // the climb after RRC_MAX_TIER steps should the parent links form a loop.
    for (int guard = 0; top->m_relay_parent_ctxt != nullptr && guard < RRC_MAX_TIER; ++guard)
        top = top->m_relay_parent_ctxt;
    const int T = ctxt.m_tier_depth;
    if (T == 0 || top == &ctxt)
        return false;
    int car = -1;
    for (int c = 0; c < RLR_MAX_CARRIERS && car < 0; ++c)
        if (m_rrcRLR.m_rlr_car[c].m_valid && !m_rrcRLR.m_rlr_car[c].m_allocated)
            car = c;
    *carrier = static_cast<int8_t>(car);
    if (car < 0)
        return false;

    // The phases of the window: tier, "data" (20 frames) or "ce" (4 frames).
    struct Phase {
        int tier;
        bool data;
        bool closing;  // the tier-0 phases after the window's turn
    };
    // At most 4 phases per tier of a relay path.
    if (T >= RRC_MAX_TIER) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RMAP_RED "%s] r=0x%x tier=%d max=%d\n" RMAP_RESET,
                 __func__, ctxt.m_crnti, T, RRC_MAX_TIER - 1);
        return false;
    }
    // The list needs 1 entry for tier 1 and 4T - 3 from tier 2 on, so tier 3 fills 9. The tier
    // check has to stay ahead of the fills.
    Phase phases[4 * RRC_MAX_TIER];
    int n_phases = 0;
    phases[n_phases++] = {0, true, false};
    // The phases run down the path and back. For T = 3 they are tier 0 data, 0 ce, 1 data, 2 ce, 2
    // data, 1 ce, 1 data, 0 ce, 0 data: 5 x 20 + 4 x 4 = 116 frames. T = 2 needs 68, and T = 1
    // just the first 20.
    if (T >= 2) {
        phases[n_phases++] = {0, false, false};
        for (int t = 1; t <= T - 1; ++t) {
            if (t >= 2)
                phases[n_phases++] = {t, false, false};
            phases[n_phases++] = {t, true, false};
        }
        for (int t = T - 2; t >= 1; --t) {
            phases[n_phases++] = {t, false, false};
            phases[n_phases++] = {t, true, false};
        }
        phases[n_phases++] = {0, false, true};
        phases[n_phases++] = {0, true, true};
    }

    const int first = frame + 1;
    int f = first % m_num_fr;
    int last = -1;
    int skipped_rach = 0;
    int skipped_sps = 0;
    for (int p = 0; p < n_phases; ++p) {
        const Phase& ph = phases[p];
        const int count = ph.data ? 20 : 4;
        for (int k = 0; k < count; ++k) {
            const int fr = rlr_frame(*top, ph.tier, f, &skipped_rach, &skipped_sps);
            if (fr < 0) {
                if (ph.closing)
                    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                             ph.data ? "%s] tier[0] data start_sfn=%d r=0x%x \n"
                                     : "%s] tier[0] ce start_sfn=%d r=0x%x \n",
                             __func__, first, ctxt.m_crnti);
                else if (ph.tier == 0 && ph.data)
                    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                             "%s] tier[0] data[%d] start_sfn=%d r=0x%x \n", __func__, k, first,
                             ctxt.m_crnti);
                else
                    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                             ph.data ? "%s] tier[%d] data[%d] err start_sfn=%d r=0x%x \n"
                                     : "%s] tier[%d] ce[%d] err start_sfn=%d r=0x%x \n",
                             __func__, ph.tier, k, first, ctxt.m_crnti);
                return false;
            }
            mw_print(RRC_PRINT_BLK, RRC_MASK_RRA,
                     "%s] tier=%d %s[%d] start_sfn=%d r=0x%x sfn=%d car=%d parity=%d rach=%d "
                     "sps=%d\n",
                     __func__, ph.tier, ph.data ? "data" : "ce", k, first, ctxt.m_crnti, fr, car,
                     ph.tier & 1, skipped_rach, skipped_sps);
            // The last frame taken fixes num, which spans skipped frames too. With 1024 frames,
            // frame = 1010 and T = 1, first is 1011; without skips last is 6 and num = 6 - 1011 +
            // 1 + 1024 = 20, with two skips last is 8 and num 22.
            last = fr;
            // Going on behind the frame just taken keeps the phases in order and stops the next
            // search from returning the same frame again.
            f = (fr + 1) % m_num_fr;
        }
    }
    *out_hfn = static_cast<uint16_t>(hfn);
    *start = static_cast<uint16_t>(first);
    *num = static_cast<uint16_t>(last - first + 1 + (last < first ? m_num_fr : 0));
    mw_print(RRC_PRINT_BLK, RRC_MASK_RRA, "%s] r=0x%x tier=%d hfn=%d start_sfn=%d num=%d\n",
             __func__, ctxt.m_crnti, T, hfn, first, *num);
    return true;
}
