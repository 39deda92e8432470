// Records of PDCP's answers and indications to RRC (ids 0x34xx) and DDC (ids 0x3Axx), as those
// layers read them.
#pragma once

#include <stdint.h>

// ---- ids: PDCP -> RRC ----
enum pdcp_rrc_msg_id_t : uint16_t {
    PDCP_RRC_CONFIG_RSP = 0x3401,
    PDCP_RRC_RNTI_RELEASE_RSP = 0x3403,
    PDCP_RRC_METER_INFO_RSP = 0x3404,
    PDCP_RRC_METER_ADD_RSP = 0x3405,
    PDCP_RRC_REPORT_IND = 0x3407,
    PDCP_RRC_PDU_IND = 0x3408,
    PDCP_RRC_SPS_RX_NOTIFY = 0x3409,
    PDCP_RRC_METER_INFO_DEL_RSP = 0x340A,
    PDCP_RRC_METER_DEL_RSP = 0x340B,
    PDCP_RRC_SUSPEND_RSP = 0x340C,
    PDCP_RRC_REESTABLISH_RSP = 0x340D,
    PDCP_RRC_RESUME_RSP = 0x340E,
};

// ---- ids: PDCP -> DDC ----
enum pdcp_ddc_msg_id_t : uint16_t {
    PDCP_DDC_DATA_IND = 0x3A01,
    PDCP_DDC_REPORT_CNF = 0x3A02,
};

enum pdcp_rrc_result_t : uint8_t {
    pdcp_rrc_result_success = 0,
    pdcp_rrc_result_fail = 1,
};

// ---- PDCP -> RRC records ----
typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint32_t result;  // pdcp_rrc_result_t
} pdcp_rrc_lcid_rsp_t;

typedef pdcp_rrc_lcid_rsp_t pdcp_rrc_config_rsp_t;
typedef pdcp_rrc_lcid_rsp_t pdcp_rrc_meter_add_rsp_t;
typedef pdcp_rrc_lcid_rsp_t pdcp_rrc_meter_del_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;  // pdcp_rrc_result_t
} pdcp_rrc_link_rsp_t;

typedef pdcp_rrc_link_rsp_t pdcp_rrc_rnti_release_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_meter_info_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_meter_info_del_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_suspend_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_reestablish_rsp_t;
typedef pdcp_rrc_link_rsp_t pdcp_rrc_resume_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint32_t pdu_leng;  // the dedicated-channel RRC message is the block's data
} pdcp_rrc_pdu_ind_t;

typedef struct {
    uint16_t rnti;
    uint8_t eb_id;
    uint8_t sps_sn;
} pdcp_rrc_sps_rx_notify_t;

// ---- PDCP -> DDC records ----
typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rb_id;       // 1 and 2 the on-demand bearers, from 3 the meter bearers
    uint16_t data_leng;  // the SDU, DDC header first, is the block's data
    uint16_t rsvd;
} pdcp_ddc_data_ind_t;

typedef struct {
    uint16_t rnti;
    uint8_t eb_id;
    uint8_t msg_type;  // low byte of the request's report message type: DDC's sequence index
    int8_t result;     // 0 delivered, else not delivered
    uint8_t svc_id;
    uint8_t rsvd[2];
} pdcp_ddc_report_cnf_t;
