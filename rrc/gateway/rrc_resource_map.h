// GatewayResourceMap: the gateway's periodic uplink resources. Scheduling-request (SR)
// entities shared by up to 24 devices (one code shift each) and channel-quality (CQI)
// entities owned by one device, on the main link and on the relay link of each tier; the SPS
// slot maps of both links with the slot searches of the meters; the relay-link carriers.
//
// RRC allocates and releases from its own thread; the MAC reads the searches from the PHY
// thread without a lock. Entities never move, and the readers only need byte and half-word
// fields written singly. Each entity array ends with unplaced entities whose subframe matches
// no search, so the MAC's walk past a found entity stops inside the array.
#pragma once

#include <stdint.h>

#include "mac_rrc_resources.h"
#include "relay_link_resource.h"
#include "rrc_sps_slot_map.h"

class RrcContext;

constexpr int MAX_SR_ENTITY = 200;
constexpr int MAX_CQI_MAIN_ENTITY = 1024;
constexpr int MAX_CQI_RELAY_ENTITY = 512;
constexpr int MAX_SR_RELAY_ENTITY = 64;
constexpr int MAX_SR_RELAY_SHIFT = 19;
constexpr int RMAP_MAX_CARRIERS = 6;
// Unplaced entities after each array: the MAC walks up to 11 entities past a search result.
constexpr int RMAP_WALK_PAD = 12;
// Subframe of the end entities: no search asks for it.
constexpr uint8_t RMAP_NO_SF = 0xFF;

struct GatewayRbItem {
    GatewayRbItem()
        : m_equip_id(0),
          m_rnti(0),
          m_meterId(0),
          m_frame(0),
          m_sum_sf_slot_rb(0),
          m_used(0),
          m_type(0),
          m_carr(0),
          m_re_attach_flag(0) {}
    uint32_t m_equip_id;
    uint16_t m_rnti;
    uint16_t m_meterId;
    uint16_t m_frame;
    uint16_t m_sum_sf_slot_rb;
    uint8_t m_used;
    uint8_t m_type;
    uint8_t m_carr;
    uint8_t m_re_attach_flag;
};

class GatewayResourceMap : public GatewaySpsSlotMaps {
public:
    GatewayResourceMap();

    // Period codes of the default connection configuration (SR: tbl_sr_period index, CQI:
    // tbl_cqi_period index); set before Init.
    void SetPeriods(int sr_period_idx, int cqi_period_idx);
    // SPS period of the slot maps in frames (the RRC's); set before Init.
    void SetSpsPeriod(int frames) { m_sps_period = frames; }

    // Places SR and CQI entities for the system configuration. 0, or -1 when a layout step
    // failed in a way the gateway cannot run with (the caller ends the process).
    int Init(int option);

    SrResource* alloc_sr_resource(uint16_t crnti, uint32_t equip_id, int rx_power, int* shift,
                                  uint8_t slot);
    SrResource* alloc_sr_relay_resource(uint16_t end_rnti, uint16_t crnti, uint32_t end_equip,
                                        uint32_t crnti_equip, int rx_power, int* shift,
                                        uint8_t tier_depth);
    void release_sr_resource(uint16_t crnti);
    // Frees every relay shift sent by or taken for the device, in both parity arrays.
    void release_relay_sr_resource(uint16_t crnti, uint8_t tier_depth);
    CqiResource* alloc_cqi_resource(uint16_t crnti, uint32_t equip_id);
    CqiResource* alloc_cqi_relay_resource(const RrcContext& ctxt);
    void release_cqi_resource(uint16_t crnti);
    void release_cqi_relay_resource(uint16_t crnti);

    // PHY-thread readers: no lock, no output.
    SrResource* SearchStartSrResource(int sf, int slot);
    CqiResource* SearchStartCqiResource(int frame, int sf, int slot);
    SrResource* SearchSrEntity(uint16_t crnti);
    CqiResource* SearchCqiResource(uint16_t crnti);

    bool is_exist_in_sr_entity(uint8_t sf, uint8_t slot, uint8_t carrier, uint8_t location) const;
    bool is_exist_in_relay_sr_entity(uint8_t sf, uint8_t slot, uint8_t carrier,
                                     uint8_t location) const;
    bool is_cqi_entity(uint16_t frame, uint8_t sf, uint8_t slot, uint8_t carrier,
                       uint8_t location) const;
    bool is_relay_cqi_entity(uint16_t frame, uint8_t sf, uint8_t slot, uint8_t carrier,
                             uint8_t location) const;

    uint32_t get_SR_num() const;
    uint32_t get_CQI_num() const;
    uint32_t get_MaxDev_num() const;
    uint32_t get_relay_SR_num() const;
    uint32_t get_relay_CQI_num() const;
    uint32_t get_relay_MaxDev_num() const;

    // ---- SPS slot searches (gw_rrc thread) ----
    // The first free main-link slot of carrier for the meter from (sfn, sf, slot) on, sent by
    // the owner's tier-0 device, reserved (as a trial with trial 1); null after one SPS period
    // without one. sl is the meter's slot number, for the log.
    GatewaySlotItem* alloc_mainlink_sps_item(int sl, const RrcContext& owner, int sfn, int sf,
                                             int slot, uint8_t carrier, uint32_t meter_id,
                                             uint8_t meter_idx, const RrcContext& tier0,
                                             uint8_t trial);
    // The first free relay-link slot of carrier from (sfn, sf, slot) on, sent by tx and
    // received by rx; null after one SPS period without one. unused is not written.
    GatewaySlotItem* alloc_relaylink_sps_item(const RrcContext& owner, int sfn, int sf, int slot,
                                              uint8_t carrier, uint32_t meter_id, int* unused,
                                              uint8_t meter_idx, const RrcContext& tx,
                                              const RrcContext& rx, uint8_t trial);
    // 1 when a placed odd-frame relay SR entity sits at (sf, slot, carrier).
    int is_relay_sr_allocated_to_tier0device(uint16_t crnti, int frame, int sf, int slot,
                                             uint8_t carrier) const;
    int is_relay_cqi_allocated(const RrcContext* ctxt, int frame, int sf, int slot,
                               uint8_t carrier) const;
    // 1 when a placed relay CQI entity of the frame (modulo the CQI period) sits there.
    int is_relay_cqi_resource(int frame, int sf, int slot, uint8_t carrier) const;
    int is_relay_cqi_allocated_to_tier0device(uint16_t crnti, int frame, int sf, int slot) const;

    // The relay-link window of a relayed device from the frame after (hfn, frame) on: the
    // first free carrier and the frames of every tier's data and control phases. False
    // (carrier -1 when none is free) when the device is at tier 0 or a phase finds no frames.
    bool alloc_rlr_sfn(const RrcContext& ctxt, uint32_t equip_id, int hfn, int frame,
                       int8_t* carrier, uint16_t* out_hfn, uint16_t* start, uint16_t* num);

    static int GetShiftValue(int index);
    static int GetRelayShiftValue(int index);

    // SR period in subframes and CQI period in frames of the configured codes.
    int sr_period() const;
    int cqi_period() const;

    // Reports (rrc_resource_report.cpp): through printf_RM where they take a console flag,
    // else to the console; the relay reports print nothing outside service mode 0.
    static void open_ResourceMapFile(int all);
    void show_resource_map(int console) const;
    void show_resource_map_relay(int console) const;
    void show_cqi(int console) const;
    void show_relay_cqi() const;
    void show_sr(int console) const;
    void show_relay_sr() const;

    uint32_t m_maxDevNum;
    uint32_t m_maxRelayDevNum;
    uint8_t m_rmap_mode;
    uint8_t m_cqi_num_per_frame;
    int m_totalSrShiftAllocCount;
    SrResource m_srEntity[MAX_SR_ENTITY + RMAP_WALK_PAD];
    int m_totalSrRelayShiftAllocCount;
    int m_totalSrRelayShiftAllocCount_odd;
    SrResource m_srRelayEntity[MAX_SR_RELAY_ENTITY];
    SrResource m_srRelayEntity_odd[MAX_SR_RELAY_ENTITY];
    int m_isFixedSrShift;
    int m_fixedSrShift;
    int m_cqiAllocCount;
    int m_cqiIdx;
    CqiResource m_cqiEntity[MAX_CQI_MAIN_ENTITY + RMAP_WALK_PAD];
    uint16_t m_cqiRelayAllocCount;
    uint16_t m_cqiRelayIdx;
    CqiResource m_cqiRelayEntity[MAX_CQI_RELAY_ENTITY];
    int m_cch;
    int m_spsAllocCount;
    // The relay-link carriers, valid once the relay layout exists.
    RelayLinkResource m_rrcRLR;

private:
    // The FDD main layout: its figures, then the SR and CQI entities of n carriers.
    int Init_5_5(int n);
    void Init_SR_and_CQI_Item(int n);
    // FDD layouts of the other options; they place nothing.
    int Init_6_4(int n);
    int Init_4_6(int n);
    int Init_5_5_TDD(int n, int cqi_num);
    int init_relay_3_2__sr_cqi(int n, int cqi_num);
    // Entity count of the capacity tables for the selector rule, or of the relay tables.
    int carrier_column() const;

    template <typename Match>
    const CqiResource* find_relay_cqi(int frame, int sf, int slot, Match match) const;
    // One frame of a relay window: the first frame from f on that the tier may use, or -1.
    int rlr_frame(const RrcContext& tier0, int tier, int f, int* skipped_rach,
                  int* skipped_sps) const;

    int m_sr_period_idx;
    int m_cqi_period_idx;
    int m_sps_period;
    int m_num_fr;
};
