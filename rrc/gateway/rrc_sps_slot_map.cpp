// The SPS slot maps: reserving, releasing, the busy tests and the counting of slot groups.
#include "rrc_sps_slot_map.h"

#include "mw_print.h"
#include "rrc_context.h"
#include "rrc_print.h"

#define SPS_RED "\033[1;31m"
#define SPS_RESET "\033[0m"

namespace {

// These three readers undo the packing done in SetGatewaySlotItem: carrier in bits 0-2, slot in
// bit 3, subframe in bits 4-7. For example 0x7A is subframe 7, slot 1, carrier 2. Change the
// layout in all four places together.
int item_sf(const GatewaySlotItem& it) {
    return (it.m_sum_sf_slot_car >> 4) & 0xF;
}
int item_slot(const GatewaySlotItem& it) {
    return (it.m_sum_sf_slot_car >> 3) & 1;
}
uint8_t item_carrier(const GatewaySlotItem& it) {
    return static_cast<uint8_t>(it.m_sum_sf_slot_car & 7);
}

// Ignores the re-attach flag, so releasing by equipment id also frees slots that were being kept
// for that device.
bool by_equip_id(const GatewaySlotItem& it, uint32_t key) {
    return it.m_equip_id == key;
}
// Items kept for a released device's re-attachment belong to no live device.
bool by_rnti(const GatewaySlotItem& it, uint32_t key) {
    return it.m_crnti == key && it.m_re_attach_flag == 0;
}
// Selects just the kept slots, leaving those the same device holds live.
bool kept_for_equip_id(const GatewaySlotItem& it, uint32_t key) {
    return it.m_equip_id == key && it.m_re_attach_flag != 0;
}
// Key: C-RNTI << 8 | meter index.
bool by_meter(const GatewaySlotItem& it, uint32_t key) {
    // C-RNTI 0x12 with meter 3 has the key 0x1203; the low byte is enough because the meter index
    // is passed as a uint8_t.
    return it.m_crnti == (key >> 8) && it.m_meter_index == (key & 0xFF);
}

}  // namespace

GatewaySpsSlotMaps::GatewaySpsSlotMaps() : m_maps(new Maps) {}

// Sets which part of the maps is in use; items already stored are neither moved nor cleared.
// Counts are clamped so that loops over them stay inside the arrays, and the period is at least 1
// because SetGatewaySlotItem divides by it. The offsets are kept as given.
void GatewaySpsSlotMaps::SetGeometry(int main_offset, int main_sf, int relay_offset, int relay_sf,
                                     int carriers, int period) {
    m_main_offset = main_offset;
    m_main_sf = main_sf < 0 ? 0 : (main_sf > SPS_MAIN_SUBFRAMES ? SPS_MAIN_SUBFRAMES : main_sf);
    m_relay_offset = relay_offset;
    m_relay_sf =
        relay_sf < 0 ? 0 : (relay_sf > SPS_RELAY_SUBFRAMES ? SPS_RELAY_SUBFRAMES : relay_sf);
    m_carriers = carriers < 0 ? 0 : (carriers > SPS_CARRIERS ? SPS_CARRIERS : carriers);
    m_period = period < 1 ? 1 : (period > SPS_MAX_FRAMES ? SPS_MAX_FRAMES : period);
}

void GatewaySpsSlotMaps::SetGatewaySlotItem(GatewaySlotItem* item, const RrcContext& owner,
                                            uint32_t meter_id, uint8_t meter_index,
                                            const RrcContext& tx, const RrcContext* rx, int frame,
                                            int sf_idx, int region_start, int slot, uint8_t carrier,
                                            uint8_t trial) const {
    // Held while the fields are written, so read_main_item cannot copy a half-filled item.
    MwLockGuard hold(m_lock);
    item->m_used = 1;
    item->m_crnti = owner.m_crnti;
    item->m_equip_id = owner.m_equipmentId;
    item->m_meter_index = meter_index;
    item->m_meterId = meter_id;
    // The sender may differ from the owner stored in m_crnti: the main busy test and the group
    // count look at this field, while release by C-RNTI looks at the owner.
    item->m_dev_rnti = tx.m_crnti;
    // Without a receiver the field is 0.
    item->m_parent_dev_rnti = rx != nullptr ? rx->m_crnti : 0;
    item->m_sfn = static_cast<uint16_t>(frame);
    // The absolute frame folded into the period, which count_slot_group later uses as map index:
    // frame 130 with period 100 gives 30.
    item->m_sps_frame = static_cast<uint16_t>(frame % m_period);
    // Stores the real subframe number, not the index within the region. Region start 5, index 2,
    // slot 1 and carrier 2 give 0x70 | 0x08 | 0x02 = 0x7A. The 0xFF mask leaves four bits for the
    // subframe, so it must be at most 15.
    item->m_sum_sf_slot_car = static_cast<uint16_t>((carrier & 7) | (slot & 1) << 3 |
                                                    (((region_start + sf_idx) << 4) & 0xFF));
    item->m_type = 1;
    // Has to be exactly 1 for a trial: the main busy test and drop_trials compare with that value.
    item->m_bTemporary = trial;
}

// Takes the real subframe number and subtracts the region's offset: subframe 6 with offset 5 is
// index 1. Nothing but the slot is limited, so the caller must pass a frame, subframe and carrier
// inside the map. The pointer leads into the map itself, so writes through it change the
// reservation.
GatewaySlotItem* GatewaySpsSlotMaps::get_mainlink_sps_item(int sps_frame, int sf, int slot,
                                                           uint8_t carrier) {
    return &main()[sps_frame][sf - m_main_offset][slot & 1][carrier];
}

// Same preconditions as the main getter, but counted from the relay offset; a subframe number
// valid for one map may be out of range for the other.
GatewaySlotItem* GatewaySpsSlotMaps::get_relayink_sps_item(int sps_frame, int sf, int slot,
                                                           uint8_t carrier) {
    return &relay()[sps_frame][sf - m_relay_offset][slot & 1][carrier];
}

void GatewaySpsSlotMaps::release_mainlink_sps_item(int sps_frame, int sf, int slot,
                                                   uint8_t carrier) {
    release_item(get_mainlink_sps_item(sps_frame, sf, slot, carrier), 0);
}

void GatewaySpsSlotMaps::release_relaylink_sps_item(int sps_frame, int sf, int slot,
                                                    uint8_t carrier) {
    release_item(get_relayink_sps_item(sps_frame, sf, slot, carrier), 0);
}

// With re_attach set the item stays used and keeps its owner, so the slot is still taken for the
// busy tests; otherwise it is reset for reuse.
void GatewaySpsSlotMaps::release_item(GatewaySlotItem* item, uint8_t re_attach) {
    MwLockGuard hold(m_lock);
    if (re_attach)
        item->m_re_attach_flag = 1;
    else
        item->init();
}

// Returns a copy taken under the lock, which the caller can read after others change the map.
GatewaySlotItem GatewaySpsSlotMaps::read_main_item(int sps_frame, int sf, int slot,
                                                   uint8_t carrier) const {
    const int idx = sf - m_main_offset;
    // Checked against the geometry in use rather than the array sizes. The frame is not folded
    // into the period here, so an absolute frame at or past the period yields a default item.
    if (sps_frame < 0 || sps_frame >= m_period || idx < 0 || idx >= m_main_sf ||
        carrier >= m_carriers)
        return GatewaySlotItem();
    MwLockGuard hold(m_lock);
    return main()[sps_frame][idx][slot & 1][carrier];
}

template <typename Map>
void GatewaySpsSlotMaps::release_where(Map& map, int subframes,
                                       bool (*match)(const GatewaySlotItem&, uint32_t),
                                       uint32_t key, uint8_t re_attach) {
    // One lock covers the whole sweep of a map, so other holders of the lock see it before or
    // after the release, not halfway.
    MwLockGuard hold(m_lock);
    for (int f = 0; f < m_period; ++f)
        for (int i = 0; i < subframes; ++i)
            for (int s = 0; s < 2; ++s)
                for (int c = 0; c < m_carriers; ++c) {
                    GatewaySlotItem& it = map[f][i][s][c];
                    // Testing m_used first keeps empty slots from matching a key of 0.
                    if (!it.m_used || !match(it, key))
                        continue;
                    // Marking leaves the rest of the item in place, so it can later be found again
                    // by equipment id.
                    if (re_attach)
                        it.m_re_attach_flag = 1;
                    else
                        it.init();
                }
}

void GatewaySpsSlotMaps::release_sps_resource__with_equip_id(uint32_t equip_id) {
    // The two maps are swept under separate locks, so another thread can run in between and find
    // the main slots free while the relay slots are still held.
    release_where(main(), m_main_sf, by_equip_id, equip_id, 0);
    release_where(relay(), m_relay_sf, by_equip_id, equip_id, 0);
}

void GatewaySpsSlotMaps::release_sps_resource__with_meter(uint16_t crnti, uint8_t meter_index) {
    const uint32_t key = static_cast<uint32_t>(crnti) << 8 | meter_index;
    release_where(main(), m_main_sf, by_meter, key, 0);
    release_where(relay(), m_relay_sf, by_meter, key, 0);
}

// Ends the keeping begun by release_sps_resource__with_rnti with re_attach set. It goes by
// equipment id, since the C-RNTI match skips items marked this way.
void GatewaySpsSlotMaps::release_re_attach_sps_resource__with_equip_id(uint32_t equip_id) {
    release_where(main(), m_main_sf, kept_for_equip_id, equip_id, 0);
    release_where(relay(), m_relay_sf, kept_for_equip_id, equip_id, 0);
}

void GatewaySpsSlotMaps::release_sps_resource__with_rnti(uint16_t crnti, uint8_t re_attach) {
    // Slots already marked are skipped, so a second call with re_attach 0 does not free what the
    // first one kept.
    release_where(main(), m_main_sf, by_rnti, crnti, re_attach);
    release_where(relay(), m_relay_sf, by_rnti, crnti, re_attach);
}

// A slot continues its group when the slot before it (slot 0 of its subframe, or slot 1 of
// the subframe before) in the same SPS frame and carrier is the same meter's on the same hop.
template <int Subframes>
static int count_slot_group(
    const GatewaySlotItem (&map)[SPS_MAX_FRAMES][Subframes][2][SPS_CARRIERS], int offset,
    bool same_receiver, const GatewaySlotItem& item, int* groups, const char* function) {
    // Looks at the map and not at the previous call, so the neighbouring slots must already be
    // stored. The item's frame and carrier index the map unchecked. With offset 5, one meter's
    // slots (5,0), (5,1), (6,0) and (7,0) make two groups, because (6,1) is missing.
    const int sf = item_sf(item);
    const int slot = item_slot(item);
    const uint8_t c = item_carrier(item);
    bool continues = false;
    // The region's first slot has no predecessor and so opens a group.
    if (!(sf == offset && slot == 0)) {
        // With offset 5, subframe 6 slot 0 looks back to index 0 slot 1, and subframe 6 slot 1 to
        // index 1 slot 0.
        const int idx = (slot == 1 ? sf : sf - 1) - offset;
        if (idx >= 0 && idx < Subframes) {
            const GatewaySlotItem& prev = map[item.m_sps_frame][idx][slot == 1 ? 0 : 1][c];
            // The same sender is required in both maps; the relay count also asks for the same
            // receiver.
            continues = prev.m_used && prev.m_crnti == item.m_crnti &&
                        prev.m_meter_index == item.m_meter_index &&
                        prev.m_dev_rnti == item.m_dev_rnti &&
                        (!same_receiver || prev.m_parent_dev_rnti == item.m_parent_dev_rnti);
        }
    }
    // Returns 0 just as for a new group, so a caller learns the difference from *groups alone.
    if (continues)
        return 0;
    // At the limit the count stays unchanged and -1 is returned; the message shows the count that
    // would have been needed.
    if (*groups >= SPS_MAX_SLOT_GROUPS) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, SPS_RED "%s] group=%d max=%d\n" SPS_RESET, function,
                 *groups + 1, SPS_MAX_SLOT_GROUPS);
        return -1;
    }
    ++*groups;
    return 0;
}

int GatewaySpsSlotMaps::increase_num_of_slot_group(const GatewaySlotItem& item, int* groups) const {
    return count_slot_group(main(), m_main_offset, false, item, groups, __func__);
}

int GatewaySpsSlotMaps::increase_relay_num_of_slot_group(const GatewaySlotItem& item,
                                                         int* groups) const {
    return count_slot_group(relay(), m_relay_offset, true, item, groups, __func__);
}

// Tells whether the device sends in the slot: it compares m_dev_rnti, not the owner. Slots kept
// for re-attachment still count as taken. The trial argument changes the log prefix and not the
// result.
int GatewaySpsSlotMaps::is_mainSpsSlot_allocated_to_device(uint16_t crnti, int sps_frame, int sf,
                                                           int slot, uint8_t carrier, int print,
                                                           uint8_t trial) const {
    const int idx = sf - m_main_offset;
    // An index outside 0..4 is reported as taken, so a caller looking for a free slot passes over
    // it, and the map is not read out of range.
    if (idx < 0 || idx > 4) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] sf_idx=%d is error\n", __func__, idx);
        return 1;
    }
    // SPS_ANY_CARRIER scans the carriers in use, any other value just that one. A carrier at or
    // above SPS_CARRIERS reads nothing.
    const int first = carrier == SPS_ANY_CARRIER ? 0 : carrier;
    const int last = carrier == SPS_ANY_CARRIER ? m_carriers - 1 : carrier;
    for (int c = first; c <= last && c < SPS_CARRIERS; ++c) {
        const GatewaySlotItem& it = main()[sps_frame][idx][slot & 1][c];
        // Trial items are passed over here, whereas the relay busy tests count them.
        if (it.m_used && it.m_bTemporary != 1 && it.m_dev_rnti == crnti) {
            if (print && carrier != SPS_ANY_CARRIER)
                mw_print(RRC_PRINT_BLK, RRC_MASK_SRA,
                         "%s[%d] %s] %4d/%2d/%d car=%d r=0x%x req_r=0x%x\n", trial ? "tmp" : "", 0,
                         __func__, sps_frame, sf, slot, c, it.m_crnti, crnti);
            return 1;
        }
    }
    return 0;
}

// The first used relay item of the slot (carrier 6: any carrier) that match accepts; its carrier
// or -1. A subframe outside the two readable relay subframes counts as taken (-2).
template <typename Match>
int GatewaySpsSlotMaps::find_relay_item(int sps_frame, int sf, int slot, uint8_t carrier,
                                        const char* function, Match match) const {
    const int idx = sf - m_relay_offset;
    if (idx < 0 || idx >= 2) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] sf_idx=%d error\n", function, idx);
        return -2;
    }
    const int first = carrier == SPS_ANY_CARRIER ? 0 : carrier;
    const int last = carrier == SPS_ANY_CARRIER ? m_carriers - 1 : carrier;
    for (int c = first; c <= last && c < SPS_CARRIERS; ++c) {
        const GatewaySlotItem& it = relay()[sps_frame][idx][slot & 1][c];
        // The match runs on used items alone, so stale or zero ids in a free slot cannot make it
        // look taken.
        if (it.m_used && match(it))
            return c;
    }
    return -1;
}

int GatewaySpsSlotMaps::is_relaySpsSlot_allocated_to_device(uint16_t tx, uint16_t rx, int sps_frame,
                                                            int sf, int slot, uint8_t carrier,
                                                            int print) const {
    const int c =
        find_relay_item(sps_frame, sf, slot, carrier, __func__, [&](const GatewaySlotItem& it) {
            // A device is busy whether it sends or receives, so both ends are compared with both
            // fields. An item from 0x10 to 0x20 blocks a request from 0x20 to 0x30. An rx of
            // 0xFFFF means there is no receiver to test.
            return it.m_dev_rnti == tx || it.m_parent_dev_rnti == tx ||
                   (rx != 0xFFFF && (it.m_dev_rnti == rx || it.m_parent_dev_rnti == rx));
        });
    // Carrier 0 is a valid find, hence >= 0; this also keeps -2 out, whose subframe index must not
    // be read.
    if (c >= 0 && print) {
        const GatewaySlotItem& it = relay()[sps_frame][sf - m_relay_offset][slot & 1][c];
        mw_print(RRC_PRINT_BLK, RRC_MASK_SRA,
                 "%s] slot (%4d/%2d/%d/%d) {tx=0x%x rx=0x%x} tier{tx=0x%x rx=0x%x}\n", __func__,
                 sps_frame, sf, slot, c, it.m_dev_rnti, it.m_parent_dev_rnti, tx, rx);
    }
    // Only -1 means free: the -2 for an unreadable subframe becomes 1, as if taken.
    return c == -1 ? 0 : 1;
}

int GatewaySpsSlotMaps::is_relaylink_sync_slot(int frame, int sf, int slot) const {
    // Both slots of the first main subframe in even frames carry relay sync, so frame 4 qualifies
    // and frame 5 does not. The slot argument is just logged.
    if (frame % 2 != 0 || sf != m_main_offset)
        return 0;
    mw_print(RRC_PRINT_BLK, RRC_MASK_SRA, "%s] (%4d/%2d/%d) for RSYNC\n", __func__, frame, sf,
             slot);
    return 1;
}

int GatewaySpsSlotMaps::is_relaylink_rach_frame(int frame, uint8_t parity) const {
    // An interval of 0 means no relay RACH, and leaving here avoids a modulo by zero below.
    if (m_relay_rach_interval == 0)
        return 0;
    // RACH frames repeat every two intervals, with parity as the offset: at interval 5, parity 0
    // gives frames 0, 10, 20 and parity 1 gives 1, 11, 21.
    if (frame % (2 * m_relay_rach_interval) != parity)
        return 0;
    mw_print(RRC_PRINT_BLK, RRC_MASK_SRA, "%s] fr=%d is rach-frame interval=%d\n", __func__, frame,
             m_relay_rach_interval);
    return 1;
}

int GatewaySpsSlotMaps::is_relaySpsSlot_allocated_to_anydevice(int sps_frame, int sf, int slot,
                                                               uint8_t carrier, int print) const {
    // The match accepts whatever is used, so trial and kept items make the slot taken too.
    const int c = find_relay_item(sps_frame, sf, slot, carrier, __func__,
                                  [](const GatewaySlotItem&) { return true; });
    if (c >= 0 && print) {
        const GatewaySlotItem& it = relay()[sps_frame][sf - m_relay_offset][slot & 1][c];
        mw_print(RRC_PRINT_BLK, RRC_MASK_SRA, "%s] slot (%4d/%2d/%d/%d) {r=0x%x tx=0x%x rx=0x%x}\n",
                 __func__, sps_frame, sf, slot, c, it.m_crnti, it.m_dev_rnti, it.m_parent_dev_rnti);
    }
    return c == -1 ? 0 : 1;
}

// Sweeps the map's full subframe and carrier dimensions, so trials outside the geometry's current
// counts go as well; frames stop at the period.
template <typename Map>
static void drop_trials(Map& map, int period, int subframes, MwMutex& lock) {
    MwLockGuard hold(lock);
    for (int f = 0; f < period; ++f)
        for (int i = 0; i < subframes; ++i)
            for (auto& slot : map[f][i])
                for (GatewaySlotItem& it : slot)
                    if (it.m_bTemporary == 1)
                        it.init();
}

// Trials left in the map would go on counting as used in get_remained_sps_slot_num.
void GatewaySpsSlotMaps::init_mainlink_sps_item__with_temporary() {
    drop_trials(main(), m_period, SPS_MAIN_SUBFRAMES, m_lock);
}

// Needed after relay trials, because the relay busy tests treat a trial like a firm reservation.
void GatewaySpsSlotMaps::init_relaylink_sps_item__with_temporary() {
    drop_trials(relay(), m_period, SPS_RELAY_SUBFRAMES, m_lock);
}

// Counts slots, not meters or devices, and looks at the main map alone: a device with three kept
// main slots gives 3.
int GatewaySpsSlotMaps::ReAttach_Main_SpsResource_Num(uint32_t equip_id) const {
    int n = 0;
    for (int f = 0; f < m_period; ++f)
        for (int i = 0; i < m_main_sf; ++i)
            for (const auto& slot : main()[f][i])
                for (int c = 0; c < m_carriers; ++c)
                    if (slot[c].m_re_attach_flag == 1 && slot[c].m_equip_id == equip_id)
                        ++n;
    return n;
}

int GatewaySpsSlotMaps::get_remained_sps_slot_num() const {
    int used = 0;
    for (int f = 0; f < m_period; ++f)
        for (int i = 0; i < m_main_sf; ++i)
            for (const auto& slot : main()[f][i])
                for (int c = 0; c < m_carriers; ++c)
                    used += slot[c].m_used ? 1 : 0;
    // Uses the fixed 10 slots per frame and carrier: 2 carriers, 20 frames and 30 used leave 370.
    // Trial and kept slots count as used; relay RACH and sync slots are not deducted, unlike in
    // show_sps_slot.
    return m_carriers * m_period * 10 - used;
}

void GatewaySlotItem::show() const {
    // The subframe, slot and carrier are unpacked from the stored word, so sf is the real subframe
    // number and not the map index.
    mw_printf(
        "GatewaySlotItem{used=%d r=0x%x equp=0x%x dev_rnti=0x%x parent_dev_rnti=0x%x meter_idx=%d "
        "meter_id=0x%x sfn=%d(sps=%d) sf=%d sl=%d ca=%d m_bTemporary=%d\n",
        m_used, m_crnti, m_equip_id, m_dev_rnti, m_parent_dev_rnti, m_meter_index, m_meterId, m_sfn,
        m_sps_frame, item_sf(*this), item_slot(*this), item_carrier(*this), m_bTemporary);
}
