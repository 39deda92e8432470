// The RLC's message header: the message ids the RLC layer receives or sends, and the parameter
// records of the messages it receives from RRC and PDCP and of the MAC's request for a
// downlink MAC PDU. The records the MAC and the RLC exchange on the queues come from the MAC's
// header, those of the RLC's messages to PDCP from PDCP's (pdcp_msg.h); the records of the
// RLC's answers and indications to RRC are in rlc_upper_msg.h.
#pragma once

#include <stdint.h>

#include "mac_msg.h"
#include "pdcp_msg.h"
// The ids of the RLC -> RRC messages are the RRC header's.
#include "rlc_types.h"
#include "rrc_msg.h"

// The ids of the MAC <-> RLC messages (MAC_RLC_PDU_IND, RLC_MAC_PDU_NOTI_REQ, ...) and the
// records the MAC and the RLC exchange on the queues are the MAC header's; the ids and records
// of the RLC's messages to PDCP are PDCP's header's.

// ---- ids: PDCP -> RLC ----
enum pdcp_rlc_msg_id_t : uint16_t {
    PDCP_RLC_PDU_REQ = 0x3201,
    PDCP_RLC_SPS_TX_RESULT = 0x3202,
    PDCP_RLC_REESTABLISH_RSP = 0x3203,
    PDCP_RLC_PDU_NOTI_REQ = 0x3204,
};

// ---- ids: RRC -> RLC ----
enum rrc_rlc_msg_id_t : uint16_t {
    RRC_RLC_CONFIG_REQ = 0x4201,
    RRC_RLC_RNTI_RELEASE_REQ = 0x4203,
    RRC_RLC_METER_INFO_REQ = 0x4204,
    RRC_RLC_METER_ADD_REQ = 0x4205,
    RRC_RLC_PDU_REQ = 0x4206,
    RRC_RLC_PARAM_REQ = 0x4207,
    RRC_RLC_METER_INFO_DEL_REQ = 0x4209,
    RRC_RLC_METER_DEL_REQ = 0x420A,
    RRC_RLC_SUSPEND_REQ = 0x420B,
    RRC_RLC_REESTABLISH_REQ = 0x420C,
    RRC_RLC_RESUME_REQ = 0x420D,
    RRC_RLC_M5_REEST_PDU_REQ = 0x420E,
    RRC_RLC_REESTABLISH_CPLT = 0x420F,
};

// ---- ids: RLC timers ----
enum rlc_timer_id_t : uint16_t {
    RLC_TIMER_TEST = 0x6201,
    RLC_TIMER_PHY_REG = 0x6202,
    RLC_TIMER_POLL_RETX = 0x6203,
    RLC_TIMER_REORDERING = 0x6204,
    RLC_TIMER_STATUS_PROHIBIT = 0x6205,
    RLC_TIMER_RETX_BSR = 0x6206,
    RLC_TIMER_PERIODIC_BSR = 0x6207,
    RLC_TIMER_REEST_PDU_NOTI = 0x6208,
    RLC_TIMER_LAST_SPS_RSC = 0x6209,
    RLC_TIMER_DISCARD = 0x620A,
};

// ---- the MAC's request for one downlink MAC PDU (called directly, not queued) ----
typedef struct {
    uint16_t rnti;
    uint8_t link_dir;
    uint8_t tier_depth;
    uint8_t mpdu_type;  // mac_rlc_mpdu_request_t
    int8_t lc_id;       // SPS requests: the meter channel (5-34)
    uint16_t tb_size;   // grant in bytes
    uint8_t rnti_sr_num;
    uint8_t rsvd[3];
    uint16_t rnti_sr[12];
    uint8_t is_dl_snr : 1;
    uint8_t is_phr : 1;
    uint8_t rsvd_bit : 6;
    uint8_t dl_snr_val;
    uint8_t phr_val;
    uint8_t rsvd_1;
} mac_rlc_get_mpdu_req_t;

// ---- RRC -> RLC records ----
typedef struct {
    uint32_t t_poll_retransmit;  // ms
    uint32_t poll_pdu;
    uint32_t poll_byte;  // KiB
    uint32_t max_retx_threshold;
} rlc_config_am_ul__ex_t;

typedef struct {
    uint32_t t_reordering;       // ms
    uint32_t t_status_prohibit;  // ms
} rlc_config_am_dl__ex_t;

typedef struct {
    rlc_config_am_ul__ex_t ul__ex;
    rlc_config_am_dl__ex_t dl__ex;
} rlc_config_am__ex_t;

typedef struct {
    uint32_t rsvd;
} rlc_config_um_tx__ex_t;

typedef struct {
    uint32_t t_reordering;  // ms
} rlc_config_um_rx__ex_t;

typedef struct {
    uint32_t t;  // rlc_rrc_config_type_t
    union {
        rlc_config_am__ex_t am__ex;
        rlc_config_um_tx__ex_t um_tx__ex;
        rlc_config_um_rx__ex_t um_rx__ex;
    } u;
} rlc_config__ex_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t tier_depth;
    uint8_t is_end_dev_rnti;
    uint8_t rsvd[3];
    rlc_config__ex_t rlc_config__ex;
} rrc_rlc_config_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd;
} rrc_rlc_rnti_release_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd;
    rlc_config__ex_t rlc_config__ex;
} rrc_rlc_meter_info_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t eb_id;
    uint8_t rsvd[3];
} rrc_rlc_meter_add_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    int32_t pdu_leng;
    uint16_t report_msg_type;
    uint16_t rsvd;
} rrc_rlc_pdu_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd;
    uint8_t retxBSR_timer;      // code 0-7
    uint8_t periodicBSR_timer;  // code 0-15
    uint8_t rsvd_2[2];
} rrc_rlc_param_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
} rrc_rlc_meter_info_del_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
} rrc_rlc_meter_del_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd;
} rrc_rlc_link_req_t;

typedef rrc_rlc_link_req_t rrc_rlc_suspend_req_t;
typedef rrc_rlc_link_req_t rrc_rlc_reestablish_req_t;
typedef rrc_rlc_link_req_t rrc_rlc_resume_req_t;
typedef rrc_rlc_link_req_t rrc_rlc_m5_reset_pdu_req_t;
typedef rrc_rlc_link_req_t rrc_rlc_reestablish_cplt_t;

// ---- PDCP -> RLC records ----
typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t eb_id;
    uint8_t eb_sn;
    uint8_t svc_id;
    uint8_t rsvd;
    uint16_t report_msg_type;  // 0: no report; high byte 4: report to RRC, else to PDCP
    uint16_t pdu_leng;
    uint32_t discard_timeout;  // ms, 0 for none
} pdcp_rlc_pdu_req_t;

enum sps_data_result_t : uint8_t {
    sps_data_result_success = 0,
    sps_data_result_fail = 1,
};

typedef struct {
    uint16_t rnti;
    uint8_t lc_id;
    uint8_t sps_sn;
    int8_t eb_id;
    uint8_t result;  // sps_data_result_t
    uint8_t rsvd[2];
} pdcp_rlc_sps_data_result_t;

enum pdcp_rlc_result_t : uint8_t {
    pdcp_rlc_result_success = 0,
    pdcp_rlc_result_fail = 1,
};

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;  // pdcp_rlc_result_t
} pdcp_rlc_reestablish_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
} pdcp_rlc_pdu_noti_req_t;
