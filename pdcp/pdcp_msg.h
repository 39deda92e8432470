// PDCP's message header: the ids of the messages PDCP receives and the parameter records that
// RRC, RLC and DDC send to it. Header-only; RLC reaches it for the records of its indications,
// confirmations and requests to PDCP. The records PDCP sends upwards are in pdcp_upper_msg.h,
// those it sends to RLC in RLC's header.
#pragma once

#include <stdint.h>

// ---- ids: RRC -> PDCP ----
enum rrc_pdcp_msg_id_t : uint16_t {
    RRC_PDCP_CONFIG_REQ = 0x4301,
    RRC_PDCP_RNTI_RELEASE_REQ = 0x4303,
    RRC_PDCP_METER_INFO_REQ = 0x4304,
    RRC_PDCP_METER_ADD_REQ = 0x4305,
    RRC_PDCP_PDU_REQ = 0x4306,
    RRC_PDCP_SPS_TX_RESULT = 0x4307,
    RRC_PDCP_METER_INFO_DEL_REQ = 0x4308,
    RRC_PDCP_METER_DEL_REQ = 0x4309,
    RRC_PDCP_SUSPEND_REQ = 0x430A,
    RRC_PDCP_REESTABLISH_REQ = 0x430B,
    RRC_PDCP_RESUME_REQ = 0x430C,
};

// ---- ids: RLC -> PDCP ----
enum rlc_pdcp_msg_id_t : uint16_t {
    RLC_PDCP_PDU_IND = 0x2301,
    RLC_PDCP_REPORT_CNF = 0x2302,
    RLC_PDCP_REPORT_IND = 0x2303,
    RLC_PDCP_SPS_ONDEMAND_REQ = 0x2304,
    RLC_PDCP_REESTABLISH_REQ = 0x2305,
    RLC_PDCP_PDU_CNF = 0x2306,
};

// ---- ids: DDC -> PDCP ----
enum ddc_pdcp_msg_id_t : uint16_t {
    DDC_PDCP_DATA_REQ = 0x5301,
};

// ---- ids: timer service -> PDCP (PDCP starts no timers) ----
enum pdcp_timer_msg_id_t : uint16_t {
    PDCP_TIMER_TEST = 1,
};

// ---- RRC -> PDCP records ----
typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t tier_depth;
    uint8_t rb_id;             // signalling bearer 1 or 2 when eb_id is -1
    int8_t eb_id;              // data bearer 1-32, or -1 for a signalling bearer
    uint8_t lc_id;             // logical channel 0-5
    uint8_t rlc_mode;          // 2 AM, 3 UM
    uint32_t discard_timeout;  // ms, 0 for none
} rrc_pdcp_config_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd;
} rrc_pdcp_link_req_t;

typedef rrc_pdcp_link_req_t rrc_pdcp_rnti_release_req_t;
typedef rrc_pdcp_link_req_t rrc_pdcp_meter_info_req_t;
typedef rrc_pdcp_link_req_t rrc_pdcp_meter_info_del_req_t;
typedef rrc_pdcp_link_req_t rrc_pdcp_suspend_req_t;
typedef rrc_pdcp_link_req_t rrc_pdcp_reestablish_req_t;
typedef rrc_pdcp_link_req_t rrc_pdcp_resume_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    int8_t eb_id;  // meter bearer 3-32
    uint8_t rb_id;
    uint8_t lc_id;
    uint8_t rsvd[2];
} rrc_pdcp_meter_bearer_req_t;

typedef rrc_pdcp_meter_bearer_req_t rrc_pdcp_meter_add_req_t;
typedef rrc_pdcp_meter_bearer_req_t rrc_pdcp_meter_del_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rb_id;             // 1 or 2
    uint16_t report_msg_type;  // handed on to RLC, given back in its report confirmation
    uint16_t rsvd2;
    uint16_t data_leng;    // bytes of the RRC PDU at the block's read pointer
    uint16_t data_offset;  // bytes of headroom in front of the PDU; must be 4
} rrc_pdcp_pdu_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t eb_id;  // meter bearer
    uint8_t sps_sn;
    uint8_t result;
    uint8_t rsvd[3];
} rrc_pdcp_sps_tx_result_t;

// ---- RLC -> PDCP records ----
typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t is_reest;  // 1: reassembled while the entity was being re-established
    uint8_t rsvd;
    uint16_t pdu_leng;
} rlc_pdcp_pdu_ind_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint16_t blk__msg_type;  // the report_msg_type given with the SDU
    int8_t eb_id;
    int8_t result;
    uint8_t svc_id;
    uint8_t rsvd[3];
} rlc_pdcp_report_cnf_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint16_t blk__msg_type;
    uint16_t rsvd2;
} rlc_pdcp_report_ind_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    int8_t eb_id;
    uint16_t report_msg_type;
    uint8_t data_offset;
    int8_t eb_sn;
    uint16_t data_leng;
    uint8_t svc_id;
    uint8_t lc_id;
} rlc_pdcp_sps_data_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd;
    uint8_t next_tx_sn[8];  // by logical channel: the UM transmitting entity's next PDCP SN
} rlc_pdcp_reestablish_req_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t pdcp_sn;
    uint8_t result;
    // With a result other than 0: 1 when no byte-complete copy of the PDU ever went to the air,
    // so the peer cannot hold it and its SN may be numbered again; 0 when the peer may have it.
    uint8_t never_sent;
    uint8_t rsvd;
} rlc_pdcp_pdu_cnf_t;

// ---- DDC -> PDCP records ----
// Also the record of every SDU an AM entity holds on its way to RLC.
typedef struct {
    uint16_t rnti;
    uint8_t link;
    int8_t eb_id;              // 1 or 2 on demand, 3-32 a meter bearer
    uint16_t report_msg_type;  // 0x500 + DDC's sequence index
    uint8_t data_offset;       // bytes of headroom in front of the data; must be 4
    uint8_t eb_sn;
    uint16_t data_leng;  // DDC header and payload at the block's read pointer
    uint8_t svc_id;
    uint8_t rsvd2;
} ddc_pdcp_data_req_t;
