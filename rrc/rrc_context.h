// The RRC's record of one device (RrcContext) from its connection request until its release:
// identities, relay place, bearers by logical channel id, the SPS slots of its meters on every
// hop, failed meters, states, counters, six timers and copies of what was exchanged with it.
// Beside it the device history and the device role's small records.
//
// Every table here is fixed: an index outside a table finds nothing and is refused.
#pragma once

#include <stdint.h>

#include <atomic>

#include "mw_queue.h"
#include "mw_stat_counter.h"
#include "rrc_messages.h"

class MwTimerData;

constexpr int RRC_MAX_RADIO_BEARER = 35;  // logical channel ids 0 to 34
constexpr int RRC_MAX_FAIL_METER = 30;
constexpr uint8_t RRC_FIRST_METER_LCID = 5;
constexpr uint8_t RRC_FIRST_METER_RBID = 3;
constexpr uint8_t RRC_FIRST_METER_EBID = 3;
// Returned by the id allocators when every id of the table is taken.
constexpr uint8_t RRC_NO_FREE_ID = 0xFF;
constexpr int RRC_MAX_INDENT = 63;

enum meter_state { _normal = 1, _completely_register = 2, _delete = 3 };
enum add_del_config_state { _pdcp_config = 1, _rlc_config = 2 };
enum suspend_state {
    _rrc_not_suspend = 0,
    _rrc_suspend = 1,
    _rrc_suspending = 2,
    _rrc_resuming = 3
};
enum release_state_type { _rrc_no_releasing = 0, _rrc_releasing = 1 };
enum opt_id { _opt_meter_id = 1, _opt_eb_id = 2, _opt_lc_id = 3 };

// One group of consecutive SPS slots.
struct rsc_block_t {
    uint16_t frame;
    uint8_t sf_slot_ca;  // subframe bits 7-4, slot bit 3, carrier bits 2-0
    uint8_t num_of_slot;
};

class RadioBearer {
public:
    RadioBearer();
    // Frames of the first and last slot group; both -1 without groups.
    void get_sps_duration(int16_t& start_fr, int16_t& end_fr) const;

    uint32_t m_meterID = 0;
    uint8_t m_type = 0;
    uint8_t m_ebid = 0;
    uint8_t m_rbid = 0;
    uint8_t m_lcid = 0;
    uint8_t m_meterType = 0;
    uint8_t m_state = 0;
    uint8_t m_addState = 0;
    uint8_t m_delState = 0;
    int16_t m_last_sps_frame = -1;
    int8_t m_last_slot = 0;
    uint8_t m_sps_mcs = 0;
    uint8_t m_last_meter_bearer = 0;
    uint8_t rsvd[3] = {};
    uint8_t m_total_num_slot = 0;
    uint8_t m_numOfSlotGroup = 0;
    int8_t m_sps_result = 1;
    uint8_t m_sps_sn = 0;
    rsc_block_t m_rsc_block[RRC_MAX_SLOT_GROUP] = {};
};

class TierSPSInfo {
public:
    void show(int indent_num, uint8_t is_main_tier) const;

    uint16_t m_dev_rnti = 0;
    uint8_t m_sps_mcs = 0;
    uint8_t m_total_num_slot = 0;
    int16_t m_last_sps_frame = -1;
    int8_t m_last_sf_slot = 0;  // subframe bits 4-1, slot bit 0
    uint8_t m_num_of_slot_block = 0;
    int16_t m_last_sfn = -1;
    uint8_t m_tier_depth = 0;
    int8_t rsvd = 0;
    rsc_block_t m_slot_block[RRC_MAX_SLOT_GROUP] = {};
};

class MeterSPSInfo {
public:
    MeterSPSInfo() = default;
    ~MeterSPSInfo();
    MeterSPSInfo(const MeterSPSInfo&) = delete;
    MeterSPSInfo& operator=(const MeterSPSInfo&) = delete;

    // A new tier record in slot index (0 to 15); null when the index is outside the table, the
    // slot is taken or memory fails.
    TierSPSInfo* AddTier(int index);
    // First and last block frame over tiers 0 to m_tier_num - 1; -1 and 0 without blocks.
    void get_sps_duration(int16_t& start_fr, int16_t& end_fr) const;
    void show(int indent_num) const;

    uint32_t m_meterID = 0;
    uint8_t m_lcid = 0;
    uint8_t m_rbid = 0;
    uint8_t m_ebid = 0;
    uint8_t m_tier_num = 0;
    TierSPSInfo* tier_info[RRC_MAX_TIER] = {};
};

struct Meter_RegistrationFailed {
    uint32_t m_meterID;
    uint8_t m_meterType;
    uint8_t m_rsvd[3];
};

// The dedicated MAC configuration given to the MAC for the device (printed only).
struct rrc_ctxt_mac_config_t {
    struct {
        uint32_t enabled : 1;
        uint32_t period : 7;
        uint32_t fr : 10;
        uint32_t sf : 4;
        uint32_t slot : 4;
        uint32_t car : 3;
        uint32_t loc : 1;
        uint32_t rsvd : 2;
    } cqi;
    struct {
        uint32_t enabled : 1;
        uint32_t period : 4;
        uint32_t sf : 4;
        uint32_t slot : 4;
        uint32_t car : 3;
        uint32_t loc : 1;
        uint32_t shift : 5;
        uint32_t rsvd : 10;
    } ul_sr;
    uint8_t maxHARQ_tx;
    uint8_t max_cqi;
    uint8_t max_sr;
    uint8_t rsvd;
};

// A context named for later: its C-RNTI and the stamp it was made with (RrcContext::m_made). A
// C-RNTI alone names whatever device holds it by then; with the stamp it names only the context
// it was taken from (the gateway's context_of).
struct RrcContextRef {
    uint16_t rnti;
    uint32_t made;  // 0 names no context
};

// The layers a device's release goes down, in order; a release waits for each one's answer.
enum RrcReleaseLayer : uint8_t {
    rrc_release_pdcp,
    rrc_release_rlc,
    rrc_release_mac,
    rrc_release_layers
};

class RrcContext : public QueueElem {
public:
    RrcContext();
    // Stops its timers, then frees the configuration copy, bearers, failed meters and meter
    // SPS records; the relay parent and the children are not owned.
    ~RrcContext();
    RrcContext(const RrcContext&) = delete;
    RrcContext& operator=(const RrcContext&) = delete;

    void Init_var();

    // A bearer with default values in slot lcid (0 to 34); null when lcid is outside the table,
    // the slot is taken or memory fails. The caller sets its ids.
    RadioBearer* AddRadioBearer(int lcid, const char* func, int line);
    RadioBearer* GetRadioBearer(int opt, uint32_t id) const;
    int IsPresent_RadioBearer(int opt, uint32_t id) const;
    void DeleteRadioBearer(int opt, uint32_t id);
    // The lowest free id from 5 (logical channel) or 3 (radio and EPS bearer); RRC_NO_FREE_ID
    // when the bearer table has no free logical channel left.
    uint8_t Alloc_lcId() const;
    uint8_t Alloc_rbId() const;
    uint8_t Alloc_ebId() const;
    Meter_RegistrationFailed* AddFailMeter();
    void DeleteFailMeter();
    // A new meter SPS record in slot index (0 to 29); null when outside, taken or no memory.
    MeterSPSInfo* AddMeterSPS(int index);
    // Unbooks and destroys one meter SPS record, or every one (a refused registration's).
    void DeleteMeterSPS(int index);
    void DeleteAllMeterSPS();
    void GetDeviceSPSDuration(int16_t& start_fr, int16_t& end_fr) const;
    void GetLinkSPSDuration(int16_t& start_fr, int16_t& end_fr) const;
    void AddChildCtxt(RrcContext* child);
    void DeleteChildCtxt(RrcContext* child);
    void Timer_Release(MwTimerData* timer);

    void Show(uint8_t detail);
    void ShowRadioBearer(int sps_on_off) const;
    void ShowMeterSPS(int detail) const;
    void ShowTimer() const;

    MeterSPSInfo* m_meterSPS[RRC_MAX_METER] = {};
    RadioBearer* m_radioBearer[RRC_MAX_RADIO_BEARER] = {};
    Meter_RegistrationFailed* m_fail_meter[RRC_MAX_FAIL_METER] = {};
    RrcConnectionConfiguration* m_rrcConnectionConfiguration = nullptr;
    RrcContext* m_relay_parent_ctxt = nullptr;
    MwQueue<RrcContext> m_childQueue;
    uint8_t m_state;
    uint8_t m_dlSnr;
    uint8_t m_ulSnr;
    uint8_t m_cellId;
    uint32_t m_equipmentId;
    uint16_t m_crnti;
    uint8_t m_tier_depth;
    // Changed on RRC's thread, read on the PHY thread by the re-establishment indication.
    MwStatCounter<uint8_t> m_suspendState;
    int32_t m_rxSignalPower;
    uint8_t m_link;
    uint8_t m_svc_type;
    uint8_t m_num_of_reg_meter;
    uint8_t m_num_of_dereg_meter;
    uint8_t m_recvDeregisterCmpltFlag;
    uint8_t m_vorel_attach;
    uint8_t m_num_of_total_meter;
    uint8_t m_numOfFailMeter;
    MwTimerData* m_timer_WF_M8;
    uint32_t m_WF_M8_timeout;
    uint32_t m_WF_M8_start_time;
    uint8_t m_wait_for_message;
    uint8_t m_is_reestablish_ind;
    uint8_t m_is_equip_session_duplicated;
    uint8_t m_t330_cause;
    MwTimerData* m_T330;
    uint32_t m_timeout_T330;
    uint32_t m_T330_start_time;
    MwTimerData* m_T331;
    uint32_t m_T331_start_time;
    uint32_t m_timeout_T331;
    uint16_t m_release_dev_rnti;
    // Changed on RRC's thread, read on the PHY thread by the re-establishment indication.
    MwStatCounter<uint8_t> m_release_state;
    uint8_t m_check_sps_zero_cnt;
    uint16_t m_first_sps_frame;
    uint8_t m_sps_rcv_cnt_for_sps_period;
    uint8_t m_num_of_sps_zero_cnt;
    // The device's SPS slots the MAC listened to since the last silent-device check: its SPS
    // query counts them on the PHY thread, the check takes them.
    std::atomic<uint16_t> m_sps_slots_heard{0};
    uint16_t m_rrnti;
    uint8_t m_conn_release_proc : 4;
    uint8_t m_est_cnf__report_type : 4;
    uint8_t m_M8_result : 1;
    uint8_t m_relay_master_requested : 1;
    uint8_t m_reest__cause_type : 6;
    int16_t m_sps_trig_sfn;
    int8_t m_is_rrc_conn_request;
    uint8_t m_sps_sn;
    uint8_t m_M6_reject : 1;
    uint8_t m_m6_rsvd : 7;
    uint32_t m_snd_sps_result_fail_cnt;
    MwTimerData* m_timer_WF_M7;
    MwTimerData* m_timer_Rel;
    MwTimerData* m_timer_RelCmd;
    uint32_t m_timeout_WF_M7;
    uint32_t m_timeout_Rel;
    uint32_t m_timeout_RelCmd;
    uint32_t m_timer_WF_M7_start_time;
    uint32_t m_timer_Rel_start_time;
    uint32_t m_timer_RelCmd_start_time;
    RrcConnectionReq m_rrcConnRequest;
    rrc_ctxt_mac_config_t mac_config;
    // The supervision of the release chain and the answers it has had (0 none, 1 PDCP's,
    // 2 RLC's as well).
    MwTimerData* m_timer_RelChain;
    uint8_t m_release_step;
    // A device release command (its cause) that waits for its relay's T331 to end.
    uint8_t m_release_cmd_waiting;
    // When the context was made: the table's stamp, never 0 for a context in the table.
    uint32_t m_made;
    // The stamp of the device m_release_dev_rnti named when its release command went.
    uint32_t m_release_dev_made;
    // The stamp of the relay a waiting relayed connection request (m_rrcConnRequest) came by.
    uint32_t m_rrcConnRequest_relay_made;
    // What the release waits for: the release requests sent to each layer and not yet answered.
    uint8_t m_release_asked[rrc_release_layers];
    // The meter bearer whose PDCP and RLC additions the registration waits for (0: none).
    uint8_t m_meter_add_lcid;
    // The supervision of a re-establishment the MAC started (its random access asked for it).
    MwTimerData* m_timer_MacReest;
    uint32_t m_timeout_MacReest;
    uint32_t m_MacReest_start_time;
    // A deletion of meters the device asked for itself (its MeterDeregisterRequest) runs: it
    // is answered with a complete, whatever deletion of the gateway's command joined it
    // (m_recvDeregisterCmpltFlag).
    uint8_t m_recvDeregisterReqFlag;
    // The device completed its re-establishment while its suspension was running: the
    // re-establishment goes on once the suspension is answered.
    uint8_t m_reest_cplt_kept;
    // DDC has been told of the device's registration (RRC_DDC_REG_IND sent) and not of its
    // end: only then does DDC's release request name this device.
    uint8_t m_ddc_told;
    // The supervision of a meter deregistration the gateway commanded (MeterDeregisterCommand
    // sent, no complete yet).
    MwTimerData* m_timer_DeregCmd;
    // The connection configuration M6 has gone to the device; its copy stays until the M7 (a
    // device that lost it and asks again on its C-RNTI is sent it again).
    uint8_t m_m6_sent;
};

class RrcDeviceHistoryItem : public QueueElem {
public:
    RrcDeviceHistoryItem() { Init(); }
    void Init();
    uint32_t m_equipmentId = 0;
};

// The equipment ids that completed a connection since start, each once, in order of first
// completion; never trimmed.
class RrcDeviceHistory {
public:
    RrcDeviceHistory() = default;
    ~RrcDeviceHistory();
    RrcDeviceHistory(const RrcDeviceHistory&) = delete;
    RrcDeviceHistory& operator=(const RrcDeviceHistory&) = delete;

    void putDevice(uint32_t equip_id);
    int isExist(uint32_t equip_id) const;
    void show() const { show(0xFFFFFFFFu); }
    void show(uint32_t equip_id) const;
    unsigned long size() const { return m_list.count(); }

private:
    MwQueue<RrcDeviceHistoryItem> m_list;
};

// Device role only.
class RrcTcrntiContext : public QueueElem {
public:
    RrcTcrntiContext() { Init(); }
    ~RrcTcrntiContext();
    void Init();
    void Show(int8_t indent_num) const;

    uint8_t m_tr_id;
    uint8_t m_serviceType;
    uint16_t m_tcrnti;
    uint16_t m_crnti;
    uint32_t m_equipmentId;
    uint8_t m_dl_snr;
    uint8_t m_ul_snr;
    uint8_t m_tpc;
    uint8_t m_is_sr;
    uint8_t rsvd[3];
    MwTimerData* m_WF_M6;
    uint32_t m_timeout_WF_M6;
    uint32_t m_WF_M6_start_time;
};

class ChildContext : public QueueElem {
public:
    ChildContext() { Init(); }
    void Init() { m_rrcContext = nullptr; }
    RrcContext* m_rrcContext;
};

// Blanks for an indent of n (0 to 63; a longer one is cut).
struct RrcIndent {
    char text[RRC_MAX_INDENT + 1];
    explicit RrcIndent(int n);
};

// The text form of a packed radio sample time: frame (bits 29-20), subframe (19-16) and the
// low 16 bits.
struct RrcTimeText {
    char text[32];
    explicit RrcTimeText(uint32_t t);
};
