// The MAC's message header: every message id the MAC receives or sends and the parameter
// records of those messages and of the direct calls into the MAC, plus the records of the
// MAC-PHY request and indication primitives. MAC, RLC, RRC, DDC and PHY all compile against
// these one definitions; records keep their field order (they travel in parameter areas).
#pragma once

#include <stdint.h>

#include "mac_types.h"
// The ids and records of what the MAC sends to RRC are the RRC header's.
#include "rrc_msg.h"

// ---------------------------------------------------------------------------------------------
// Message ids: source << 12 | destination << 8 | number (PHY 0, MAC 1, RLC 2, RRC 4, DDC 5).
// ---------------------------------------------------------------------------------------------
enum : uint16_t {
    // RRC to MAC.
    RRC_MAC_COMMON_CONFIG_REQ = 0x4101,
    RRC_MAC_DEDICATED_CONFIG_REQ = 0x4102,
    RRC_MAC_RELEASE_REQ = 0x4103,
    RRC_MAC_SYNC_REQ = 0x4104,
    RRC_MAC_RA_REQ = 0x4105,
    RRC_MAC_REESTABLISH_REQ = 0x4106,
    RRC_MAC_REESTABLISH_RSP = 0x4107,
    RRC_MAC_PDU_REQ = 0x4108,
    RRC_MAC_SUSPEND_REQ = 0x4109,
    RRC_MAC_RESUME_REQ = 0x410A,
    RRC_MAC_STOP_REQ = 0x410B,
    RRC_MAC_REESTABLISH_CPLT = 0x410C,
    RRC_MAC_SYSTEM_CONFIG_REQ = 0x410D,
    RRC_MAC_RELAY_MASTER_REQ = 0x4111,
    RRC_MAC_RLR_SET_REQ = 0x4113,
    RRC_MAC_CTXT_INFO_REQ = 0x4115,

    // RLC to MAC.
    RLC_MAC_PDU_NOTI_REQ = 0x2101,
    RLC_MAC_M5_PDU_REQ = 0x2102,

    // MAC to RLC.
    MAC_RLC_PDU_IND = 0x1201,
    MAC_RLC_LAST_SPS_RSC_NOTI = 0x1202,
    MAC_RLC_ARQ_RESULT = 0x1203,
};

// ---------------------------------------------------------------------------------------------
// Enumerations carried in the records.
// ---------------------------------------------------------------------------------------------
enum rrc_reestablishment_result_t : uint8_t {
    rrc_reestablishment_success = 0,
    rrc_reestablishment_reject = 1,
};

enum mac_rrc_pdu_type_t : uint8_t {
    type_rrc_connection_req = 0,
    type_rrc_reestablishment_complete = 1,
};

enum mac_rlc_mpdu_request_t : uint8_t {
    _MPDU__ON_DEMAND = 0,
    _MPDU__BCH = 1,
    _MPDU__SPS = 2,
};

enum mac_rlc_result_t : uint8_t {
    mac_rlc_result_success = 0,
    mac_rlc_result_fail = 1,
};

// ---------------------------------------------------------------------------------------------
// Records of the messages RRC sends to the MAC.
// ---------------------------------------------------------------------------------------------

// RRC_MAC_SYSTEM_CONFIG_REQ; the encoded master information block is the block's data.
struct rrc_mac_system_config_req_t {
    uint16_t cell_id;
    uint8_t rach_mode;
    uint8_t service_mode;  // Kesa_ApplicationType
    uint8_t max_ul_scheduling_session_num;
    uint8_t max_dl_scheduling_session_num;
    uint8_t max_m6_arq_re_tx_count;
    uint8_t rach_numberOfRA_Preambles;
    uint8_t ch_index;
    uint8_t num_ch;
    uint8_t num_subfr;
    uint8_t rsvd_1;
    uint8_t relay_subfr;
    uint8_t relay_sps_subfr;
    uint8_t size_pre;
    uint8_t rsvd_2;
    uint16_t rf_band;
    uint16_t num_frame;
    int32_t tx_pwr;
    int32_t rx_pwr;
    int8_t txp_offset;
    int8_t rxp_offset;
    uint8_t duplex_mode;  // Kesa_Duplex_Mode
    uint8_t rsvd;
};

// RRC_MAC_DEDICATED_CONFIG_REQ: one device link.
struct rrc_mac_dedicated_config_req_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t tier_depth;
    uint16_t delegate_rnti;
    uint8_t tpc;
    uint8_t max_cqi_cnt;
    uint8_t maxHarqReTxCount;
    int8_t dl_snr;
    uint8_t ul_sr_subframe;
    uint8_t ul_sr_slot;
    uint8_t ul_sr_carrier;
    uint8_t ul_sr_loc;
    uint8_t ul_sr_shift;
    uint8_t cqi_frame;
    uint8_t cqi_subframe;
    uint8_t cqi_slot;
    uint8_t cqi_carrier;
    uint8_t cqi_loc;
    uint8_t is_dl_sr_enabled;
    uint8_t dl_sr_subframe;
    uint8_t dl_sr_slot;
    uint8_t dl_sr_carrier;
    uint8_t dl_sr_loc;
    uint8_t dl_sr_shift;
    uint8_t max_sr_count;
    uint8_t is_ul_sr_enabled;
    uint8_t is_cqi_enabled;
    uint8_t ul_sr_is_odd_frame;
    uint8_t dl_sr_is_odd_frame;
    uint8_t cqi_period;
    uint8_t ul_sr_period;
    uint8_t dl_sr_period;
    uint8_t n310;
    uint8_t n311;
};

// RRC_MAC_RELEASE_REQ.
struct rrc_mac_release_req_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t reserved;
};

// RRC_MAC_SUSPEND_REQ.
struct rrc_mac_suspend_req_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd;
};

// RRC_MAC_RESUME_REQ.
struct rrc_mac_resume_req_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd;
};

// RRC_MAC_REESTABLISH_RSP (handed to Mac::Func).
struct rrc_mac_reestablish_rsp_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;  // rrc_reestablishment_result_t
    uint32_t equip_id;
};

// Requests of the device role, which the gateway's MAC does not handle.

// RRC_MAC_COMMON_CONFIG_REQ.
struct rrc_mac_common_config_req_t {
    uint16_t gw_id;
    uint16_t dev_id;
    uint8_t tier_depth;
    uint8_t service_mode;
    uint8_t rach_numberOfRA_Preambles;
    uint8_t rach_powerRampingStep;
    int32_t preamble_initial_target_pwr;
    uint8_t rach_preambleTransMax;
    uint8_t ref_signal_pwr;
    uint8_t rach_mode;
    uint8_t rsvd;
};

// RRC_MAC_SYNC_REQ.
struct rrc_mac_sync_req_t {
    uint8_t type;         // 0 main sync, 1 relay sync
    uint8_t search_mode;  // 0 target, 1 blind
    uint16_t target_id;
    uint8_t ch_index;
    uint8_t num_ch;
    uint16_t num_frame;
    uint8_t num_subfr;
    uint8_t num_relay_subfr;
    uint8_t num_relay_sps_subfr;
    uint8_t size_pre;
    uint16_t rf_band;
    uint8_t en_agc;  // 0 fixed gain, 1 AGC
    uint8_t is_odd_sync;
};

// RRC_MAC_RA_REQ.
struct rrc_mac_rach_req_t {
    uint8_t isRelay;
    uint8_t rach_type;  // 0 system information of a relay, 1 connection
    uint16_t target_dev_id;
    uint8_t is_odd_frame;
    uint8_t rsvd[3];
};

// RRC_MAC_REESTABLISH_REQ.
struct rrc_mac_reestablish_req_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t cause;
    uint32_t equip_id;
};

// RRC_MAC_PDU_REQ; the encoded connection request is the block's data.
struct rrc_mac_pdu_req_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t type;  // mac_rrc_pdu_type_t
};

// RRC_MAC_REESTABLISH_CPLT; the encoded re-establishment complete is the block's data.
struct rrc_mac_reestablish_cplt_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t type;
    uint32_t pdu_leng;
};

// RRC_MAC_RELAY_MASTER_REQ; the encoded relay MIB is the block's data.
struct rrc_mac_relay_master_req_t {
    uint16_t device_id;
    uint8_t rach_mode;
    uint8_t tier_depth;
    int32_t tx_pow;
    int32_t rx_pow;
    uint8_t max_cqi_count;
    uint8_t rsvd[3];
};

// RRC_MAC_RLR_SET_REQ.
struct rrc_mac_rlr_set_req_t {
    uint16_t target_rnti;
    uint8_t dl;
    uint8_t carrier;
    uint8_t start_hfn;
    uint8_t rsvd;
    uint16_t start_frame;
    uint16_t num_of_frame;
    uint16_t rsvd_2;
};

// RRC_MAC_CTXT_INFO_REQ.
struct rrc_mac_ctxt_info_req_t {
    uint16_t tcrnti;
    uint16_t crnti;
};

// ---------------------------------------------------------------------------------------------
// Records of the messages RLC sends to the MAC.
// ---------------------------------------------------------------------------------------------

// RLC_MAC_PDU_NOTI_REQ: a device has downlink data waiting.
struct rlc_mac_pdu_noti_req_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t mpdu_type;  // mac_rlc_mpdu_request_t
    uint32_t pdu_leng;  // bytes waiting
};

// RLC_MAC_M5_PDU_REQ (not acted on by the gateway).
struct rlc_mac_m5_pdu_req_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t type;
    uint32_t pdu_leng;
};

// ---------------------------------------------------------------------------------------------
// Records of the messages the MAC sends to RLC.
// ---------------------------------------------------------------------------------------------

// MAC_RLC_PDU_IND; the RLC PDU is the block's data, starting at the read pointer.
struct mac_rlc_pdu_ind_t {
    uint16_t rnti;
    uint8_t link;        // 0 master, 1 slave
    uint8_t lc_type;     // 0 BCCH, 1 CCCH, 2 DCCH, 3 DTCH
    uint8_t lc_id;       // logical channel id of the PDU
    uint8_t pdu_offset;  // the PDU's address modulo 4 in the MAC's buffer; also the read offset
    uint16_t pdu_leng;
};

// MAC_RLC_LAST_SPS_RSC_NOTI.
struct mac_rlc_last_sps_rsc_noti_t {
    uint16_t rnti;
    uint8_t lc_id;
    uint8_t rsvd;
};

// MAC_RLC_ARQ_RESULT.
struct mac_rlc_arq_result_t {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;  // mac_rlc_result_t
};

// ---------------------------------------------------------------------------------------------
// Records of the direct calls into the MAC.
// ---------------------------------------------------------------------------------------------

// Mac::GetRrcMacChannelReport.
struct rrc_mac_channel_report_req_t {
    uint16_t rnti;
    uint16_t reserved;
};
struct mac_rrc_channel_report_rsp_t {
    uint16_t rnti;
    uint8_t dl_snr;
    uint8_t ul_snr;
    uint8_t dl_mcs;
    uint8_t ul_mcs;
    uint8_t dl_err_rate;  // not filled
    uint8_t ul_err_rate;  // not filled
    uint8_t result;       // 0 known past M4, else 1
    uint8_t tpc;
    int32_t rxSignalPower;
};

// Mac::GetMacStatus.
struct ddc_mac_status_req_t {
    uint16_t rnti;
    uint8_t rsvd[2];
};
struct mac_ddc_status_rsp_t {
    uint16_t rnti;
    uint8_t result;  // 0 found, 1 unknown RNTI
    uint8_t is_out_of_sync;
    int16_t ul_snr;
    int16_t dl_snr;
    int16_t ul_mcs;
    int16_t dl_mcs;
    uint32_t ul_bler;  // hundredths of a per cent
    uint32_t dl_bler;
    uint32_t ul_arq_succ_num;
    uint32_t dl_arq_succ_num;
    uint32_t ul_arq_fail_num;
    uint32_t dl_arq_fail_num;
    uint32_t ul_tx_num;
    uint32_t dl_tx_num;
    uint32_t ul_re_tx_num;
    uint32_t dl_re_tx_num;
    int16_t phr;
    int16_t ul_rssi;
    int16_t n0;
    int16_t dl_rssi;
};

// One SPS reception slot that RRC grants (GatewayRrc::GetSpsResource).
struct sps_reosurce_info_t {
    uint16_t rnti;
    uint8_t mcs;
    uint8_t lcid;
    uint8_t isPresent;
    uint8_t is_last;  // last SPS resource of that device in the period
    uint8_t link;
    uint8_t rsvd;
};
struct rrc_mac_get_sps_resource_rsp_t {
    sps_reosurce_info_t info[MAC_MAX_CARRIER];  // one per channel
};
// ---------------------------------------------------------------------------------------------
// Records of the MAC-PHY request and indication primitives.
// ---------------------------------------------------------------------------------------------

struct sys_config_req_t {
    uint16_t gw_id;
    int8_t txp_offset;  // dB
    int8_t rxp_offset;  // dB
    uint16_t rf_band;
    uint8_t rf_sptr_ch;  // first RF channel
    uint8_t rf_num_ch;   // carriers
    uint16_t num_frame;
    uint8_t num_subfr;
    uint8_t num_relay_subfr;
    uint8_t num_relay_sps_subfr;
    uint8_t size_pre;
    uint8_t en_tdd;
    uint8_t rsvd;
};

struct phy_link_config_req_t {
    int32_t tx_pwr;  // dBm
    int32_t rx_pwr;  // dBm
    uint8_t rach_mod;
    uint8_t rsvd[3];
    uint8_t* bch_data;  // at least 10 bytes
};

struct txsch_req_t {
    uint8_t subfr_tx;
    uint8_t slot_tx;
    uint8_t sel_uldl;
    uint8_t c_rate;  // code rate in 1/40
    uint8_t sptr_car;
    uint8_t size_car;
    uint8_t sptr_rb;
    uint8_t size_rb;
    uint8_t morder;  // MAC modulation order 0 to 2
    uint8_t rsvd;
    uint16_t size_pdu8;
    uint8_t* ptr_pdu8;
    uint32_t scramble_id;
};

// Handles are opaque values of the MAC given back unchanged in the indication; they may carry
// a pointer, so they are pointer-sized (32 bits on the board).
struct rxsch_req_t {
    uintptr_t handle;
    uint8_t subfr_rx;
    uint8_t slot_rx;
    uint8_t sel_uldl;
    uint8_t c_rate;
    uint8_t sptr_car;
    uint8_t size_car;
    uint8_t sptr_rb;
    uint8_t size_rb;
    uint8_t morder;
    uint8_t rsvd;
    uint16_t size_tb8;  // expected transport block in bytes
    uint8_t* ptr_tb8;   // receive buffer
    uint32_t scramble_id;
};

struct rxack_ind_t {
    uintptr_t handle;
    uint8_t ack;
    uint8_t rsvd[3];
    uint32_t pwr[2];
};
