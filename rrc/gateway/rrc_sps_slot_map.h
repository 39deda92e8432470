// The SPS slot maps of the resource map: one reserved uplink slot per item, on the main link
// ([SPS frame][subframe - main SPS offset][slot][carrier]) and on the relay link
// ([SPS frame][subframe - relay SPS offset][slot][carrier]).
#pragma once

#include <stdint.h>

#include <memory>

#include "mw_mutex.h"

class RrcContext;

constexpr int SPS_MAX_FRAMES = 900;
constexpr int SPS_MAIN_SUBFRAMES = 10;
constexpr int SPS_RELAY_SUBFRAMES = 4;
constexpr int SPS_CARRIERS = 6;
constexpr int SPS_ANY_CARRIER = 6;
// Slot groups kept per meter and tier.
constexpr int SPS_MAX_SLOT_GROUPS = 18;

struct GatewaySlotItem {
    GatewaySlotItem() { init(); }
    void init() { *this = GatewaySlotItem(0); }
    void show() const;

    uint32_t m_equip_id;
    uint16_t m_crnti;
    uint16_t m_dev_rnti;
    uint16_t m_parent_dev_rnti;
    uint32_t m_meterId;
    uint16_t m_sps_frame;
    uint16_t m_sum_sf_slot_car;  // bits 0-2 carrier, bit 3 slot, bits 4-7 subframe
    uint16_t m_sfn;
    uint8_t m_bTemporary;
    uint8_t m_used;
    uint8_t m_type;
    uint8_t m_re_attach_flag;
    uint8_t m_meter_index;

private:
    explicit GatewaySlotItem(int)
        : m_equip_id(0),
          m_crnti(0),
          m_dev_rnti(0),
          m_parent_dev_rnti(0),
          m_meterId(0),
          m_sps_frame(0),
          m_sum_sf_slot_car(0),
          m_sfn(0),
          m_bTemporary(0),
          m_used(0),
          m_type(0),
          m_re_attach_flag(0),
          m_meter_index(0) {}
};

using MainSpsMap = GatewaySlotItem[SPS_MAX_FRAMES][SPS_MAIN_SUBFRAMES][2][SPS_CARRIERS];
using RelaySpsMap = GatewaySlotItem[SPS_MAX_FRAMES][SPS_RELAY_SUBFRAMES][2][SPS_CARRIERS];

// Both maps, allocated once with the resource map and never moved. The RRC thread writes the
// items under the maps' lock, and the MAC's per-slot reader copies a main item under it.
class GatewaySpsSlotMaps {
public:
    GatewaySpsSlotMaps();

    // Geometry of the maps: region starts, subframes, carriers and the SPS period in frames.
    void SetGeometry(int main_offset, int main_sf, int relay_offset, int relay_sf, int carriers,
                     int period);

    void SetGatewaySlotItem(GatewaySlotItem* item, const RrcContext& owner, uint32_t meter_id,
                            uint8_t meter_index, const RrcContext& tx, const RrcContext* rx,
                            int frame, int sf_idx, int region_start, int slot, uint8_t carrier,
                            uint8_t trial) const;
    GatewaySlotItem* get_mainlink_sps_item(int sps_frame, int sf, int slot, uint8_t carrier);
    GatewaySlotItem* get_relayink_sps_item(int sps_frame, int sf, int slot, uint8_t carrier);
    void release_mainlink_sps_item(int sps_frame, int sf, int slot, uint8_t carrier);
    void release_relaylink_sps_item(int sps_frame, int sf, int slot, uint8_t carrier);
    // Zeroes the item, or with re_attach keeps it marked for the owner's re-attachment.
    void release_item(GatewaySlotItem* item, uint8_t re_attach);
    // A copy of a main item; an unused one outside the maps.
    GatewaySlotItem read_main_item(int sps_frame, int sf, int slot, uint8_t carrier) const;
    void release_sps_resource__with_equip_id(uint32_t equip_id);
    // Zeroes only the items of equip_id kept for its re-attachment; live slots stay.
    void release_re_attach_sps_resource__with_equip_id(uint32_t equip_id);
    void release_sps_resource__with_rnti(uint16_t crnti, uint8_t re_attach);
    // Zeroes every item of both maps of one meter (the owner's C-RNTI and the meter's index).
    void release_sps_resource__with_meter(uint16_t crnti, uint8_t meter_index);

    // Counts a new slot group for the item just reserved; a meter needing more groups than
    // are kept gets -1 and the count is left as it was.
    int increase_num_of_slot_group(const GatewaySlotItem& item, int* groups) const;
    int increase_relay_num_of_slot_group(const GatewaySlotItem& item, int* groups) const;

    int is_mainSpsSlot_allocated_to_device(uint16_t crnti, int sps_frame, int sf, int slot,
                                           uint8_t carrier, int print, uint8_t trial) const;
    int is_relaySpsSlot_allocated_to_device(uint16_t tx, uint16_t rx, int sps_frame, int sf,
                                            int slot, uint8_t carrier, int print) const;
    // 1 when a relay item of the slot (carrier 6: any carrier) is used.
    int is_relaySpsSlot_allocated_to_anydevice(int sps_frame, int sf, int slot, uint8_t carrier,
                                               int print) const;

    // Drop every trial reservation of one map.
    void init_mainlink_sps_item__with_temporary();
    void init_relaylink_sps_item__with_temporary();
    // Main items kept for the re-attachment of equip_id.
    int ReAttach_Main_SpsResource_Num(uint32_t equip_id) const;
    // Main slots of the period not used: carriers x period x 10 less the used items.
    int get_remained_sps_slot_num() const;

    // Relay-link RACH interval in frames of the operating mode (0: no relay RACH).
    void SetRelayRachInterval(int frames) { m_relay_rach_interval = frames < 0 ? 0 : frames; }
    // 1 in an even frame at the first relay control subframe.
    int is_relaylink_sync_slot(int frame, int sf, int slot) const;
    // 1 when frame mod (2 x the relay RACH interval) equals parity; never with no relay RACH.
    int is_relaylink_rach_frame(int frame, uint8_t parity) const;

    // Geometry in use.
    int main_offset() const { return m_main_offset; }
    int main_subframes() const { return m_main_sf; }
    int relay_offset() const { return m_relay_offset; }
    int relay_subframes() const { return m_relay_sf; }
    int carriers() const { return m_carriers; }
    int sps_period() const { return m_period; }

    MainSpsMap& main() { return m_maps->m_rrcUl_GwBitmap; }
    RelaySpsMap& relay() { return m_maps->m_rrcDl_GwBitmap; }
    const MainSpsMap& main() const { return m_maps->m_rrcUl_GwBitmap; }
    const RelaySpsMap& relay() const { return m_maps->m_rrcDl_GwBitmap; }

protected:
    template <typename Match>
    int find_relay_item(int sps_frame, int sf, int slot, uint8_t carrier, const char* function,
                        Match match) const;
    template <typename Map>
    void release_where(Map& map, int subframes, bool (*match)(const GatewaySlotItem&, uint32_t),
                       uint32_t key, uint8_t re_attach);

    struct Maps {
        // The main-link map, [SPS frame][subframe - main SPS offset][slot][carrier], and the
        // relay-link map, [SPS frame][subframe - relay SPS offset][slot][carrier].
        MainSpsMap m_rrcUl_GwBitmap;
        RelaySpsMap m_rrcDl_GwBitmap;
    };
    std::unique_ptr<Maps> m_maps;
    mutable MwMutex m_lock;
    int m_main_offset = 0;
    int m_main_sf = 0;
    int m_relay_offset = 0;
    int m_relay_sf = 0;
    int m_carriers = 1;
    int m_period = 1;
    int m_relay_rach_interval = 0;
};
