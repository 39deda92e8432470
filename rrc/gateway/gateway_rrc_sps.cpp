// SPS allocation per meter and tier: how many slots a meter needs on each hop of its device's
// relay path, where they go, the tier records that keep them, their release, the MAC's per-slot
// query and the SR resource of a hop.
#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mac_msg.h"
#include "mw_mutex.h"
#include "mw_print.h"
#include "rlc_seq_between.h"
#include "rrc_print.h"
#include "rrc_text.h"

// Reserves periodic uplink slots for a device's meters and gives them back. For each meter the
// hops are taken from the device up to the gateway: a hop is sized from its sender's uplink SNR,
// tried on the carriers with temporary reservations, then reserved for good on the carrier chosen
// and recorded as groups of slots in a tier record. The search position is passed by reference
// through these calls, so each hop and meter goes on from the one before. The records then serve
// the release and the bearers, while the MAC's query reads the slots from the resource map.
#define RRC_RED "\033[1;31m"
#define RRC_CYAN "\033[1;36m"
#define RRC_RESET "\033[0m"

namespace {

// Frames x 32 + subframes of one hyperframe: the circle on which spans are measured.
constexpr int SPS_SPAN_CIRCLE = 900 * 32;

// Subframes sit in the low five bits, so sf has to be below 32: frame 10, subframe 3 gives 323.
// Frame 899 gives at most 28799, so the 16-bit mask changes nothing within one hyperframe.
int position(int frame, int sf) {
    return (frame * 32 + sf) & 0xFFFF;
}

// Adding the circle before the modulo keeps a span over the wrap positive. From 899.10 (28778) to
// 1.4 (36) the result is 36 - 28778 + 28800 = 58. The slot within the subframe does not count.
int span_of(int start_frame, int start_sf, const GatewaySlotItem& last) {
    const int end = position(last.m_sfn, (last.m_sum_sf_slot_car >> 4) & 0xF);
    return (end - position(start_frame, start_sf) + SPS_SPAN_CIRCLE) % SPS_SPAN_CIRCLE;
}

// The low byte of m_sum_sf_slot_car holds the subframe in bits 4 to 7, the slot in bit 3 and the
// carrier in bits 0 to 2. 0x5A is subframe 5, slot 1, carrier 2.
int item_sf(const GatewaySlotItem& it) {
    return (it.m_sum_sf_slot_car >> 4) & 0xF;
}

int item_slot(const GatewaySlotItem& it) {
    return (it.m_sum_sf_slot_car >> 3) & 1;
}

}  // namespace

// ---- sizing ----

int GatewayRrc::adjust_mcs_level(uint32_t mcs) const {
    // Lowers the level by the configured margin but not below 0: with a margin of 2, level 7
    // becomes 5 and level 1 becomes 0.
    const int adj = m_sps_mcs_adjust_level;
    return static_cast<int>(mcs) > adj ? static_cast<int>(mcs) - adj : 0;
}

int GatewayRrc::sps_mcs_of(uint8_t ul_snr) const {
    // The -1 tells a missing MAC query from level 0, which is a valid result.
    if (m_ports.get_mcs == nullptr)
        return -1;
    return adjust_mcs_level(static_cast<uint32_t>(m_ports.get_mcs(ul_snr)));
}

int GatewayRrc::GetTotalNumOfSpsRB(int tb_size) const {
    // Two bytes of each block are not available to the data, so a block of 2 or less carries
    // nothing and would make the divisor below zero or negative.
    if (tb_size <= 2) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] tb_size=%d too small\n" RRC_RESET,
                 __func__, tb_size);
        return -1;
    }
    const int bytes = m_sps_data_size + 4 + m_sps_data_margin_size;
    // Rounds up to whole blocks. With 110 bytes and a block of 24, 22 bytes are usable and (110 +
    // 21) / 22 = 5 blocks; 111 bytes need 6.
    return (bytes + tb_size - 3) / (tb_size - 2);
}

int GatewayRrc::GetTotalNumOfSpsSlot(uint8_t ul_snr) const {
    const int mcs = sps_mcs_of(ul_snr);
    if (mcs < 0 || m_ports.get_sps_tb_size == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] MAC queries not wired\n" RRC_RESET,
                 __func__);
        return -1;
    }
    const int rbs = GetTotalNumOfSpsRB(static_cast<int>(m_ports.get_sps_tb_size(1, mcs)));
    if (rbs < 0)
        return -1;
    // Five RBs go in a slot, rounded up: 12 RBs give (12 + 4) / 5 = 3 slots.
    const int slots = (rbs + 4) / 5;
    // The tier records count slots in one byte.
    if (slots > 255) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] slots=%d max=255\n" RRC_RESET, __func__,
                 slots);
        return -1;
    }
    return slots;
}

// ---- positions ----

void GatewayRrc::get_next_fr_sf_slot__for_mainsps(int& fr, int& sf, int& slot) const {
    next_position(fr, sf, slot, gatewaySystemDB.m_main_sps_offset);
}

void GatewayRrc::get_next_fr_sf_slot__for_relaysps(int& fr, int& sf, int& slot) const {
    next_position(fr, sf, slot, gatewaySystemDB.m_relay_sps_offset);
}

// Steps one slot on: slot 0 to slot 1 of the same subframe, slot 1 to slot 0 of the next. Past the
// last subframe it goes to region_start of the next frame, which wraps at m_num_fr. With 10
// subframes and a region from 6, frame 5, subframe 9, slot 1 is followed by frame 6, subframe 6,
// slot 0.
void GatewayRrc::next_position(int& fr, int& sf, int& slot, int region_start) const {
    if (slot == 0) {
        slot = 1;
        return;
    }
    slot = 0;
    if (++sf < gatewaySystemDB.m_num_sf)
        return;
    sf = region_start;
    const int n = gatewaySystemDB.m_num_fr > 0 ? gatewaySystemDB.m_num_fr : 1;
    fr = (fr + 1) % n;
}

int GatewayRrc::increase_sps_slot_count(const GatewaySlotItem* item, TierSPSInfo* tier,
                                        int prev_slot_group, int num_of_slot_group, int& sfn,
                                        int& cur_sf, int& cur_slot) {
    // The position is moved to the slot found before the group number is checked, so the caller's
    // search stands on this slot even when -1 is returned.
    sfn = item->m_sfn;
    cur_sf = item_sf(*item);
    cur_slot = item_slot(*item);
    if (num_of_slot_group < 1 || num_of_slot_group > RRC_MAX_SLOT_GROUP) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] group=%d max=%d\n" RRC_RESET, __func__,
                 num_of_slot_group, RRC_MAX_SLOT_GROUP);
        return -1;
    }
    // Group numbers count from 1, the blocks from 0. Zero, which stands for no group yet, was
    // refused above.
    rsc_block_t& group = tier->m_slot_block[num_of_slot_group - 1];
    // A changed group number means that this slot opens a new group. Its frame and packed byte
    // become the group's start, and later slots of the group only raise the count, which is how
    // walk_groups can rebuild them.
    if (num_of_slot_group != prev_slot_group) {
        group.frame = item->m_sps_frame;
        group.sf_slot_ca = static_cast<uint8_t>(item->m_sum_sf_slot_car & 0xFF);
        group.num_of_slot = 0;
        tier->m_last_sps_frame = static_cast<int16_t>(item->m_sps_frame);
        tier->m_last_sfn = static_cast<int16_t>(item->m_sfn);
    }
    // Updated at each slot, unlike the frames, which change with the group. Subframe 5, slot 1 is
    // packed as 11, and get_slot__with_previous_meter_sps unpacks it to start behind this slot.
    tier->m_last_sf_slot = static_cast<int8_t>(cur_sf << 1 | cur_slot);
    ++group.num_of_slot;
    return 0;
}

// ---- one device, one meter ----

int GatewayRrc::_alloc_device_sps_info(uint16_t rnti, int16_t sps_trig_sfn, uint8_t num_of_meter,
                                       const MeterList* meter_list) {
    RrcContext* ctxt = GetRrcContext(rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    const GatewaySystemDB& db = gatewaySystemDB;
    // A main region that begins at or after the last subframe has no slots at all.
    if (db.m_main_sps_offset >= db.m_num_sf) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] r=0x%x no SPS region (service_mode=%d)\n" RRC_RESET, __func__, rnti,
                 db.m_service_mode);
        return -1;
    }
    // RRC_MAX_METER bounds the records array below. A null list is accepted only with no meters,
    // in which case the call succeeds without reserving anything.
    if (num_of_meter > RRC_MAX_METER || (num_of_meter > 0 && meter_list == nullptr)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] r=0x%x meters=%d max=%d\n" RRC_RESET,
                 __func__, rnti, num_of_meter, RRC_MAX_METER);
        return -1;
    }
    const int num_fr = db.m_num_fr > 0 ? db.m_num_fr : 1;
    const int P = static_cast<int>(_sps_period);
    const int frame = m_frame;
    // A trigger frame of -1 means to start from the present frame.
    const int start = sps_trig_sfn == -1 ? frame : sps_trig_sfn;
    mw_printf("%s] m_frame=%d sps_trig_sfn=%d start_sfn=%d offset=%d/%d\n", __func__, frame,
              sps_trig_sfn, start, m_sps_alloc_time_offset__mainlink,
              m_sps_alloc_time_offset__relaylink);
    ctxt->m_sps_trig_sfn = static_cast<int16_t>(start);

    // The start is put off by one more relay offset per hop. With offsets 20 and 10, start 890 and
    // depth 2 this gives 930, which becomes frame 30 when there are 900 frames. The double modulo
    // also brings a negative sum into range.
    int sfn = m_sps_alloc_time_offset__mainlink + start +
              ctxt->m_tier_depth * m_sps_alloc_time_offset__relaylink;
    sfn = (sfn % num_fr + num_fr) % num_fr;
    int sf = db.m_main_sps_offset;
    int slot = 0;
    // The meters' records go in the free record slots in list order: the slots of the logical
    // channels the bearer allocators hand out next (all from 0 at a device's first meters).
    int records[RRC_MAX_METER];
    int n_free = 0;
    // With records 0 and 2 taken, two new meters get records 1 and 3. The free ones are gathered
    // before a slot is reserved, so a shortage leaves nothing to undo.
    for (int r = 0; r < RRC_MAX_METER && n_free < num_of_meter; ++r)
        if (ctxt->m_meterSPS[r] == nullptr)
            records[n_free++] = r;
    if (n_free < num_of_meter) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                 RRC_RED "%s] r=0x%x meters=%d free records=%d\n" RRC_RESET, __func__, rnti,
                 num_of_meter, n_free);
        return -1;
    }
    // A refused allocation takes back what it reserved and recorded for its own meters: the
    // device's other meters keep their slots.
    auto undo = [&](int made) {
        for (int k = 0; k < made; ++k) {
            // The map is told the record's index while the record still exists; the record is
            // deleted after its slots are given back. The -1 lets callers return the result of
            // undo directly.
            m_gatewayResourceMap.release_sps_resource__with_meter(rnti,
                                                                  static_cast<uint8_t>(records[k]));
            ctxt->DeleteMeterSPS(records[k]);
        }
        return -1;
    };
    int16_t dev_first = -1;
    int16_t dev_last = -1;
    for (int i = 0; i < num_of_meter; ++i) {
        const int rec = records[i];
        // The position variables are shared by the loop, so each meter is searched for from where
        // the last one ended. The previous record's index lets a relayed meter line its hops up
        // with those of the meter before it.
        if (_alloc_meter_sps_info(ctxt, static_cast<uint8_t>(rec), meter_list[i],
                                  i > 0 ? records[i - 1] : -1, sfn, sf, slot) < 0) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] err\n" RRC_RESET, __func__);
            // The record was free before the call, so if it is set now this meter made it and may
            // hold slots already: it is undone too. Otherwise only the i meters before it are.
            return undo(ctxt->m_meterSPS[rec] != nullptr ? i + 1 : i);
        }
        int16_t first = -1;
        int16_t last = -1;
        ctxt->m_meterSPS[rec]->get_sps_duration(first, last);
        if (i == 0) {
            // If the device's first frame falls into the new meter's range, the allocation has run
            // round the period onto its own start. For a device at 100~120, a meter at 95~101
            // holds frame 100 and is refused. A device whose range is still a single frame is
            // exempt.
            dev_first = first;
        } else if (is_i2_between_or_equal_i1_and_i3(first, dev_first, last) &&
                   dev_first != dev_last) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     RRC_RED "%s] overlapped_cnt=%d device(%d~%d) meter(%d~%d)\n" RRC_RESET,
                     __func__, 0, dev_first, dev_last, first, last);
            return undo(i + 1);
        }
        dev_last = last;
        // Both ends count, and a range over the end of the period is unrolled. With P = 300, a
        // device from 290 to 5 takes 300 + 5 - 290 + 1 = 16 frames.
        const int duration =
            dev_last >= dev_first ? dev_last - dev_first + 1 : P + dev_last - dev_first + 1;
        mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] device(%d~%d) duration=%d\n", __func__, dev_first,
                 dev_last, duration);
        // At least 60 frames of the period have to stay outside the device's range: with P = 300 a
        // duration of 240 passes and 241 is undone.
        if (duration > P - 60) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     RRC_RED
                     "%s] max=%d device_start_sfn=%d device_end_sfn=%d duration=%d\n" RRC_RESET,
                     __func__, P - 60, dev_first, dev_last, duration);
            return undo(i + 1);
        }
    }
    return 0;
}

int GatewayRrc::_alloc_meter_sps_info(RrcContext* ctxt, uint8_t meter_idx, const MeterList& meter,
                                      int prev_meter_idx, int& start_sfn, int& start_sf,
                                      int& start_slot) {
    // From here on a failure leaves the record and the slots reserved so far in place. The
    // caller's undo is what takes them back.
    MeterSPSInfo* record = ctxt->AddMeterSPS(meter_idx);
    if (record == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] r=0x%x meter%d record taken\n" RRC_RESET,
                 __func__, ctxt->m_crnti, meter_idx);
        return -1;
    }
    // Set before the hops are allocated, because each slot is reserved under the meter's ID and
    // the release compares it.
    record->m_meterID = meter.meterId;
    RrcContext* tier0 = ctxt;
    // A relayed device first gets its relay hops. They return the topmost device of the path,
    // which sends the last hop to the gateway; a device directly under the gateway is that sender
    // itself.
    if (ctxt->m_tier_depth > 0) {
        start_sf = gatewaySystemDB.m_relay_sps_offset;
        tier0 = alloc_relay_tier_sps_info(ctxt, meter_idx, record, start_sfn, start_sf, start_slot,
                                          prev_meter_idx);
        if (tier0 == nullptr) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] link_ctxt=null\n", __func__);
            return -1;
        }
    }
    return _alloc_main_tier_sps_info(ctxt, meter_idx, tier0, start_sfn, start_sf, start_slot);
}

// ---- the hops ----

// The n slots of one hop on carrier from the position on (a trial with trial 1): the last slot
// reserved, or null when a slot could not be found.
template <typename Next>
static GatewaySlotItem* search_hop(int n, int& fr, int& sf, int& sl, Next next) {
    // The index k is handed on so that the first slot is looked for at the start position and
    // later ones step on first. With n of 0 the result would be null, but new_tier refuses a hop
    // without slots.
    GatewaySlotItem* last = nullptr;
    for (int k = 0; k < n; ++k) {
        last = next(k, fr, sf, sl);
        if (last == nullptr)
            return nullptr;
    }
    return last;
}

// The carrier trial of one hop: its n slots on each carrier from the start position as trial
// reservations. Carrier 0 is taken when they fit, a later carrier only with a strictly smaller
// span; a carrier that fails is passed over, or with stop_at_failure ends the trial. The
// carrier chosen, or -1.
template <typename Try, typename Log>
static int choose_carrier(int carriers, int n, int fr0, int sf0, int sl0, bool stop_at_failure,
                          Try try_slot, Log log) {
    int sel = -1;
    int best = 0;
    for (int c = 0; c < carriers && c < SPS_CARRIERS; ++c) {
        // Each carrier is tried from the same start on copies, so the spans can be compared and
        // the caller's position does not move during the trial.
        int fr = fr0, sf = sf0, sl = sl0;
        GatewaySlotItem* last = search_hop(n, fr, sf, sl, [&](int k, int& a, int& b, int& s) {
            return try_slot(static_cast<uint8_t>(c), k, a, b, s);
        });
        if (last == nullptr) {
            if (stop_at_failure)
                break;
            continue;
        }
        // A smaller span means that the hop's last slot comes earlier. With spans of 40, 25 and 25
        // on carriers 0, 1 and 2, carrier 1 is chosen: it beats 40, and carrier 2 only equals it.
        const int span = span_of(fr0, sf0, *last);
        if (c == 0) {
            sel = 0;
            best = span;
        } else if (span < best) {
            sel = c;
            best = span;
        }
        log(c, *last, span, best, sel);
    }
    return sel;
}

GatewaySlotItem* GatewayRrc::get_relaylink_sps_item(
    RrcContext* end_dev_ctxt, int sl, int& start_sfn, int& cur_sf, int& cur_slot, uint8_t req_car,
    uint32_t meter_id, uint8_t meter_idx, RrcContext* dev_ctxt, RrcContext* parent_ctxt,
    int num_of_slot, int tier, int i1_sfn, int i3_sfn, uint8_t bTemporary) {
    GatewayResourceMap& map = m_gatewayResourceMap;
    // For the first slot of the hop the position is the start itself. For later ones it is the
    // slot just taken, so it has to move on first.
    if (sl > 0)
        get_next_fr_sf_slot__for_relaysps(start_sfn, cur_sf, cur_slot);
    // Every slot of one period can be tried once before the hop gives up.
    int tries = map.sps_period() * 2 * map.relay_subframes();
    for (;;) {
        GatewaySlotItem* it = map.alloc_relaylink_sps_item(
            *end_dev_ctxt, start_sfn, cur_sf, cur_slot, req_car, meter_id, nullptr, meter_idx,
            *dev_ctxt, *parent_ctxt, bTemporary);
        // When the tries run out with a slot in hand, that slot is given back before giving up;
        // otherwise it would stay reserved with no record of it.
        if (it == nullptr || tries-- <= 0) {
            if (it != nullptr)
                map.release_relaylink_sps_item(it->m_sps_frame, item_sf(*it), item_slot(*it),
                                               req_car);
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     RRC_RED
                     "%s] alloc error r=0x%x meter_idx=%d vorel_attach=%d car=%d slot=%d/%d "
                     "sfn=%d sf=%d sl=%d\n" RRC_RESET,
                     __func__, end_dev_ctxt->m_crnti, meter_idx, end_dev_ctxt->m_vorel_attach,
                     req_car, sl, num_of_slot, start_sfn, cur_sf, cur_slot);
            return nullptr;
        }
        start_sfn = it->m_sfn;
        cur_sf = item_sf(*it);
        cur_slot = item_slot(*it);
        // From the second hop on, a slot may not lie in the frames i1_sfn to i3_sfn that the
        // meter's earlier hops span. With 100 to 104, a slot in frame 103 is given back and one in
        // 105 is taken. The first hop has nothing before it.
        if (tier == 0 || !is_i2_between_or_equal_i1_and_i3(i1_sfn, it->m_sps_frame, i3_sfn))
            return it;
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] between err %d <= %d <= %d\n", __func__, i1_sfn,
                 it->m_sps_frame, i3_sfn);
        // The position moves past the refused slot as that slot is freed again; searching from the
        // same place would find it once more.
        get_next_fr_sf_slot__for_relaysps(start_sfn, cur_sf, cur_slot);
        map.release_relaylink_sps_item(it->m_sps_frame, item_sf(*it), item_slot(*it), req_car);
    }
}

void GatewayRrc::get_slot__with_previous_meter_sps(RrcContext* end_dev_ctxt, uint8_t meter_idx,
                                                   int t, int& start_sfn, int& cur_sf,
                                                   int& cur_slot, int i1_fr, int i3_fr,
                                                   int prev_meter_idx) {
    // The new meter's hop t is placed after hop t + 1 of the previous meter. For the last relay
    // hop, t + 1 is the previous meter's main hop. Without such a record the position stays as the
    // caller gave it.
    const MeterSPSInfo* prev = prev_meter_idx >= 0 && prev_meter_idx < RRC_MAX_METER
                                   ? end_dev_ctxt->m_meterSPS[prev_meter_idx]
                                   : nullptr;
    const TierSPSInfo* hop =
        prev != nullptr && t + 1 < RRC_MAX_TIER ? prev->tier_info[t + 1] : nullptr;
    if (hop == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x meter%d tier=%d no previous hop\n",
                 __func__, end_dev_ctxt->m_crnti, meter_idx, t);
        return;
    }
    const int relay_ofs = gatewaySystemDB.m_relay_sps_offset;
    start_sfn = hop->m_last_sfn;
    cur_sf = (hop->m_last_sf_slot >> 1) & 0xF;
    cur_slot = hop->m_last_sf_slot & 1;
    get_next_fr_sf_slot__for_relaysps(start_sfn, cur_sf, cur_slot);
    mw_print(RRC_PRINT_BLK, RRC_MASK_SRA,
             "%s:%d] t=%d m_idx=%d sfn=%d sf=%d sl=%d prev_range(%d ~ %d)\n", __func__, __LINE__, t,
             meter_idx, start_sfn, cur_sf, cur_slot, i1_fr, i3_fr);
    const int P = static_cast<int>(_sps_period);
    // The start may not fall into the frames of this meter's own earlier hops. With a range of 100
    // to 110, a start in frame 105 moves to frame 111, at the first slot of the relay region.
    if (t > 0 && is_i2_between_or_equal_i1_and_i3(i1_fr, start_sfn % P, i3_fr)) {
        start_sfn = (i3_fr + 1) % P;
        cur_sf = relay_ofs;
        cur_slot = 0;
        mw_print(RRC_PRINT_BLK, RRC_MASK_SRA, "%s:%d] check t=%d m_idx=%d sfn=%d sf=%d sl=%d\n",
                 __func__, __LINE__, t, meter_idx, start_sfn, cur_sf, cur_slot);
    }
    // The previous hop may be a main hop in a subframe below the relay region, and stepping on by
    // one slot does not leave it. The position is raised to the region's start in the same frame.
    if (cur_sf < relay_ofs) {
        cur_sf = relay_ofs;
        cur_slot = 0;
        mw_print(RRC_PRINT_BLK, RRC_MASK_SRA, "%s:%d] check t=%d m_idx=%d sfn=%d sf=%d sl=%d\n",
                 __func__, __LINE__, t, meter_idx, start_sfn, cur_sf, cur_slot);
    }
}

TierSPSInfo* GatewayRrc::new_tier(MeterSPSInfo* meter, int index, const RrcContext& sender,
                                  int* slots, const char* func) {
    // The level may be -1 here, but GetTotalNumOfSpsSlot fails on the same condition, so the cast
    // to one byte below sees no negative value. Sizing comes before AddTier, so a hop that cannot
    // be sized leaves no record.
    const int mcs = sps_mcs_of(sender.m_ulSnr);
    *slots = GetTotalNumOfSpsSlot(sender.m_ulSnr);
    if (*slots <= 0)
        return nullptr;
    TierSPSInfo* tier = meter->AddTier(index);
    if (tier == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] tier=%d record taken\n" RRC_RESET, func,
                 index);
        return nullptr;
    }
    // The tier is recorded under the device that sends on this hop, which is the end device on the
    // first hop and a relay on the later ones.
    tier->m_dev_rnti = sender.m_crnti;
    tier->m_sps_mcs = static_cast<uint8_t>(mcs);
    tier->m_total_num_slot = static_cast<uint8_t>(*slots);
    return tier;
}

RrcContext* GatewayRrc::alloc_relay_tier_sps_info(RrcContext* end_dev_ctxt, uint8_t meter_idx,
                                                  MeterSPSInfo* meter_info, int& start_sfn,
                                                  int& cur_sf, int& cur_slot, int prev_meter_idx) {
    // Without a previous meter each hop starts after the one before it. With one, each hop's start
    // is worked out from the previous meter's record.
    const bool later_meter = prev_meter_idx >= 0;
    GatewayResourceMap& map = m_gatewayResourceMap;
    const GatewaySystemDB& db = gatewaySystemDB;
    const int P = static_cast<int>(_sps_period);
    const int num_fr = db.m_num_fr > 0 ? db.m_num_fr : 1;
    const int depth = end_dev_ctxt->m_tier_depth;
    RrcContext* tx = end_dev_ctxt;
    // Hop t is sent by tx and received by rx, and both move up one relay after each hop. With
    // depth 2 the hops are device to parent and parent to grandparent, and the grandparent is
    // returned.
    RrcContext* rx = tx->m_relay_parent_ctxt;
    int f1 = 0;
    int f2 = P;
    int first_frame = start_sfn;
    for (int t = 0; t < depth; ++t) {
        // The last tier index stays free for the main hop, which is recorded at index depth. A
        // path that ends before depth hops is refused.
        if (tx == nullptr || rx == nullptr || t >= RRC_MAX_TIER - 1) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                     "%s] tier=%d depth=%d slave_ctxt=0x%x master_ctxt=0x%x\n", __func__, t, depth,
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(tx)),
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(rx)));
            return nullptr;
        }
        int n = 0;
        TierSPSInfo* tier = new_tier(meter_info, t, *tx, &n, __func__);
        if (tier == nullptr)
            return nullptr;
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_TST,
                 "%s] **************************dev_ctxt->m_ulSnr=%d sps_mcs=%d start_sfn=%d\n",
                 __func__, tx->m_ulSnr, tier->m_sps_mcs, start_sfn);
        if (later_meter)
            get_slot__with_previous_meter_sps(end_dev_ctxt, meter_idx, t, start_sfn, cur_sf,
                                              cur_slot, f1, f2, prev_meter_idx);
        // Kept from the first hop for all later ones: the barred range runs from here to the end
        // of the latest hop, not just over the hop before.
        if (t == 0)
            first_frame = start_sfn % P;

        const int sel = choose_carrier(
            db.m_num_ch, n, start_sfn, cur_sf, cur_slot, false,
            [&](uint8_t c, int k, int& a, int& b, int& s) {
                return get_relaylink_sps_item(end_dev_ctxt, k, a, b, s, c, meter_info->m_meterID,
                                              meter_idx, tx, rx, n, t, f1, f2, 1);
            },
            [&](int c, const GatewaySlotItem& last, int span, int best, int chosen) {
                // The name is written out because inside a lambda __func__ names the call
                // operator, not the surrounding method.
                mw_print(RRC_PRINT_BLK, MW_MASK_NOR,
                         "%s] car[%d] num_of_slot=%d start=0x%x(%d.%d) end=0x%x(%d.%d) diff=%d "
                         "sel_fr_sf=%d sel_car=%d\n",
                         "alloc_relay_tier_sps_info", c, n, position(start_sfn, cur_sf), start_sfn,
                         cur_sf, position(last.m_sfn, item_sf(last)), last.m_sfn, item_sf(last),
                         span, best, chosen);
            });
        // The trial reservations are dropped whatever the outcome and before the real ones are
        // made, or they would stand in the way of the same slots.
        map.init_relaylink_sps_item__with_temporary();
        if (sel < 0) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_RED "%s] sel_car=-1\n" RRC_RESET, __func__);
            return nullptr;
        }

        int groups = 0;
        int first_sfn = -1;
        int last_sfn = -1;
        for (int k = 0; k < n; ++k) {
            GatewaySlotItem* it = get_relaylink_sps_item(
                end_dev_ctxt, k, start_sfn, cur_sf, cur_slot, static_cast<uint8_t>(sel),
                meter_info->m_meterID, meter_idx, tx, rx, n, t, f1, f2, 0);
            if (it == nullptr)
                return nullptr;
            // The count before and after shows increase_sps_slot_count whether this slot opened a
            // new group.
            const int prev = groups;
            if (map.increase_relay_num_of_slot_group(*it, &groups) < 0 ||
                increase_sps_slot_count(it, tier, prev, groups, start_sfn, cur_sf, cur_slot) < 0)
                return nullptr;
            if (k == 0)
                first_sfn = it->m_sfn;
            last_sfn = it->m_sfn;
        }
        f1 = first_frame;
        f2 = last_sfn % P;
        tier->m_tier_depth = static_cast<uint8_t>(depth);
        tier->m_num_of_slot_block = static_cast<uint8_t>(groups);
        // Counted only once all slots of the hop are reserved and its groups recorded, as the
        // release walks just the tiers counted here.
        ++meter_info->m_tier_num;
        tx = rx;
        rx = tx->m_relay_parent_ctxt;
        // The next hop starts in the frame after this one's last slot. For a later meter
        // get_slot__with_previous_meter_sps sets the start at each hop instead.
        if (!later_meter) {
            start_sfn = (last_sfn + 1) % num_fr;
            cur_sf = db.m_relay_sps_offset;
            cur_slot = 0;
        }
        mw_print(RRC_PRINT_BLK, MW_MASK_TST | RRC_MASK_SRA,
                 "%s] meter%d tier=%d slot=%d sfn(%d~%d)sps(%d~%d) OK\n", __func__, meter_idx, t, n,
                 first_sfn, last_sfn, first_sfn % P, last_sfn % P);
    }
    // In a later meter the loop leaves the position on the last slot taken. The main hop is to
    // start in the frame after it, at the beginning of the main region.
    if (later_meter) {
        start_sfn = (start_sfn + 1) % num_fr;
        cur_sf = db.m_main_sps_offset;
        cur_slot = 0;
    }
    return tx;
}

int GatewayRrc::_alloc_main_tier_sps_info(RrcContext* end_dev_ctxt, uint8_t meter_idx,
                                          RrcContext* tier0_ctxt, int& sfn, int& cur_sf,
                                          int& cur_slot) {
    GatewayResourceMap& map = m_gatewayResourceMap;
    const GatewaySystemDB& db = gatewaySystemDB;
    MeterSPSInfo* meter = end_dev_ctxt->m_meterSPS[meter_idx];
    const int depth = end_dev_ctxt->m_tier_depth;
    int n = 0;
    // The main hop comes after the relay hops, at index depth: index 0 for a device directly under
    // the gateway, index 2 for one behind two relays.
    TierSPSInfo* tier =
        depth < RRC_MAX_TIER ? new_tier(meter, depth, *tier0_ctxt, &n, __func__) : nullptr;
    if (tier == nullptr)
        return -1;
    const uint32_t meter_id = meter->m_meterID;
    auto alloc = [&](int k, int& fr, int& sf, int& sl, uint8_t car, uint8_t trial) {
        // The trial and the real reservation share this step, so from the same start they look for
        // slots along the same path.
        if (k > 0)
            get_next_fr_sf_slot__for_mainsps(fr, sf, sl);
        GatewaySlotItem* it = map.alloc_mainlink_sps_item(k, *end_dev_ctxt, fr, sf, sl, car,
                                                          meter_id, meter_idx, *tier0_ctxt, trial);
        if (it == nullptr) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     RRC_RED
                     "%s] alloc error r=0x%x meter_idx=%d meter_id=0x%03x vorel_attach=%d "
                     "%d/%d\n" RRC_RESET,
                     __func__, end_dev_ctxt->m_crnti, meter_idx, meter_id,
                     end_dev_ctxt->m_vorel_attach, k, n);
            return it;
        }
        fr = it->m_sfn;
        sf = item_sf(*it);
        sl = item_slot(*it);
        return it;
    };

    // Unlike the relay hops, the trial ends at the first carrier that fails, so the carriers after
    // it are not looked at.
    const int sel = choose_carrier(
        db.m_num_ch, n, sfn, cur_sf, cur_slot, true,
        [&](uint8_t c, int k, int& a, int& b, int& s) { return alloc(k, a, b, s, c, 1); },
        [&](int c, const GatewaySlotItem& last, int span, int best, int chosen) {
            mw_print(RRC_PRINT_BLK, RRC_MASK_SRA,
                     "%s] car[%d] num_of_slot=%d start=%d(%d.%d) end=%d(%d.%d) diff=%d -> "
                     "sel_fr_sf=%d sel_car=%d\n",
                     "_alloc_main_tier_sps_info", c, n, position(sfn, cur_sf), sfn, cur_sf,
                     position(last.m_sfn, item_sf(last)), last.m_sfn, item_sf(last), span, best,
                     chosen);
        });
    // Clears the trial marks before the slots are reserved for good, and also when no carrier was
    // chosen.
    map.init_mainlink_sps_item__with_temporary();
    if (sel < 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_RED "%s] sel_car=-1\n" RRC_RESET, __func__);
        return -1;
    }

    int groups = 0;
    int first_sfn = -1;
    int last_sfn = -1;
    for (int k = 0; k < n; ++k) {
        GatewaySlotItem* it = alloc(k, sfn, cur_sf, cur_slot, static_cast<uint8_t>(sel), 0);
        if (it == nullptr)
            return -1;
        const int prev = groups;
        if (map.increase_num_of_slot_group(*it, &groups) < 0 ||
            increase_sps_slot_count(it, tier, prev, groups, sfn, cur_sf, cur_slot) < 0)
            return -1;
        if (k == 0)
            first_sfn = it->m_sfn;
        last_sfn = it->m_sfn;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] meter%d slot=%d sfn(%d~%d) OK\n", __func__, meter_idx,
             n, first_sfn, last_sfn);
    // Moves one slot past the last one taken, so the next meter's search does not begin on an
    // occupied slot.
    get_next_fr_sf_slot__for_mainsps(sfn, cur_sf, cur_slot);
    tier->m_num_of_slot_block = static_cast<uint8_t>(groups);
    ++meter->m_tier_num;
    return 0;
}

// ---- release ----

// Slot j of a group: slots run on from the group's first, the subframe growing at each even
// slot after the first.
template <typename Release>
static void walk_groups(const TierSPSInfo& tier, Release release) {
    // The count comes from the record and indexes a fixed array, so it is held to the array's
    // size.
    const int groups = tier.m_num_of_slot_block <= RRC_MAX_SLOT_GROUP ? tier.m_num_of_slot_block
                                                                      : RRC_MAX_SLOT_GROUP;
    for (int g = 0; g < groups; ++g) {
        const rsc_block_t& b = tier.m_slot_block[g];
        // A group stores its first slot and a count. 0x4A with a count of 3 is carrier 2 from
        // subframe 4, slot 1: the slots released are 4/1, 5/0 and 5/1, all in the group's one
        // frame.
        int sf = b.sf_slot_ca >> 4;
        const int first_slot = (b.sf_slot_ca >> 3) & 1;
        const uint8_t car = b.sf_slot_ca & 7;
        for (int j = 0; j < b.num_of_slot; ++j) {
            const int slot = (first_slot + j) % 2;
            if (j > 0 && slot == 0)
                ++sf;
            release(b.frame, sf, slot, car);
        }
    }
}

void GatewayRrc::release_sps_resource__with_lcid(RrcContext* ctxt, MeterSPSInfo* meter,
                                                 int is_re_attach) {
    // Frees the slots the meter's own records name, hop by hop. The records themselves are not
    // changed.
    if (ctxt == nullptr || meter == nullptr)
        return;
    GatewayResourceMap& map = m_gatewayResourceMap;
    const int tiers = meter->m_tier_num <= RRC_MAX_TIER ? meter->m_tier_num : RRC_MAX_TIER;
    mw_print(RRC_PRINT_BLK, RRC_MASK_SPS, "%s] r=0x%x meter=0x%x tiers=%d re_attach=%d\n", __func__,
             ctxt->m_crnti, meter->m_meterID, tiers, is_re_attach);
    for (int t = 0; t < tiers; ++t) {
        const TierSPSInfo* tier = meter->tier_info[t];
        if (tier == nullptr)
            continue;
        // The main hop is recorded last, so the last counted tier is looked up among the main-link
        // items and the others among the relay-link items.
        const bool main_hop = t == tiers - 1;
        walk_groups(*tier, [&](int frame, int sf, int slot, uint8_t car) {
            // Frame and subframe come from the record and select an item in the map. A value
            // outside the period or the hop's region is skipped and not looked up.
            if (frame >= map.sps_period())
                return;
            GatewaySlotItem* it = nullptr;
            if (main_hop && sf >= map.main_offset() &&
                sf < map.main_offset() + map.main_subframes())
                it = map.get_mainlink_sps_item(frame, sf, slot, car);
            else if (!main_hop && sf >= map.relay_offset() &&
                     sf < map.relay_offset() + map.relay_subframes())
                it = map.get_relayink_sps_item(frame, sf, slot, car);
            // Only the meter's own items: another owner's slot is left alone.
            if (it == nullptr || !it->m_used || it->m_re_attach_flag != 0 ||
                it->m_crnti != ctxt->m_crnti || it->m_meterId != meter->m_meterID)
                return;
            map.release_item(it, static_cast<uint8_t>(is_re_attach));
        });
    }
}

void GatewayRrc::release_sps_resource__with_rnti(uint16_t rnti, int is_re_attach) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_SPS, "%s] r=0x%x re_attach=%d\n", __func__, rnti,
             is_re_attach);
    m_gatewayResourceMap.release_sps_resource__with_rnti(rnti, static_cast<uint8_t>(is_re_attach));
}

void GatewayRrc::set_bearer_sps_info(RadioBearer* rb, const MeterSPSInfo& meter) {
    // Copies the meter's main hop to its bearer; relay hops are left out. GetSpsResource later
    // reads the MCS from the bearer, not from the tier record. A meter with no tiers leaves the
    // bearer as it was.
    if (rb == nullptr || meter.m_tier_num == 0 || meter.m_tier_num > RRC_MAX_TIER)
        return;
    const TierSPSInfo* main_hop = meter.tier_info[meter.m_tier_num - 1];
    if (main_hop == nullptr)
        return;
    rb->m_total_num_slot = main_hop->m_total_num_slot;
    rb->m_sps_mcs = main_hop->m_sps_mcs;
    rb->m_last_sps_frame = main_hop->m_last_sps_frame;
    const int groups = main_hop->m_num_of_slot_block <= RRC_MAX_SLOT_GROUP
                           ? main_hop->m_num_of_slot_block
                           : RRC_MAX_SLOT_GROUP;
    rb->m_numOfSlotGroup = static_cast<uint8_t>(groups);
    for (int g = 0; g < groups; ++g)
        rb->m_rsc_block[g] = main_hop->m_slot_block[g];
}

// ---- the MAC's query (PHY thread) ----

void GatewayRrc::GetSpsResource(mac_rrc_get_sps_resource_req_t* req,
                                rrc_mac_get_sps_resource_rsp_t* rsp) {
    // Each carrier's answer is emptied first, keeping its rsvd byte, so a carrier passed over
    // below reads as not present.
    const int carriers = _mib.m_num_ch < MAC_MAX_CARRIER ? _mib.m_num_ch : MAC_MAX_CARRIER;
    for (int c = 0; c < carriers; ++c) {
        const uint8_t rsvd = rsp->info[c].rsvd;
        rsp->info[c] = sps_reosurce_info_t{};
        rsp->info[c].rsvd = rsvd;
    }
    // The period is the divisor in the next step and is therefore at least 1. The reduced frame is
    // written back into the caller's request.
    const int P = _sps_period > 0 ? static_cast<int>(_sps_period) : 1;
    req->frame = static_cast<uint16_t>(req->frame % P);
    mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "%s] (%4d/%2d/%d)\n", __func__, req->frame, req->subframe,
             req->slot);
    GatewayResourceMap& map = m_gatewayResourceMap;
    // Held from before the contexts are loaded until the method returns, as owner and bearer
    // pointers are used throughout the loop.
    ReaderHold hold(*this);
    for (int c = 0; c < carriers; ++c) {
        if (m_tmpFlag == 1)
            break;
        // The item is taken by value, so the checks and the bearer lookup below work on one
        // reading of the slot.
        const GatewaySlotItem it =
            map.read_main_item(req->frame, req->subframe, req->slot, static_cast<uint8_t>(c));
        // A slot kept for a released device's re-attachment has no sender.
        if (!it.m_used || it.m_re_attach_flag != 0)
            continue;
        RrcContext* owner = it.m_crnti < RRC_MAX_CONTEXT
                                ? m_rrcContext[it.m_crnti].load(std::memory_order_acquire)
                                : nullptr;
        // A carrier whose owner cannot send yet stays empty; the next carrier is served all
        // the same.
        if (owner == nullptr)
            continue;
        if (owner->m_state != RRC_CONNECTED) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x not connected\n", __func__,
                     it.m_crnti);
            continue;
        }
        // The slot names a meter, not a channel; the bearer of that meter gives the logical
        // channel and the MCS.
        const RadioBearer* rb = owner->GetRadioBearer(_opt_meter_id, it.m_meterId);
        if (rb == nullptr) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                     RRC_RED "%s] (%4d/%2d/%d) Bearer ctxt=null meter=0x%x\n" RRC_RESET, __func__,
                     req->frame, req->subframe, req->slot, it.m_meterId);
            continue;
        }
        sps_reosurce_info_t& e = rsp->info[c];
        e.rnti = owner->m_crnti;
        e.lcid = rb->m_lcid;
        e.mcs = rb->m_sps_mcs;
        e.isPresent = 1;
        // The MAC listens to this slot of the device: the silent-device check counts on it.
        owner->m_sps_slots_heard.fetch_add(1, std::memory_order_relaxed);
        mw_print(RRC_PRINT_BLK, RRC_MASK_SRI,
                 RRC_CYAN "%s] r=0x%x ebid=%d (%4d/%2d/%d/%d)\n" RRC_RESET, __func__,
                 owner->m_crnti, rb->m_ebid, req->frame, req->subframe, req->slot, c);
    }
}

// ---- SR resource of a hop ----

uint8_t GatewayRrc::allocate_sr_resource__for_relay_device(RrcContext* end_ctxt,
                                                           RelaySchedulingRequestConfig* elem,
                                                           RrcContext* tier_ctxt, int rx_pwr,
                                                           uint8_t cqi_slot, uint8_t sr_period) {
    GatewayResourceMap& map = m_gatewayResourceMap;
    // The sender's depth decides the kind of link. A device at depth 0 sends to the gateway and
    // gets a main-link resource, and cqi_slot matters only there; deeper ones get a relay resource
    // booked for the end device and the sender together.
    const bool is_relay = tier_ctxt->m_tier_depth > 0;
    int shift = 0;
    SrResource* sr = nullptr;
    {
        // The MAC's polls read the map's SR entries under the PHY mutex.
        MwOptionalLockGuard poll(m_ports.phy_mutex);
        sr = is_relay ? map.alloc_sr_relay_resource(
                            end_ctxt->m_crnti, tier_ctxt->m_crnti, end_ctxt->m_equipmentId,
                            tier_ctxt->m_equipmentId, rx_pwr, &shift, tier_ctxt->m_tier_depth)
                      : map.alloc_sr_resource(tier_ctxt->m_crnti, tier_ctxt->m_equipmentId, rx_pwr,
                                              &shift, cqi_slot);
    }
    if (sr == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] is_relay=%d sr_rsc err\n", __func__,
                 is_relay ? 1 : 0);
        // 0 reports the failure and elem is left as it was; 1 below means that it is filled in.
        return 0;
    }
    elem->ul.is_odd_frame = sr->m_is_odd_frame;
    elem->ul.sr_period = sr_period;
    elem->ul.sf = sr->m_sf;
    elem->ul.slot = sr->m_slot;
    elem->ul.carrier = sr->m_carrier;
    elem->ul.location = sr->m_location;
    elem->ul.shift = static_cast<uint8_t>(shift);
    return 1;
}

uint16_t GatewayRrc::get_sps_overlapped_count(uint16_t dev_start, uint16_t dev_end,
                                              uint16_t meter_start, uint16_t meter_end) const {
    // Counts the frames of one period that lie in both ranges, ends included: 10~20 and 18~25
    // share 18, 19 and 20, so the result is 3.
    uint16_t n = 0;
    for (int f = 0; f < static_cast<int>(_sps_period); ++f)
        if (is_i2_between_or_equal_i1_and_i3(dev_start, f, dev_end) &&
            is_i2_between_or_equal_i1_and_i3(meter_start, f, meter_end))
            ++n;
    return n;
}

// ---- the rest of a device's resources ----

// The MAC's polls read the map's SR and CQI entries on the PHY thread under the PHY mutex: the
// RRC changes them under it too.

void GatewayRrc::release_cqi_resource(uint16_t rnti) {
    MwOptionalLockGuard poll(m_ports.phy_mutex);
    m_gatewayResourceMap.release_cqi_resource(rnti);
}

void GatewayRrc::release_sr_resource(uint16_t rnti) {
    MwOptionalLockGuard poll(m_ports.phy_mutex);
    m_gatewayResourceMap.release_sr_resource(rnti);
}

void GatewayRrc::release_cqi_relay_resource(uint16_t rnti) {
    MwOptionalLockGuard poll(m_ports.phy_mutex);
    m_gatewayResourceMap.release_cqi_relay_resource(rnti);
}

void GatewayRrc::release_relay_sr_resource(uint16_t rnti, uint8_t tier_depth) {
    MwOptionalLockGuard poll(m_ports.phy_mutex);
    m_gatewayResourceMap.release_relay_sr_resource(rnti, tier_depth);
}

void GatewayRrc::free_rlr_with_equip_id(uint32_t equip_id) {
    m_gatewayResourceMap.m_rrcRLR.free_rlr_with_equip_id(equip_id);
}

void GatewayRrc::check_rlr_release(int hfn, int frame) {
    m_gatewayResourceMap.m_rrcRLR.check_rlr_release(static_cast<uint8_t>(hfn),
                                                    static_cast<uint16_t>(frame));
}

// ---- "t_sps" ----

int GatewayRrc::test_resource_alloc(int tier_depth, int num_of_meter, int req_rnti) {
    // The depth stays below RRC_MAX_TIER - 1, so relay hops and main hop both find a tier index.
    // The checks come first, so a refused call makes no contexts.
    if (tier_depth < 0 || tier_depth >= RRC_MAX_TIER - 1 || num_of_meter < 0 ||
        num_of_meter > RRC_MAX_METER) {
        mw_printf("%s] tier_depth=%d num_of_meter=%d out of range\n", __func__, tier_depth,
                  num_of_meter);
        return -1;
    }
    MeterList meters[RRC_MAX_METER];
    for (int i = 0; i < RRC_MAX_METER; ++i)
        meters[i].meterId = static_cast<uint32_t>(10 + i);
    GatewayResourceMap& map = m_gatewayResourceMap;
    RrcContext* parent = nullptr;
    RrcContext* last = nullptr;
    // Builds one relay path from the top down, each context the child of the one before. With
    // tier_depth 2 and req_rnti 100 the C-RNTIs are 100, 101 and 102 and the equipment IDs 116,
    // 117 and 118; last ends up as the deepest device.
    for (int i = 0; i <= tier_depth; ++i) {
        const uint16_t rnti = static_cast<uint16_t>(req_rnti + i);
        mw_printf("r=0x%x\n", rnti);
        RrcContext* c = AllocRrcContext(rnti, static_cast<uint32_t>(rnti) + 16);
        if (c == nullptr) {
            mw_printf("%s] r=0x%x AllocRrcContext() err\n", __func__, rnti);
            return -1;
        }
        c->m_relay_parent_ctxt = parent;
        if (parent != nullptr)
            parent->AddChildCtxt(c);
        // Fixed radio values stand in for measurements: new_tier sizes each hop from m_ulSnr, and
        // the SR allocation is given the power.
        c->m_rxSignalPower = -80;
        c->m_ulSnr = 10;
        c->m_tier_depth = static_cast<uint8_t>(i);
        parent = c;
        last = c;
    }
    {
        // The block ends the hold on the PHY mutex before the SPS allocation below starts.
        MwOptionalLockGuard poll(m_ports.phy_mutex);
        int shift = 0;
        if (tier_depth == 0) {
            if (map.alloc_cqi_resource(last->m_crnti, last->m_equipmentId) == nullptr) {
                mw_printf("%s] main_cqi_rsc err\n", __func__);
                return -1;
            }
            if (map.alloc_sr_resource(last->m_crnti, last->m_equipmentId, last->m_rxSignalPower,
                                      &shift, 0) == nullptr) {
                mw_printf("%s] main_sr_rsc err\n", __func__);
                return -1;
            }
        } else {
            if (map.alloc_cqi_relay_resource(*last) == nullptr) {
                mw_printf("%s] relay_cqi_rsc err\n", __func__);
                return -1;
            }
            RrcContext* hop = last;
            // Goes up from the end device over each relay hop and takes two SR resources per hop.
            // The context at depth 0 is not reached: with tier_depth 2 the hops of the two deeper
            // devices get four in all.
            for (int t = 0; t < tier_depth && hop != nullptr; ++t, hop = hop->m_relay_parent_ctxt)
                for (int j = 0; j < 2; ++j)
                    if (map.alloc_sr_relay_resource(
                            last->m_crnti, hop->m_crnti, last->m_equipmentId, hop->m_equipmentId,
                            last->m_rxSignalPower, &shift, hop->m_tier_depth) == nullptr) {
                        mw_printf("%s] relay_sr_rscj= %d tier_depth=%d err\n", __func__, j,
                                  hop->m_tier_depth);
                        return -1;
                    }
        }
    }
    // The trigger of -1 starts from the present frame. The list is always filled to its full
    // length, and the meter count decides how much of it is used.
    return _alloc_device_sps_info(last->m_crnti, -1, static_cast<uint8_t>(num_of_meter), meters);
}
