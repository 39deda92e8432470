// Records of the RLC's answers and indications to RRC (ids 0x24xx), as RRC reads them. Those to
// PDCP are PDCP's (pdcp_msg.h).
#pragma once

#include <stdint.h>

// ---- RLC -> RRC ----
enum rlc_rrc_result_t : uint8_t {
    rlc_rrc_result_success = 0,
    rlc_rrc_result_fail = 1,
};

enum rlc_rrc_report_type_t : uint8_t {
    rlc_rrc_report_type_max_retx_over = 1,
};

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_type;  // logical_channel_t
    uint16_t pdu_leng;
    uint16_t rsvd1;
} rlc_rrc_pdu_ind_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint32_t result;
} rlc_rrc_config_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t result;
} rlc_rrc_link_rsp_t;

typedef rlc_rrc_link_rsp_t rlc_rrc_rnti_release_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_meter_info_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_meter_info_del_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_suspend_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_reestablish_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_resume_rsp_t;
typedef rlc_rrc_link_rsp_t rlc_rrc_release_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t result;
    uint8_t rsvd[3];
} rlc_rrc_meter_rsp_t;

typedef rlc_rrc_meter_rsp_t rlc_rrc_meter_add_rsp_t;
typedef rlc_rrc_meter_rsp_t rlc_rrc_meter_del_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t result;
    uint8_t rsvd;
} rlc_rrc_param_rsp_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t msg_type;  // low byte of the PDU's report_msg_type
    int8_t result;     // 0 delivered, 1 not delivered
    uint8_t rsvd[2];
} rlc_rrc_report_cnf_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t lc_id;
    uint8_t msg_type;  // rlc_rrc_report_type_t
    uint8_t rsvd[3];
} rlc_rrc_report_ind_t;

typedef struct {
    uint16_t rnti;
    uint8_t link;
    uint8_t rsvd2;
} rlc_rrc_reestablish_cplt_t;
